#include "folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace patchrunner {

int ReadFolderEntries(int folderFd, std::vector<FolderEntry>& entries) {
    // getdents64 straight on the descriptor: a directory stream would cost three more
    // system calls per folder.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(folderFd, buffer, sizeof buffer);
        if (got < 0) return errno;
        if (got == 0) return 0;
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool isFolder = entry->d_type == DT_DIR;
            ino_t inode = entry->d_ino;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                inode = st.st_ino;
            }
            entries.push_back({std::string(name), isFolder, inode});
        }
    }
}

}  // namespace patchrunner
