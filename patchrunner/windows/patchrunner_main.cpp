// patchrunner.exe: puts a downloaded update of the application into place and starts the
// application again. Its one argument is the path of the application's executable.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app_lock.h"
#include "error_box.h"
#include "fault_injection.h"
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
    settings.lookAtApplication = [argument] { return LookAtApplication(kRunningInstanceMutex, argument); };
    settings.dispatchMessages = DispatchPendingMessages;
    settings.beforeChange = KillBeforeChangeFromEnvironment();

    const std::optional<FailureReport> failure = RunUpdaterReportingFailure(argument, settings);
    if (!failure) return EXIT_SUCCESS;
    windows::ReportFailure(failure->text, failure->diagnosis);
    return EXIT_FAILURE;
}
