#include "move_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "dir_listing.h"
#include "errors.h"
#include "file_mask.h"
#include "host_path.h"
#include "messages.h"
#include "system_text.h"
#include "unique_fd.h"

namespace patchrunner {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Entries are renamed in and out of a folder, so it must be writable and searchable.
void CheckWritable(int folderFd, const std::string& path) {
    if (::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) RaiseSystemError(errno, path);
}

void CheckLength(const std::string& path) {
    if (host_path::IsTooLong(path)) RaiseAt(EPathTooLongException(messages::kPathTooLong), path);
}

dev_t DeviceOf(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) RaiseSystemError(errno, path);
    return st.st_dev;
}

// One side of a level: the folder's descriptor (invalid while it is still to be created),
// its path, and the file system it is or will be on.
struct Side {
    UniqueFd fd;
    std::string path;
    dev_t device;
};

// A walk with a list of folders still to visit rather than recursion: an update may be
// as deep as paths may be long, thousands of levels. Only the folders on the way to the
// one being planned are open.
class Planner {
public:
    Planner(MovePlan& plan, const std::string& mask, bool recursive) : plan_(plan), mask_(mask), recursive_(recursive) {}

    void Walk(Side source, Side target) {
        Level(std::make_shared<const Side>(std::move(source)), std::make_shared<const Side>(std::move(target)), "", 0,
              false);
        while (!pending_.empty()) {
            const Pending next = std::move(pending_.back());
            pending_.pop_back();
            Side subSource{{}, host_path::Join(next.source->path, next.name), next.source->device};
            Side subTarget{{}, host_path::Join(next.target->path, next.name), next.target->device};
            CheckLength(subTarget.path);
            subSource.fd = UniqueFd(::openat(next.source->fd.Get(), next.name.c_str(), kFolderFlags));
            if (!subSource.fd) {
                const int error = errno;
                if (error == ENOENT || error == ENOTDIR || error == ELOOP)
                    RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), subSource.path);
                RaiseSystemError(error, subSource.path);
            }
            subSource.device = DeviceOf(subSource.fd.Get(), subSource.path);
            const bool missing = !next.target->fd || !OpenExistingFolder(*next.target, next.name, subTarget);
            if (missing && next.target->fd) CheckWritable(next.target->fd.Get(), next.target->path);
            Level(std::make_shared<const Side>(std::move(subSource)), std::make_shared<const Side>(std::move(subTarget)),
                  next.relative, next.depth, missing);
        }
    }

