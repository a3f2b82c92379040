#pragma once
// Emptying and removing a folder tree without following links, over the platform calls.
#include <string>

namespace patchrunner {

/// Removes everything below `folder` depth first, then the folder itself. Each folder is
/// made accessible before it is walked into; a link is removed as itself and never
/// walked into, so nothing outside the tree is touched. What cannot be read or removed
/// stays, without notice. The caller has checked the path.
void RemoveFolderTree(const std::string& folder);

}  // namespace patchrunner
