#pragma once
// Starting the application again.
#include <string>

namespace patchrunner {

/// Starts `executable` with no arguments, the updater's environment and `workingFolder`
/// as its current folder (the updater's own when empty), and returns without waiting
/// for it. The application is started through a short-lived intermediate process that is
/// reaped here, so it is never the updater's child and never left a zombie; it inherits
/// standard input, output and error but no other descriptor. Whether it started is not
/// examined.
void StartApplication(const std::string& executable, const std::string& workingFolder);

}  // namespace patchrunner
