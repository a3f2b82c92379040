/*
 * Converts both paths to UTF-16 and passes them to the shell's open verb; an empty folder becomes
 * null, meaning the current directory.
 */
#include "app_launch.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "wide_text.h"

namespace patchrunner {

void StartApplication(const std::string& executable, const std::string& workingFolder) {
    const std::wstring file = windows::Widen(executable);
    const std::wstring folder = windows::Widen(workingFolder);
    ::ShellExecuteW(nullptr, L"open", file.c_str(), L"", folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
}

}  // namespace patchrunner
