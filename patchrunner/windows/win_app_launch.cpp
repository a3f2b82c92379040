#include "win_app_launch.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "app_launch.h"
#include "wide_text.h"

namespace patchrunner::windows {

void StartApplication(const std::wstring& executable, const std::wstring& workingFolder) {
    ::ShellExecuteW(nullptr, L"open", executable.c_str(), L"", workingFolder.empty() ? nullptr : workingFolder.c_str(),
                    SW_SHOWNORMAL);
}

}  // namespace patchrunner::windows

namespace patchrunner {

void StartApplication(const std::string& executable, const std::string& workingFolder) {
    windows::StartApplication(windows::Widen(executable), windows::Widen(workingFolder));
}

}  // namespace patchrunner
