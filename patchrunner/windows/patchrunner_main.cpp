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

std::wstring Variable(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the size asked for counts the terminating null
    }
}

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
    const std::wstring value = Variable(L"PATCHRUNNER_KILL_BEFORE_CHANGE");
    if (value.empty()) return [] {};
    return [remaining = std::make_shared<long>(std::wcstol(value.c_str(), nullptr, 10))] {
        if (--*remaining == 0) ::TerminateProcess(::GetCurrentProcess(), 9);
    };
}

// The bytes as they are: the C runtime's text mode would turn "\r\n" into "\r\r\n".
void WriteToStandardError(const std::string& text) {
    const HANDLE standardError = ::GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(standardError, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::string argument = argc > 1 ? windows::Narrow(argv[1]) : std::string();
    const std::wstring executable = argc > 1 ? argv[1] : L"";

    RunSettings settings;
    settings.lookAtApplication = [executable] {
        return windows::LookAtApplication(windows::kRunningInstanceMutex, executable);
    };
    settings.dispatchMessages = DispatchPendingMessages;
    settings.beforeChange = KillBeforeChange();

    const std::optional<FailureReport> failure = RunUpdaterReportingFailure(argument, settings);
    if (!failure) return EXIT_SUCCESS;
    // With the box turned into standard error output, the diagnosis follows the text.
    if (!Variable(windows::kErrorToStderrVariable).empty()) {
        windows::ShowErrorBox(failure->text);
        WriteToStandardError(failure->diagnosis);
    } else {
        WriteToStandardError(failure->diagnosis);
        windows::ShowErrorBox(failure->text);
    }
    return EXIT_FAILURE;
}
