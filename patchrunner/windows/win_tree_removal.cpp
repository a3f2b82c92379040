#include "win_tree_removal.h"

#include <windows.h>

#include <vector>

#include "errors.h"
#include "messages.h"
#include "platform_files.h"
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

// The whole listing is made before anything in it is removed. A link or junction is
// removed as itself, with attributes changed on the entry itself: what it points to is
// not this tree's.
void RemoveContents(const platform::Folder& folder) {
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.isFolder) {
            folder.RemoveFile(entry.name);
            continue;
        }
        platform::OsError ignored;
        if (const platform::Folder inner = folder.Child(entry.name, ignored)) RemoveContents(inner);
        folder.RemoveFolder(entry.name);
    }
}

}  // namespace

void DeleteDirectoryTree(const std::wstring& folder) {
    CheckFolder(folder);
    const std::string root = Narrow(RemoveTrailingSeparator(folder));
    platform::OsError ignored;
    if (const platform::Folder open = platform::Folder::Open(root, platform::Folder::LastComponent::NoLink, ignored))
        RemoveContents(open);
    platform::RemoveFolderAt(root);
}

}  // namespace patchrunner::windows

namespace patchrunner {

void DeleteDirectoryTree(const std::string& folder) { windows::DeleteDirectoryTree(windows::Widen(folder)); }

}  // namespace patchrunner
