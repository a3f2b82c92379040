#include "app_launch.h"

#include <windows.h>
#include <shellapi.h>

namespace patchrunner::windows {

void StartApplication(const std::wstring& executable, const std::wstring& workingFolder) {
    ::ShellExecuteW(nullptr, L"open", executable.c_str(), L"", workingFolder.empty() ? nullptr : workingFolder.c_str(),
                    SW_SHOWNORMAL);
}

}  // namespace patchrunner::windows
