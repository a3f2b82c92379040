#include "win_tree_removal.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "tree_removal.h"
#include "errors.h"
#include "messages.h"
#include "wide_text.h"
#include "win_path.h"

namespace patchrunner::windows {
namespace {

struct FindCloser {
    void operator()(HANDLE search) const noexcept { ::FindClose(search); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

void CheckFolder(const std::wstring& folder) {
    if (::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SUCCESS) throw ENotSupportedException(SystemText(error));
    }
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) throw EInOutError(messages::kInvalidDirectoryName);
    if (IsTooLong(folder, kMaxFolderPath)) throw EPathTooLongException(messages::kPathTooLong);
    if (HasMisplacedColon(folder)) throw ENotSupportedException(messages::kPathFormatNotSupported);
    if (IsBlank(folder) || HasInvalidPathChar(folder)) throw EArgumentException(messages::kInvalidPathChars);
    if (!exists) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

struct Entry {
    std::wstring path;
    DWORD attributes;
};

// The whole listing is made before anything in it is removed.
std::vector<Entry> ListEntries(const std::wstring& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE first = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) return entries;
    const UniqueFind search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({folder + L'\\' + found.cFileName, found.dwFileAttributes});
    } while (::FindNextFileW(search.get(), &found));
    return entries;
}

void RemoveEntry(const Entry& entry) {
    const bool folder = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
    // A link or junction is removed itself; what it points to is not this tree's.
    if (folder && !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        for (const Entry& inner : ListEntries(entry.path)) RemoveEntry(inner);
    ::SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (folder)
        ::RemoveDirectoryW(entry.path.c_str());
    else
        ::DeleteFileW(entry.path.c_str());
}

}  // namespace

void DeleteDirectoryTree(const std::wstring& folder) {
    CheckFolder(folder);
    const std::wstring root = RemoveTrailingSeparator(folder);
    const DWORD attributes = ::GetFileAttributesW(root.c_str());
    RemoveEntry({root, attributes});
}

}  // namespace patchrunner::windows

namespace patchrunner {

void DeleteDirectoryTree(const std::string& folder) { windows::DeleteDirectoryTree(windows::Widen(folder)); }

}  // namespace patchrunner
