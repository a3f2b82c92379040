#include "error_box.h"

#include <windows.h>

#include "wide_text.h"

namespace patchrunner::windows {
namespace {

bool ErrorGoesToStderr() {
    wchar_t value[2];
    return ::GetEnvironmentVariableW(kErrorToStderrVariable, value, 2) > 0;
}

}  // namespace

void ShowErrorBox(const std::string& text) {
    if (ErrorGoesToStderr()) {
        // Straight to the handle: the C runtime's text mode would turn "\r\n" into "\r\r\n".
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                    nullptr);
        return;
    }
    ::MessageBoxW(nullptr, Widen(text).c_str(), L"アプリケーションエラー", MB_OK | MB_TASKMODAL | MB_ICONERROR);
}

}  // namespace patchrunner::windows
