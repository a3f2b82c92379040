#pragma once
// Copying one file or link to another file system, for a move that cannot rename.
#include <string>

namespace patchrunner {

/// Copies the entry `name` of the folder `sourceFd` to the new entry `copyName` of the
/// folder `targetFd`: a link as a link, a regular file with its data, mode, times and,
/// where allowed, owner. The copy never replaces anything; a failed copy is removed.
/// `sourcePath` names the entry in a failure.
void CopyEntryAt(int sourceFd, const std::string& name, int targetFd, const std::string& copyName,
                 const std::string& sourcePath);

}  // namespace patchrunner
