#pragma once
// Starting the application again on Windows.
#include <string>

namespace patchrunner::windows {

/// Opens `executable` through ShellExecuteW with the verb "open", an empty parameter
/// string, `workingFolder` as its folder (the updater's own when empty), no owner window
/// and SW_SHOWNORMAL. Does not wait for it; whether it started is not examined.
void StartApplication(const std::wstring& executable, const std::wstring& workingFolder);

}  // namespace patchrunner::windows
