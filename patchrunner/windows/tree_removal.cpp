#include "tree_removal.h"

#include <windows.h>

#include "errors.h"
#include "folder_tree_removal.h"
#include "host_path.h"
#include "messages.h"
#include "path_rules.h"
#include "wide_text.h"

namespace patchrunner {
namespace {

// In this order: the system cannot form its full path (ENotSupportedException, the
// system's text); a file, link or junction there; too long for a folder; a colon other
// than a drive's; blank or an invalid character; no folder.
void CheckFolder(const std::string& folder) {
    const std::wstring path = windows::Widen(folder);
    if (::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SUCCESS)
            throw ENotSupportedException(windows::SystemText(error));
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A link or junction in the folder's place is no folder of ours either.
    const bool folderItself = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (exists && !folderItself) throw EInOutError(messages::kInvalidDirectoryName);
    if (host_path::IsFolderTooLong(folder)) throw EPathTooLongException(messages::kPathTooLong);
    if (windows::HasMisplacedColon(folder)) throw ENotSupportedException(messages::kPathFormatNotSupported);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
    if (!exists) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

}  // namespace

// Hidden, system and read-only entries go too (their attributes reset first); a reparse
// point is removed as itself and never walked into.
void DeleteDirectoryTree(const std::string& folder) {
    CheckFolder(folder);
    // One trailing backslash dropped; a slash does not count.
    RemoveFolderTree(folder.ends_with('\\') ? folder.substr(0, folder.size() - 1) : folder);
}

}  // namespace patchrunner
