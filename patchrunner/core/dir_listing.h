#pragma once
// Listing one folder: a snapshot of its entries in the order the file system gives them,
// every entry whatever its mode or name. A link is listed as what it is, never followed,
// so a link to a folder counts as a file.
#include <string>
#include <vector>

namespace patchrunner {

enum class EntryKind { Files, Folders };

/// Full paths (the folder's path joined with each name) of the entries of `kind` whose
/// names match `mask`; "." and ".." are never listed. Checks the mask and the folder
/// first and raises the first failing check's failure.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask, EntryKind kind);

}  // namespace patchrunner
