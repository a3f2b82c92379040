#pragma once
// Reading the entries of an open folder, as a snapshot in the file system's order.
#include <sys/types.h>

#include <string>
#include <vector>

namespace patchrunner {

struct FolderEntry {
    std::string name;
    bool isFolder;  ///< a real folder; a link, even to a folder, is not one
    ino_t inode;    ///< as the folder lists it
};

/// Every entry but "." and "..", whatever its mode or name. Returns 0, or the errno of a
/// failed read (the entries read before it are kept).
int ReadFolderEntries(int folderFd, std::vector<FolderEntry>& entries);

}  // namespace patchrunner
