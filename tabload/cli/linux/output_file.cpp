#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "database_header.h"
#include "errors.h"
#include "signal_cancellation.h"
#include "unique_fd.h"

namespace tabload {

struct OutputFile::Native {
    UniqueFd fd;
    // What the temporary file takes on before it is renamed over the place.
    mode_t mode = 0;
    bool keepOwner = false;
    uid_t owner = 0;
    gid_t group = 0;
};

namespace {

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where a path's file is or would be: its folder, found through any links, and
// its last name. Two paths with one place are one file, existing or not.
struct PathPlace {
    dev_t folderDevice;
    ino_t folderInode;
    std::string name;
    bool operator==(const PathPlace&) const = default;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::optional<PathPlace> PlaceOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    struct stat info {};
    if (::stat(FolderOf(path).c_str(), &info) != 0) return std::nullopt;  // no file can be made there either
    return PathPlace{info.st_dev, info.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
}

// The kernel's protected_fifos and protected_regular at their strictest, for
// every kind of file: in a sticky folder that others can write to (all, or its
// group), a file of another user may have been put there to read what is
// written to it. Only the user's own files and the folder owner's are used.
std::optional<std::string> PlantedByAnotherUser(const struct stat& file, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
    if (!shared || file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) return std::nullopt;
    const char* kind = S_ISFIFO(file.st_mode)                           ? "FIFO"
                       : S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode) ? "device"
                                                                        : "file";
    return std::string("it is another user's ") + kind +
           " in a sticky folder that others can write to (only the user's own files and the folder owner's are "
           "written there)";
}

// How long a wait for a reader sleeps between looks at the stop signals: the
// signal may be taken by another thread, or come just before a blocking call,
// and so never interrupt the wait itself.
constexpr int kStopLookMilliseconds = 20;

std::string StoppedWaiting() {
    return "stopped by signal " + std::to_string(ReceivedSignal()) + " while waiting for its reader";
}

// Whether the file holds a database; throws through `refuse` when it cannot be read to tell.
template <typename Refuse>
bool HoldsDatabaseHeader(const std::string& path, Refuse refuse) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) refuse(std::string("it cannot be read to make sure it is no database: ") + std::strerror(errno));
    unsigned char page[kDatabaseHeaderBytes] = {};
    ssize_t got;
    do {
        got = ::pread(fd.Get(), page, sizeof page, 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof page) && IsDatabaseHeader(page);
}

}  // namespace

OutputFile::OutputFile(std::string path, const std::vector<std::string>& protectedPaths, std::string_view role)
    : path_(std::move(path)), role_(role), native_(std::make_unique<Native>()) {
    auto refuse = [&](std::string_view why) {
        throw EInOutError("Cannot use the " + role_ + " " + path_ + ": " + std::string(why));
    };
    struct stat existing {};
    const bool exists = ::lstat(path_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) refuse(std::strerror(errno));
    // Renaming over a link or a device would replace it, not write through it.
    if (exists && S_ISLNK(existing.st_mode)) refuse("it is a symbolic link");
    if (exists && S_ISDIR(existing.st_mode)) refuse("it is a folder");
    if (exists) {
        struct stat folder {};
        if (::stat(FolderOf(path_).c_str(), &folder) != 0) refuse(std::strerror(errno));
        if (const auto why = PlantedByAnotherUser(existing, folder)) refuse(*why);
    }
    const std::optional<PathPlace> place = PlaceOf(path_);
    for (const std::string& other : protectedPaths) {
        struct stat info {};
        const bool sameFile = exists && ::stat(other.c_str(), &info) == 0 && SameFile(info, existing);
        if (sameFile || (place && place == PlaceOf(other))) refuse("it is the file " + other);
    }
    if (exists && S_ISREG(existing.st_mode) && HoldsDatabaseHeader(path_, refuse)) refuse("it holds a Firebird database");
    if (exists && !S_ISREG(existing.st_mode)) {
        // /dev/null, a FIFO: written in place, as a shell redirection would. A
        // FIFO is waited for until it has a reader, or until a stop signal.
        for (;;) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                native_->fd.Reset(fd);
                inPlace_ = true;
                // The checks above hold for what was opened, not for a file put in its place since.
                struct stat opened {};
                if (::fstat(fd, &opened) != 0 || !SameFile(opened, existing))
                    refuse("it was replaced while it was being checked");
                return;
            }
            if (errno != ENXIO || !S_ISFIFO(existing.st_mode)) refuse(std::strerror(errno));
            if (ReceivedSignal() != 0) refuse(StoppedWaiting());
            ::poll(nullptr, 0, kStopLookMilliseconds);
        }
    }
    // A file that is replaced keeps what a write in place would have kept.
    if (exists) {
        native_->mode = existing.st_mode & 0777;
        native_->keepOwner = true;
        native_->owner = existing.st_uid;
        native_->group = existing.st_gid;
    } else {
        native_->mode = 0666 & ~CurrentUmask();
    }
    // Beside its place, so that the rename at the end stays on one file system.
    std::string pattern = path_ + ".XXXXXX";
    native_->fd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!native_->fd) refuse(std::strerror(errno));
    temporaryPath_ = std::move(pattern);
}

