#pragma once
// The three paths of a run, formed once from the updater's argument.
#include <string>

namespace patchrunner {

struct UpdaterPaths {
    std::string executable;         ///< the argument as given
    std::string applicationFolder;  ///< empty for a bare file name
    std::string updateFolder;
};

/// Checks the executable path and forms the folders; the update lies in "Update/Corvane"
/// ("Update\Corvane" on Windows) below the application folder. Raises
/// EPathTooLongException for a path at the system's limit, EArgumentException for a
/// blank one or one with an invalid character.
UpdaterPaths FormUpdaterPaths(const std::string& executable);

}  // namespace patchrunner
