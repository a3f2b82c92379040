#pragma once
// Page 3's Finish rule: does a typed path name an existing file?
#include <string>

namespace tabload {

/// True when `path`, taken unchanged (a relative path against the current folder),
/// names an existing entry that is not a folder. When the system refuses the
/// entry's attributes for another reason than "does not exist" (no search right
/// on a folder, a link loop), a listing of the parent folder decides: the name is
/// there and is not a folder.
bool NamesExistingFile(const std::string& path);

}  // namespace tabload
