#include "csv_line_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "errors.h"

namespace tabload {
namespace {

constexpr char kEndOfFileMarker = 0x1A;

std::string Quoted(const std::string& path) {
    // Keep messages readable even for the too-long path; a NUL byte would cut
    // what() short, so it is shown as \0.
    constexpr std::size_t kShown = 200;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < path.size() && i < kShown; ++i) {
        if (path[i] == '\0') {
            quoted += "\\0";
        } else {
            quoted.push_back(path[i]);
        }
    }
    quoted += path.size() > kShown ? "...\"" : "\"";
    return quoted;
}

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
    throw EInOutError("Cannot open file " + Quoted(path) + ": " + std::strerror(error));
}

FileStamp StampOf(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

void AppendWithoutCr(std::string& line, const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end) {
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<std::size_t>(end - data)));
        const char* stop = cr ? cr : end;
        line.append(data, static_cast<std::size_t>(stop - data));
        data = cr ? cr + 1 : end;
    }
}

}  // namespace

FileStamp FileStampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ThrowOpenError(path, errno);
    return StampOf(info);
}

FileStamp CsvLineReader::Stamp() const {
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0) throw EInOutError("Cannot read file " + Quoted(path_) + ": " + std::strerror(errno));
    return StampOf(info);
}

CsvLineReader::CsvLineReader(std::size_t bufferSize)
    : buffer_(std::make_unique_for_overwrite<char[]>(bufferSize > 0 ? bufferSize : 1)),
      capacity_(bufferSize > 0 ? bufferSize : 1) {}

CsvLineReader::CsvLineReader(const std::string& path, std::size_t bufferSize) : CsvLineReader(bufferSize) {
    Open(path);
}

void CsvLineReader::Open(const std::string& path) {
    Close();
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
        throw EInOutError("Cannot open file " + Quoted(path) + ": not a regular file (a pipe or a device cannot be imported)");

    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            throw EInOutError("Cannot open file " + Quoted(path) +
                              ": another program holds it open for writing (" + std::strerror(error) + ")");
        }
        // File systems without advisory locks: nobody can hold one against us either.
        if (error != ENOLCK && error != EOPNOTSUPP) ThrowOpenError(path, error);
    }

    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowOpenError(path, errno);
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    if (!buffer_) {  // a moved-from reader gets its buffer back
        capacity_ = kDefaultBufferSize;
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    fd_ = std::move(fd);
    path_ = path;
}

void CsvLineReader::Close() noexcept {
    fd_.Reset();  // also drops the shared lock
    begin_ = end_ = 0;
    noMoreData_ = false;
}

bool CsvLineReader::Fill() {
    begin_ = end_ = 0;
    if (noMoreData_ || !fd_) return false;
    ssize_t count;
    do {
        count = ::read(fd_.Get(), buffer_.get(), capacity_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        const int error = errno;
        noMoreData_ = true;
        throw EInOutError("Cannot read file " + Quoted(path_) + ": " + std::strerror(error));
    }
    if (count == 0) {
        noMoreData_ = true;
        return false;
    }
    end_ = static_cast<std::size_t>(count);
    // Nothing after the first 0x1A counts: cut the data there once, so the line
    // scans below only look for LF.
    if (const void* marker = std::memchr(buffer_.get(), kEndOfFileMarker, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(marker) - buffer_.get());
        noMoreData_ = true;
    }
    return end_ > 0;
}

bool CsvLineReader::AtEnd() {
    if (begin_ < end_) return false;
    return !Fill();
}

void CsvLineReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        if (begin_ == end_ && !Fill()) return;
        const char* data = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(data, '\n', available));
        const std::size_t length = lf ? static_cast<std::size_t>(lf - data) : available;
        // A CR is dropped wherever it stands: before LF it is part of the line
        // end, elsewhere it is removed from the line.
        AppendWithoutCr(line, data, length);
        if (lf) {
            begin_ += length + 1;
            return;
        }
        begin_ = end_;
    }
}

void CsvLineReader::ReadCountedLine(std::string& line) {
    if (AtEnd())
        throw EInOutError("Cannot read file " + Quoted(path_) + ": it ended before the lines counted at the start; it was changed during the import");
    ReadLine(line);
}

std::int64_t CsvLineReader::CountRemainingLines() {
    std::int64_t count = 0;
    bool bytesAfterLastLf = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) break;
        const char* data = buffer_.get();
        bool foundLf = false;
        while (const auto* lf =
                   static_cast<const char*>(std::memchr(data + begin_, '\n', end_ - begin_))) {
            ++count;
            foundLf = true;
            begin_ = static_cast<std::size_t>(lf - data) + 1;
        }
        // Any byte after the last LF, even a lone CR, makes one more line once the file ends.
        bytesAfterLastLf = foundLf ? begin_ < end_ : true;
        begin_ = end_;
    }
    return bytesAfterLastLf ? count + 1 : count;
}

std::int64_t CsvLineReader::CountLines(const std::string& path) {
    CsvLineReader reader(path);
    return reader.CountRemainingLines();
}

}  // namespace tabload
