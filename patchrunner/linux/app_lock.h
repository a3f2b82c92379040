#pragma once
// How the updater sees whether the application still runs: the application holds an
// exclusive flock on a lock file for its lifetime; the kernel drops it when the
// application ends, a crash included. The README gives the application's side.
#include <string>
#include <string_view>

#include "application_probe.h"
#include "environment.h"

namespace patchrunner {

/// The name by which the application and the updater meet.
inline constexpr std::string_view kRunningInstanceName = "Globals\\corvaneA";

/// The name with "\" and "/" replaced by "_", followed by ".lock".
std::string LockFileName(std::string_view instanceName);

/// The lock file: in $XDG_RUNTIME_DIR when that names a folder, else in $XDG_CACHE_HOME,
/// else in $HOME/.cache (the home folder from the user database when HOME is unset).
std::string LockFilePath(const EnvironmentLookup& environment = ProcessEnvironment);

/// One look at the lock file. It is opened read-only, never created, and not through a
/// link; a shared lock is tried without waiting and released at once. Only a missing
/// file or a free lock on a regular file of this user counts as ended. A look that
/// cannot tell (a link, a foreign or special file, a refused open) names the lock file.
Probe ProbeApplication(const std::string& lockFilePath);

}  // namespace patchrunner
