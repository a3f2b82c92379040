#include "dir_listing.h"

#include <fcntl.h>

#include <cerrno>

#include "errors.h"
#include "file_mask.h"
#include "folder_entries.h"
#include "host_path.h"
#include "messages.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

// The checks that need no file system, in their documented order.
void CheckListing(const std::string& folder, const std::string& mask) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (IsInvalidMask(mask)) throw EArgumentException(messages::kInvalidSearchPattern);
    if (host_path::IsTooLong(folder)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
}

// Opening is also the last check, that a folder is there. O_NOFOLLOW: a link is no folder.
UniqueFd OpenFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP)
        throw EDirectoryNotFoundException(messages::kPathNotFound);
    throw EInOutError(SystemText(error));
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask, EntryKind kind) {
    CheckListing(folder, mask);
    const UniqueFd fd = OpenFolder(folder);
    std::vector<FolderEntry> entries;
    if (const int error = ReadFolderEntries(fd.Get(), entries); error != 0) throw EInOutError(SystemText(error));

    std::vector<std::string> result;
    for (const FolderEntry& entry : entries) {
        if (entry.isFolder == (kind == EntryKind::Folders) && MatchesMask(entry.name, mask))
            result.push_back(host_path::Join(folder, entry.name));
    }
    return result;
}

}  // namespace patchrunner
