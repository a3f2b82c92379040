#include "win_tree_removal.h"

#include <windows.h>

#include "errors.h"
#include "folder_tree_removal.h"
#include "messages.h"
#include "tree_removal.h"
#include "wide_text.h"
#include "win_path.h"

namespace patchrunner::windows {
namespace {

void CheckFolder(const std::wstring& folder) {
    if (::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SUCCESS) throw ENotSupportedException(SystemText(error));
    }
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A link or junction in the folder's place is no folder of ours either.
    const bool folderItself = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (exists && !folderItself) throw EInOutError(messages::kInvalidDirectoryName);
    if (IsTooLong(folder, kMaxFolderPath)) throw EPathTooLongException(messages::kPathTooLong);
    if (HasMisplacedColon(folder)) throw ENotSupportedException(messages::kPathFormatNotSupported);
    if (IsBlank(folder) || HasInvalidPathChar(folder)) throw EArgumentException(messages::kInvalidPathChars);
    if (!exists) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

}  // namespace

void DeleteDirectoryTree(const std::wstring& folder) {
    CheckFolder(folder);
    RemoveFolderTree(Narrow(RemoveTrailingSeparator(folder)));
}

}  // namespace patchrunner::windows

namespace patchrunner {

void DeleteDirectoryTree(const std::string& folder) { windows::DeleteDirectoryTree(windows::Widen(folder)); }

}  // namespace patchrunner
