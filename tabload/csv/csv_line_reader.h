#pragma once
// Reads the CSV file as raw byte lines: LF and CR LF end a line, every CR is
// dropped, the byte 0x1A ends the file for good.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "unique_fd.h"

namespace tabload {

/// What shows that a file was changed: its size and its change time.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path` now (EInOutError when it cannot be read).
FileStamp FileStampOf(const std::string& path);

/// One open CSV file, read front to back. Owns the descriptor and a shared
/// advisory lock (flock LOCK_SH) on it: a cooperating writer that holds an
/// exclusive lock makes Open fail, and none can take one while this is open.
/// Not thread-safe. Every failure is an EInOutError naming the path.
class CsvLineReader {
public:
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;

    /// A closed reader. The buffer size only tunes the read-ahead; lines of any
    /// length are read whole.
    explicit CsvLineReader(std::size_t bufferSize = kDefaultBufferSize);
    explicit CsvLineReader(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    /// A moved-from reader is closed: Open, Close and IsOpen may be used on it.
    CsvLineReader(CsvLineReader&& other) noexcept = default;
    CsvLineReader& operator=(CsvLineReader&& other) noexcept = default;

    /// Opens the file read-only, closing any file opened before. Fails for a
    /// path of PATH_MAX bytes or more, a missing file, no access, a folder or
    /// anything else that is not a regular file (a pipe cannot be read twice),
    /// and a file whose exclusive lock a writer holds.
    void Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return static_cast<bool>(fd_); }

    /// True when no byte is left or the next byte is 0x1A. May read ahead.
    bool AtEnd();

    /// Replaces `line` by the next line without its line end (its capacity is
    /// kept). At the end it gives an empty line.
    void ReadLine(std::string& line);

    /// ReadLine for a line that was counted before: the end of the file is a read
    /// error here, as the file must have shrunk since it was counted.
    void ReadCountedLine(std::string& line);

    /// Reads on to the end and returns how many ReadLine calls that would have
    /// taken before AtEnd became true; the lines themselves are not copied.
    std::int64_t CountRemainingLines();

    /// The stamp of the open file now.
    FileStamp Stamp() const;

    /// Opens `path`, counts its lines as CountRemainingLines does and closes it.
    static std::int64_t CountLines(const std::string& path);

private:
    bool Fill();

    UniqueFd fd_;  // also holds the shared lock
    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // next unread byte in buffer_
    std::size_t end_ = 0;    // one past the last valid byte in buffer_
    bool noMoreData_ = false;  // end of file or 0x1A met: the descriptor is not read again
};

}  // namespace tabload
