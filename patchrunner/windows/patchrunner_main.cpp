// patchrunner.exe: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "error_box.h"
#include "running_instance.h"
#include "updater_run.h"
#include "wide_text.h"

namespace {

using namespace patchrunner;

void DispatchPendingMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// The fault injection of the tests: PATCHRUNNER_KILL_BEFORE_CHANGE=k ends the run at once
// just before its k-th change to the folders, as a crash or a power cut would. Each
// rename of an exchange counts as a change; the copies of the hook share one count.
std::function<void()> KillBeforeChange() {
    const wchar_t* value = ::_wgetenv(L"PATCHRUNNER_KILL_BEFORE_CHANGE");
    if (value == nullptr || *value == L'\0') return [] {};
    return [remaining = std::make_shared<long>(std::wcstol(value, nullptr, 10))] {
        if (--*remaining == 0) ::TerminateProcess(::GetCurrentProcess(), 9);
    };
}

// The command line's own rule: an empty pair of double quotes where an argument would
// begin is skipped like a separator, so the first argument is the first non-empty one.
std::wstring FirstArgument(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != L'\0') return argv[i];
    return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring executable = FirstArgument(argc, argv);
    const std::string argument = windows::Narrow(executable);

    RunSettings settings;
    settings.lookAtApplication = [executable] {
        return windows::LookAtApplication(windows::kRunningInstanceMutex, executable);
    };
    settings.dispatchMessages = DispatchPendingMessages;
    settings.beforeChange = KillBeforeChange();

    const std::optional<FailureReport> failure = RunUpdaterReportingFailure(argument, settings);
    if (!failure) return EXIT_SUCCESS;
    windows::ReportFailure(failure->text, failure->diagnosis);
    return EXIT_FAILURE;
}
