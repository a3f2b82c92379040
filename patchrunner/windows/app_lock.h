#pragma once
// How the updater sees on Windows whether the application still runs. Two looks, either
// of which says "running": the application's named mutex, and its executable, which
// Windows refuses to open for writing while a process runs from it. The second needs
// nothing from the application, so an application that names its mutex wrongly, or not
// at all, is still waited for. The README gives the application's side.
#include <string>
#include <string_view>

#include "application_probe.h"

namespace patchrunner {

/// The mutex the application holds while it runs. "Globals\corvaneA" is no valid name
/// for a kernel object (only "Global\" and "Local\" may hold a backslash), so creating
/// or opening it fails; this is the valid name closest to it.
inline constexpr std::string_view kRunningInstanceMutex = "Global\\corvaneA";

/// One look. Ended: no mutex, and the executable can be opened for writing or is gone.
/// Running: the mutex exists, or the executable is in use by a running process.
/// A read-only executable refuses writing anyway: then the processes are looked at, and
/// one whose image is that file (by identity) means "running".
/// Unknown: a look could not tell (the executable refused for another reason); the
/// probe then names the executable. The mutex is only opened and closed at once, never
/// created, owned or waited on; the executable is opened without changing it and closed
/// at once.
Probe LookAtApplication(std::string_view mutexName, const std::string& executable);

/// The look for a read-only executable: Running when a process's image is that file (by
/// volume and file index), Ended when none is; Unknown when a process of the same name
/// cannot be looked at.
Probe LookAtProcessesOf(const std::string& executable);

}  // namespace patchrunner
