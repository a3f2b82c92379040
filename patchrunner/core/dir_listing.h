#pragma once
// Listing one folder for a move: the documented checks of the folder's path and the
// mask, and a snapshot of its entries in the order the file system gives them, every
// entry whatever its mode or name. A link is listed as what it is, never followed, so a
// link to a folder counts as a file.
#include <string>
#include <vector>

#include "platform_files.h"

namespace patchrunner {

/// The checks that need no folder, in their documented order: the full path can be
/// formed, the mask is valid, the path is not too long, not blank, holds no invalid character.
void CheckListing(const std::string& folder, const std::string& mask);

/// The entries of the open folder at `path`. A folder that cannot be read raises
/// EInOutError with the system's text: skipping it would call an incomplete move complete.
std::vector<platform::FolderEntry> ReadListing(const platform::Folder& folder, const std::string& path);

}  // namespace patchrunner
