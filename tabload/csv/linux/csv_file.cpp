// The CSV file on Linux: open(2) read-only with a shared advisory lock (flock),
// which keeps out cooperating writers, as they hold an exclusive one.
#include "csv_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "errors.h"
#include "unique_fd.h"

namespace tabload {

struct CsvFile::Native {
    UniqueFd fd;  // also holds the shared lock
};

namespace {

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
    throw EInOutError("Cannot open file " + QuotedPath(path) + ": " + std::strerror(error));
}

[[noreturn]] void ThrowReadError(const std::string& path, int error) {
    throw EInOutError("Cannot read file " + QuotedPath(path) + ": " + std::strerror(error));
}

FileStamp StampOf(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec), static_cast<std::uint64_t>(info.st_dev),
            static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

FileStamp FileStampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ThrowOpenError(path, errno);
    return StampOf(info);
}

CsvFile::CsvFile() noexcept = default;
CsvFile::CsvFile(std::unique_ptr<Native> native) noexcept : native_(std::move(native)) {}
CsvFile::CsvFile(CsvFile&&) noexcept = default;
CsvFile& CsvFile::operator=(CsvFile&&) noexcept = default;
CsvFile::~CsvFile() = default;

CsvFile CsvFile::Open(const std::string& path) {
    if (path.size() >= PATH_MAX) ThrowOpenError(path, ENAMETOOLONG);
    if (path.find('\0') != std::string::npos) ThrowOpenError(path, EINVAL);

    // O_NONBLOCK only so that opening a FIFO without a writer cannot hang; it is
    // cleared again below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) ThrowOpenError(path, errno);

    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(info.st_mode)) ThrowOpenError(path, EISDIR);
    // The file is read twice (count, then import): a pipe or a device would give
    // different lines, or none, the second time.
    if (!S_ISREG(info.st_mode))
        throw EInOutError("Cannot open file " + QuotedPath(path) +
                          ": not a regular file (a pipe or a device cannot be imported)");

    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            throw EInOutError("Cannot open file " + QuotedPath(path) +
                              ": another program holds it open for writing (" + std::strerror(error) + ")");
        }
        // File systems without advisory locks: nobody can hold one against us either.
        if (error != ENOLCK && error != EOPNOTSUPP) ThrowOpenError(path, error);
    }

    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowOpenError(path, errno);
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    CsvFile file(std::make_unique<Native>(Native{std::move(fd)}));
    file.path_ = path;
    return file;
}

void CsvFile::Close() noexcept { native_.reset(); }

void CsvFile::SkipPrefix(std::span<const unsigned char> prefix) {
    std::string head(prefix.size(), '\0');
    ssize_t headSize;
    do {
        headSize = ::pread(native_->fd.Get(), head.data(), head.size(), 0);
    } while (headSize < 0 && errno == EINTR);
    if (headSize == static_cast<ssize_t>(head.size()) && std::memcmp(head.data(), prefix.data(), head.size()) == 0 &&
        ::lseek(native_->fd.Get(), static_cast<off_t>(prefix.size()), SEEK_SET) < 0)
        ThrowOpenError(path_, errno);
}

std::size_t CsvFile::Read(std::span<char> into) {
    ssize_t count;
    do {
        count = ::read(native_->fd.Get(), into.data(), into.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) ThrowReadError(path_, errno);
    return static_cast<std::size_t>(count);
}

FileStamp CsvFile::Stamp() const {
    struct stat info {};
    if (::fstat(native_->fd.Get(), &info) != 0) ThrowReadError(path_, errno);
    return StampOf(info);
}

}  // namespace tabload
