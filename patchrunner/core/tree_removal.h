#pragma once
// Removing a folder tree without following links.
#include <string>

namespace patchrunner {

/// Checks the path and raises the first failing check's failure (a file or link at the
/// path: EInOutError; too long; blank; no folder: EDirectoryNotFoundException; Windows
/// adds its own checks). Then removes everything below the folder depth first and the
/// folder itself. Each folder is made accessible before it is walked into (Linux: owner
/// access; Windows: attributes reset to normal). A link is removed as itself, so nothing
/// outside the tree is touched. An entry that cannot be removed stays without notice.
void DeleteDirectoryTree(const std::string& folder);

}  // namespace patchrunner
