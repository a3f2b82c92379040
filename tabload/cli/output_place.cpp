#include "output_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace tabload {

namespace {

// The mask can only be read by setting it, so it is set to 0 and put straight back.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Device and inode together identify a file, so hard links and other spellings of a path are
// recognised.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The first page of a Firebird or InterBase database: page type 1 (header), a
// page size the engine knows and an on-disk structure version it could open.
// nullopt-like: throws through `refuse` when the file cannot be read to tell.
template <typename Refuse>
bool HoldsDatabaseHeader(const std::string& path, Refuse refuse) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    // `refuse` has to throw, since the code below goes on to use the descriptor.
    if (!fd) refuse(std::string("it cannot be read to make sure it is no database: ") + std::strerror(errno));
    unsigned char page[20] = {};
    ssize_t got;
    do {
        got = ::pread(fd.Get(), page, sizeof page, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof page)) return false;
    // Both fields are stored low byte first: 0x00 0x20 gives a page size of 8192. The top bit of
    // the version is masked off, so 0x0C 0x80 gives 12.
    const unsigned pageSize = page[16] | (page[17] << 8);
    const unsigned ods = (page[18] | (page[19] << 8)) & 0x7FFF;
    const bool knownSize = pageSize >= 1024 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    return page[0] == 1 && knownSize && ods >= 8 && ods <= 31;
}

}  // namespace

OpenedOutput OpenOutput(const std::string& path, const std::vector<std::string>& protectedPaths,
                        std::string_view role) {
    auto refuse = [&](std::string_view why) {
        throw EInOutError("Cannot use the " + std::string(role) + " " + path + ": " + std::string(why));
    };
    OpenedOutput opened;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        // Renaming over a link or a device would replace it, not write through it.
        if (S_ISLNK(existing.st_mode)) refuse("it is a symbolic link");
        if (S_ISDIR(existing.st_mode)) refuse("it is a folder");
        for (const std::string& other : protectedPaths) {
            struct stat info {};
            if (::stat(other.c_str(), &info) == 0 && SameFile(info, existing)) refuse("it is the file " + other);
        }
        if (S_ISREG(existing.st_mode) && HoldsDatabaseHeader(path, refuse)) refuse("it holds a Firebird database");
        if (!S_ISREG(existing.st_mode)) {
            // /dev/null, a FIFO: written in place, as a shell redirection would.
            opened.fd.Reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            if (!opened.fd) refuse(std::strerror(errno));
            return opened;
        }
    } else if (errno != ENOENT) {
        refuse(std::strerror(errno));
    }
    // Beside its place, so that the rename at the end stays on one file system.
    std::string pattern = path + ".XXXXXX";
    opened.fd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!opened.fd) refuse(std::strerror(errno));
    opened.temporaryPath = std::move(pattern);
    return opened;
}

std::string CannotPlace(int fd, const std::string& temporaryPath) {
    struct stat open {};
    struct stat named {};
    if (::fsync(fd) != 0 || ::fstat(fd, &open) != 0) return std::strerror(errno);
    if (::stat(temporaryPath.c_str(), &named) != 0) {
        const int error = errno;
        return error == ENOENT ? "its folder, or the file written there, was removed during the import"
                               : std::strerror(error);
    }
    if (!SameFile(open, named)) return "its folder was changed during the import";
    return {};
}

bool PlaceOutput(UniqueFd& fd, const std::string& temporaryPath, const std::string& path) {
    return ::fchmod(fd.Get(), 0666 & ~CurrentUmask()) == 0 && ::fsync(fd.Get()) == 0 && fd.Close() == 0 &&
           ::rename(temporaryPath.c_str(), path.c_str()) == 0;
}

}  // namespace tabload
