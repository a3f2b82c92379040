#pragma once
// One run per application folder: an exclusive flock on the folder itself. Nothing is
// created for it, and the kernel drops it when the updater ends, however it ends.
#include <string>

#include "unique_fd.h"

namespace patchrunner {

class FolderLock {
public:
    /// Waits until no other run holds `folder` and takes it. The descriptor is close-on-exec,
    /// so the application started later never holds it. A folder that cannot be opened
    /// is not locked (the run then fails on its own checks); an empty path means ".".
    static FolderLock Acquire(const std::string& folder);

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace patchrunner
