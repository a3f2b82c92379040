#include "relative_folder.h"

#include "host_path.h"

namespace patchrunner {

platform::Folder OpenFolderBelow(const platform::Folder& root, std::string_view relative) {
    if (!root) return {};
    platform::OsError error;
    platform::Folder current = root.Reopen(error);
    while (current && !relative.empty()) {
        const std::size_t end = relative.find(host_path::kSeparator);
        const std::string_view component = relative.substr(0, end);
        relative = end == std::string_view::npos ? std::string_view() : relative.substr(end + 1);
        current = current.Child(component, error);
    }
    return current;
}

std::string JoinBelow(const std::string& root, std::string_view relative, std::string_view name) {
    std::string path = relative.empty() ? root : host_path::Join(root, relative);
    return name.empty() ? path : host_path::Join(path, name);
}

}  // namespace patchrunner