private:
    struct Pending {
        std::shared_ptr<const Side> source;  // the parent folders
        std::shared_ptr<const Side> target;
        std::string name;
        std::string relative;
        std::size_t depth;
    };

    // Plans the files of one folder and puts its subfolders first in line, in listing order.
    void Level(const std::shared_ptr<const Side>& source, const std::shared_ptr<const Side>& target,
               const std::string& relative, std::size_t depth, bool create) {
        CheckListing(source->path, mask_);
        PlannedFolder folder;
        folder.relative = relative;
        folder.name = std::string(host_path::NamePart(relative));
        folder.depth = depth;
        folder.create = create;
        folder.copy = DeviceOf(source->fd.Get(), source->path) != target->device;

        std::vector<std::string> subfolders;
        for (FolderEntry& entry : ReadListing(source->fd.Get(), source->path)) {
            if (entry.isFolder) {
                if (recursive_) subfolders.push_back(std::move(entry.name));
            } else if (MatchesMask(entry.name, mask_)) {
                folder.files.push_back(File(*source, *target, entry, folder.copy));
            }
        }
        if (!folder.files.empty()) {
            CheckWritable(source->fd.Get(), source->path);
            if (target->fd) CheckWritable(target->fd.Get(), target->path);
        }
        plan_.folders.push_back(std::move(folder));

        for (auto name = subfolders.rbegin(); name != subfolders.rend(); ++name) {
            std::string subRelative = relative.empty() ? *name : relative + '/' + *name;
            pending_.push_back({source, target, std::move(*name), std::move(subRelative), depth + 1});
        }
    }

    // Paths are only put together for a failure; most files need none.
    PlannedFile File(const Side& source, const Side& target, const FolderEntry& entry, bool copy) {
        const std::string& name = entry.name;
        auto sourcePath = [&] { return host_path::Join(source.path, name); };
        auto targetPath = [&] { return host_path::Join(target.path, name); };
        // The joined length can only be one less than this (after the root's separator).
        auto mayBeTooLong = [&](const std::string& folder) { return folder.size() + 1 + name.size() >= host_path::kMaxPath; };
        if (mayBeTooLong(source.path)) CheckLength(sourcePath());
        if (mayBeTooLong(target.path)) CheckLength(targetPath());
        PlannedFile file{name, entry.inode, 0};
        struct stat st {};
        if (copy) {
            if (::fstatat(source.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) RaiseAt(EFileNotFoundException(messages::kFileNotFound), sourcePath());
                RaiseSystemError(errno, sourcePath());
            }
            // Across file systems only what can be copied faithfully is moved.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) RaiseSystemError(ENOTSUP, sourcePath());
            file.sourceInode = st.st_ino;
        }
        if (!target.fd) return file;
        if (::fstatat(target.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) RaiseSystemError(EISDIR, targetPath());
            file.oldInode = st.st_ino;
        } else if (errno != ENOENT) {
            RaiseSystemError(errno, targetPath());
        }
        return file;
    }

    // A link or a file where a folder belongs is no folder: nothing is written through it.
    static bool OpenExistingFolder(const Side& parent, const std::string& name, Side& folder) {
        struct stat st {};
        if (::fstatat(parent.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return false;
            RaiseSystemError(errno, folder.path);
        }
        if (!S_ISDIR(st.st_mode)) RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), folder.path);
        folder.fd = UniqueFd(::openat(parent.fd.Get(), name.c_str(), kFolderFlags));
        if (!folder.fd) RaiseSystemError(errno, folder.path);
        folder.device = st.st_dev;
        return true;
    }

    MovePlan& plan_;
    const std::string& mask_;
    bool recursive_;
    std::vector<Pending> pending_;
};

// The destination itself may be reached through a link, as any folder the caller names.
// When it is missing, the missing folders down to it are noted, top first.
Side OpenDestination(MovePlan& plan) {
    Side side{{}, plan.destination, 0};
    std::string path = plan.destination;
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd) {
            side.device = DeviceOf(fd.Get(), path);
            if (path == plan.destination)
                side.fd = std::move(fd);
            else
                CheckWritable(fd.Get(), path);
            return side;
        }
        const int error = errno;
        if (error == ENOTDIR) RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), path);
        if (error != ENOENT) RaiseSystemError(error, path);
        plan.destinationFoldersToCreate.insert(plan.destinationFoldersToCreate.begin(), path);
        const std::string parent = host_path::RemoveTrailingSeparator(host_path::FolderPart(path));
        path = parent.empty() ? "." : parent;
    }
}

}  // namespace

bool MovePlan::Empty() const {
    if (!destinationFoldersToCreate.empty()) return false;
    for (const PlannedFolder& folder : folders)
        if (folder.create || !folder.files.empty()) return false;
    return true;
}

MovePlan PlanMove(const std::string& source, const std::string& mask, const std::string& destination, bool recursive) {
    MovePlan plan;
    if (host_path::RemoveTrailingSeparator(destination).empty()) throw EInOutError(messages::kCannotCreateDirectory);
    plan.source = host_path::RemoveTrailingSeparator(host_path::ExpandedForm(source));
    plan.destination = host_path::RemoveTrailingSeparator(host_path::ExpandedForm(destination));
    CheckLength(plan.destination);

    CheckListing(source, mask);
    Side from{UniqueFd(::open(plan.source.c_str(), kFolderFlags)), plan.source, 0};
    if (!from.fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            RaiseAt(EDirectoryNotFoundException(messages::kPathNotFound), plan.source);
        RaiseSystemError(errno, plan.source);
    }
    from.device = DeviceOf(from.fd.Get(), plan.source);
    Side to = OpenDestination(plan);
    Planner(plan, mask, recursive).Walk(std::move(from), std::move(to));
    return plan;
}

}  // namespace patchrunner
