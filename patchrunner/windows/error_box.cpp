#include "error_box.h"

#include <windows.h>

#include "wide_text.h"

namespace patchrunner::windows {
namespace {

bool ErrorGoesToStderr() {
    wchar_t value[2];
    return ::GetEnvironmentVariableW(kErrorToStderrVariable, value, 2) > 0;
}

// Straight to the handle, the bytes as they are: the C runtime's text mode would turn
// "\r\n" into "\r\r\n". A program without standard error writes nothing.
void WriteToStandardError(const std::string& text) {
    const HANDLE standardError = ::GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(standardError, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void ShowErrorBox(const std::string& text) {
    if (ErrorGoesToStderr()) {
        WriteToStandardError(text);
        return;
    }
    ::MessageBoxW(nullptr, Widen(text).c_str(), L"アプリケーションエラー", MB_OK | MB_TASKMODAL | MB_ICONERROR);
}

void ReportFailure(const std::string& text, const std::string& diagnosis) {
    // With the box turned into standard error output, the diagnosis follows the text.
    if (ErrorGoesToStderr()) {
        WriteToStandardError(text);
        WriteToStandardError(diagnosis);
        return;
    }
    WriteToStandardError(diagnosis);
    ShowErrorBox(text);
}

}  // namespace patchrunner::windows
