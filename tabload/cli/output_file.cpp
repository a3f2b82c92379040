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

#include "errors.h"
#include "signal_cancellation.h"

namespace tabload {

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

// The first page of a Firebird or InterBase database: page type 1 (header), a
// page size the engine knows and an on-disk structure version it could open.
// nullopt-like: throws through `refuse` when the file cannot be read to tell.
template <typename Refuse>
bool HoldsDatabaseHeader(const std::string& path, Refuse refuse) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) refuse(std::string("it cannot be read to make sure it is no database: ") + std::strerror(errno));
    unsigned char page[20] = {};
    ssize_t got;
    do {
        got = ::pread(fd.Get(), page, sizeof page, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof page)) return false;
    const unsigned pageSize = page[16] | (page[17] << 8);
    const unsigned ods = (page[18] | (page[19] << 8)) & 0x7FFF;
    const bool knownSize = pageSize >= 1024 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    return page[0] == 1 && knownSize && ods >= 8 && ods <= 31;
}

}  // namespace

OutputFile::OutputFile(std::string path, const std::vector<std::string>& protectedPaths, std::string_view role)
    : path_(std::move(path)), role_(role) {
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
                fd_.Reset(fd);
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
        mode_ = existing.st_mode & 0777;
        keepOwner_ = true;
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
    } else {
        mode_ = 0666 & ~CurrentUmask();
    }
    // Beside its place, so that the rename at the end stays on one file system.
    std::string pattern = path_ + ".XXXXXX";
    fd_.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_) refuse(std::strerror(errno));
    temporaryPath_ = std::move(pattern);
}

OutputFile::~OutputFile() {
    if (!temporaryPath_.empty() && !keepTemporary_) ::unlink(temporaryPath_.c_str());
}

void OutputFile::Write(std::string_view bytes) {
    if (!failure_.empty()) throw EInOutError(failure_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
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
        pollfd ready{fd_.Get(), POLLOUT, 0};
        ::poll(&ready, 1, kStopLookMilliseconds);
    }
}

void OutputFile::ReadyToPlace() {
    if (!failure_.empty()) throw EInOutError(failure_);
    if (inPlace_ || sealed_) return;
    struct stat open {};
    struct stat named {};
    if (::fsync(fd_.Get()) != 0 || ::fstat(fd_.Get(), &open) != 0) Fail("Cannot write", std::strerror(errno));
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
    mode_t mode = mode_;
    if (keepOwner_) {
        // The owner only where the process may give the file away, else at least the group.
        if (::fchown(fd_.Get(), owner_, group_) != 0 && ::fchown(fd_.Get(), static_cast<uid_t>(-1), group_) != 0) {
            // Another group than the old file's must not get its group's bits.
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    if (::fchmod(fd_.Get(), mode) != 0 || ::fsync(fd_.Get()) != 0 || fd_.Close() != 0)
        Fail("Cannot write", std::strerror(errno));
    sealed_ = true;
}

bool OutputFile::Place() {
    if (!failure_.empty()) return false;
    if (inPlace_) {
        if (fd_.Close() == 0) return true;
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
    fd_.Close();
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void OutputFile::Fail(const std::string& what, const std::string& why, bool removeTemporary) {
    failure_ = what + " the " + role_ + " " + path_ + ": " + why;
    if (!inPlace_) {
        // A part of a file is no file: nothing of it may take the place.
        failure_ += "; nothing was written to " + path_;
        fd_.Close();
        if (removeTemporary) ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    throw EInOutError(failure_);
}

}  // namespace tabload
