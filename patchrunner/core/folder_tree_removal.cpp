#include "folder_tree_removal.h"

#include <vector>

#include "platform_files.h"

namespace patchrunner {
namespace {

void RemoveContents(const platform::Folder& folder) {
    // A snapshot, so that only one folder per level stays open while walking.
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.isFolder) {
            folder.RemoveFile(entry.name);
            continue;
        }
        folder.MakeAccessible(entry.name);
        // Refusing links: an entry swapped for a link since it was listed is not walked into.
        platform::OsError ignored;
        if (const platform::Folder inner = folder.Child(entry.name, ignored)) RemoveContents(inner);
        folder.RemoveFolder(entry.name);
    }
}

}  // namespace

void RemoveFolderTree(const std::string& folder) {
    platform::MakeAccessibleAt(folder);
    {
        platform::OsError ignored;
        const platform::Folder open = platform::Folder::Open(folder, platform::Folder::LastComponent::NoLink, ignored);
        if (open) RemoveContents(open);
    }
    platform::RemoveFolderAt(folder);
}

}  // namespace patchrunner
