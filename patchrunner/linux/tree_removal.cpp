#include "tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "errors.h"
#include "host_path.h"
#include "messages.h"
#include "platform_files.h"

namespace patchrunner {
namespace {

void CheckFolder(const std::string& folder) {
    host_path::ExpandedForm(folder);  // only its failure matters here
    if (host_path::IsNonFolderEntry(folder)) throw EInOutError(messages::kInvalidDirectoryName);
    if (host_path::IsTooLong(folder)) throw EPathTooLongException(messages::kPathTooLong);
    if (host_path::IsBlank(folder) || host_path::HasInvalidChar(folder))
        throw EArgumentException(messages::kInvalidPathChars);
    if (!host_path::IsFolder(folder)) throw EDirectoryNotFoundException(messages::kPathNotFound);
}

// A folder's own mode decides whether its entries can be removed; owner access is
// granted first. The mode is changed on the folder itself, never through a link.
void MakeAccessible(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        ::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

void RemoveContents(const platform::Folder& folder) {
    // A snapshot, so that only one descriptor per level stays open while walking. What
    // cannot be read or removed stays, without notice.
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.isFolder) {
            folder.RemoveFile(entry.name);
            continue;
        }
        MakeAccessible(folder.Native().Get(), entry.name.c_str());
        // Refusing links: an entry swapped for a link since it was read is not walked into.
        platform::OsError ignored;
        const platform::Folder subfolder = folder.Child(entry.name, ignored);
        if (subfolder) RemoveContents(subfolder);
        folder.RemoveFolder(entry.name);
    }
}

}  // namespace

void DeleteDirectoryTree(const std::string& folder) {
    CheckFolder(folder);
    MakeAccessible(AT_FDCWD, folder.c_str());
    platform::OsError ignored;
    const platform::Folder open = platform::Folder::Open(folder, platform::Folder::LastComponent::NoLink, ignored);
    if (open) RemoveContents(open);
    ::rmdir(folder.c_str());
}

}  // namespace patchrunner
