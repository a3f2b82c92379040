#include "relative_folder.h"

#include <fcntl.h>

#include "host_path.h"

namespace patchrunner {

UniqueFd OpenFolderBelow(int rootFd, std::string_view relative) {
    UniqueFd current(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (current && !relative.empty()) {
        const std::size_t end = relative.find('/');
        const std::string component(relative.substr(0, end));
        relative = end == std::string_view::npos ? std::string_view() : relative.substr(end + 1);
        current = UniqueFd(::openat(current.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

std::string JoinBelow(const std::string& root, std::string_view relative, std::string_view name) {
    std::string path = relative.empty() ? root : host_path::Join(root, relative);
    return name.empty() ? path : host_path::Join(path, name);
}

}  // namespace patchrunner
