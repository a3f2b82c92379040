#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "errors.h"
#include "system_text.h"

namespace patchrunner {

FolderLock FolderLock::Acquire(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return FolderLock(UniqueFd());
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) RaiseSystemError(errno, path);
    }
    return FolderLock(std::move(fd));
}

}  // namespace patchrunner