OutputFile::~OutputFile() {
    if (!temporaryPath_.empty() && !keepTemporary_) ::unlink(temporaryPath_.c_str());
}

void OutputFile::Write(std::string_view bytes) {
    if (!failure_.empty()) throw EInOutError(failure_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(native_->fd.Get(), bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN) Fail("Cannot write", std::strerror(error));
        // A FIFO or device written in place that takes nothing more for now: its
        // room is waited for, but never once stopped, not even for the report of
        // the stopped run.
        if (ReceivedSignal() != 0) Fail("Cannot write", StoppedWaiting());
        pollfd ready{native_->fd.Get(), POLLOUT, 0};
        ::poll(&ready, 1, kStopLookMilliseconds);
    }
}

void OutputFile::ReadyToPlace() {
    if (!failure_.empty()) throw EInOutError(failure_);
    if (inPlace_ || sealed_) return;
    struct stat open {};
    struct stat named {};
    if (::fsync(native_->fd.Get()) != 0 || ::fstat(native_->fd.Get(), &open) != 0)
        Fail("Cannot write", std::strerror(errno));
    // When the temporary name no longer leads to this file, nothing is removed by that name.
    if (::stat(temporaryPath_.c_str(), &named) != 0) {
        const int error = errno;
        Fail("Cannot keep",
             error == ENOENT ? "its folder, or the file written there, was removed during the import"
                             : std::strerror(error),
             false);
    }
    if (!SameFile(open, named)) Fail("Cannot keep", "its folder was changed during the import", false);
}

void OutputFile::Seal() {
    if (!failure_.empty()) throw EInOutError(failure_);
    if (inPlace_ || sealed_) return;
    mode_t mode = native_->mode;
    if (native_->keepOwner) {
        // The owner only where the process may give the file away, else at least the group.
        const int fd = native_->fd.Get();
        if (::fchown(fd, native_->owner, native_->group) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), native_->group) != 0) {
            // Another group than the old file's must not get its group's bits.
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    if (::fchmod(native_->fd.Get(), mode) != 0 || ::fsync(native_->fd.Get()) != 0 || native_->fd.Close() != 0)
        Fail("Cannot write", std::strerror(errno));
    sealed_ = true;
}

bool OutputFile::Place() {
    if (!failure_.empty()) return false;
    if (inPlace_) {
        if (native_->fd.Close() == 0) return true;
        failure_ = "Cannot write the " + role_ + " " + path_ + ": " + std::strerror(errno);
        return false;
    }
    try {
        Seal();
    } catch (const EInOutError&) {
        return false;  // nothing written; WhyNotWritten() says why
    }
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        keepTemporary_ = true;  // complete, under its temporary name
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void OutputFile::Discard() {
    native_->fd.Close();
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void OutputFile::Fail(const std::string& what, const std::string& why, bool removeTemporary) {
    failure_ = what + " the " + role_ + " " + path_ + ": " + why;
    if (!inPlace_) {
        // A part of a file is no file: nothing of it may take the place.
        failure_ += "; nothing was written to " + path_;
        native_->fd.Close();
        if (removeTemporary) ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    throw EInOutError(failure_);
}

}  // namespace tabload
