#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {

// An exclusive flock on the folder itself: nothing is created for it, and the
// descriptor is close-on-exec, so the application started later never holds it.
struct FolderLock::Held {
    UniqueFd fd;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

FolderLock FolderLock::Acquire(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return FolderLock(nullptr);
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) RaiseSystemError(errno, path);
    }
    return FolderLock(std::make_unique<Held>(Held{std::move(fd)}));
}

}  // namespace patchrunner
