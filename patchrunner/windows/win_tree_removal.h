#pragma once
// Removing the update folder tree on Windows without following reparse points.
#include <string>

namespace patchrunner::windows {

/// Checks the folder path in this order and raises the first failing check's failure:
/// the system cannot form its full path (ENotSupportedException, the system's text); a
/// file, link or junction there (EInOutError); 248 characters or more without "\\?\"
/// (EPathTooLongException); a colon other than a drive's (ENotSupportedException); blank
/// or an invalid character (EArgumentException); no folder (EDirectoryNotFoundException).
/// Then removes every entry below it depth first, hidden and system ones too, a read-only
/// one made writable first, and last the folder itself. A reparse point (link, junction)
/// is removed as itself, its attributes changed on itself, and never walked into. What
/// cannot be removed stays without notice.
void DeleteDirectoryTree(const std::wstring& folder);

}  // namespace patchrunner::windows
