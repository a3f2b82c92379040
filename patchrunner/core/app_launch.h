#pragma once
// Starting the application again.
#include <string>

namespace patchrunner {

/// Starts `executable` with no arguments and `workingFolder` as its current folder (the
/// updater's own when empty), and returns without waiting for it; whether it started is
/// not examined. Linux: through a short-lived intermediate process that is reaped here,
/// so it is never the updater's child; it inherits standard input, output and error but
/// no other descriptor. Windows: ShellExecuteW with "open" and SW_SHOWNORMAL.
void StartApplication(const std::string& executable, const std::string& workingFolder);

}  // namespace patchrunner
