#pragma once
// The three paths of a run, formed once from the updater's argument.
#include <string>

namespace patchrunner {

/// Where the update lies below the application folder.
inline constexpr const char* kUpdateSubfolder = "Update/Corvane";

struct UpdaterPaths {
    std::string executable;         ///< the argument as given
    std::string applicationFolder;  ///< empty for a bare file name
    std::string updateFolder;
};

/// Checks the executable path and forms the folders. Raises EPathTooLongException for a
/// path of PATH_MAX bytes or more, EArgumentException for a blank one.
UpdaterPaths FormUpdaterPaths(const std::string& executable);

}  // namespace patchrunner
