#pragma once
// One run per application folder. Linux: an exclusive flock on the folder itself;
// Windows: a named mutex for the folder's full path. Either is dropped by the system when
// the updater ends, however it ends, and the application started later never holds it.
#include <memory>
#include <string>

namespace patchrunner {

class FolderLock {
public:
    /// Waits until no other run holds `folder` and takes it. A folder that cannot be
    /// opened is not locked (the run then fails on its own checks); "" means the current folder.
    static FolderLock Acquire(const std::string& folder);

    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

private:
    struct Held;
    explicit FolderLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace patchrunner
