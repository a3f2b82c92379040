#include "dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "errors.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

void CheckListing(const std::string& folder, const std::string& mask) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (IsInvalidMask(mask)) throw EArgumentException(messages::kInvalidSearchPattern);
    if (host_path::IsTooLong(folder))
        throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
    if (!host_path::IsFolder(folder)) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

bool IsFolderEntry(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask, EntryKind kind) {
    CheckListing(folder, mask);

    // O_NOFOLLOW: the folder may have been swapped for a link since it was checked.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw EInOutError(SystemText(error));
    }
    UniqueDir dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw EInOutError(SystemText(error));
    }

    std::vector<std::string> result;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            const int error = errno;
            if (error != 0) throw EInOutError(SystemText(error));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const bool isFolder = IsFolderEntry(fd, *entry);
        if (isFolder != (kind == EntryKind::Folders)) continue;
        if (MatchesMask(name, mask)) result.push_back(host_path::Join(folder, name));
    }
    return result;
}

}  // namespace patchrunner
