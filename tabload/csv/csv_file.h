#pragma once
// The CSV file as the system opens and reads it; one file per platform
// (linux/, windows/). Others may read it while it is open, nobody may write it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tabload {

/// What shows that a file was changed or replaced: its size, the time of its
/// last change and which file it is on its volume.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path` now (EInOutError when it cannot be read).
FileStamp FileStampOf(const std::string& path);

/// `path` in double quotes for messages, cut after 200 bytes, a NUL byte shown as \0.
std::string QuotedPath(const std::string& path);

/// One open CSV file, read front to back. Every failure is an EInOutError
/// naming the path and the system's reason.
class CsvFile {
public:
    CsvFile() noexcept;
    CsvFile(CsvFile&&) noexcept;
    CsvFile& operator=(CsvFile&&) noexcept;
    ~CsvFile();

    /// Opens an existing regular file read-only, as its path is given. Fails for
    /// a path too long for the system, a NUL byte in it, a missing file, no
    /// access, a folder, a pipe or a device (it is read twice), and a file that
    /// another program holds open for writing.
    static CsvFile Open(const std::string& path);

    explicit operator bool() const noexcept { return static_cast<bool>(native_); }
    void Close() noexcept;

    /// When the file starts with `prefix`, the next read starts after it. A
    /// failed look leaves the position at the start: the read error then shows
    /// at Read, where it belongs.
    void SkipPrefix(std::span<const unsigned char> prefix);

    /// Reads up to `into.size()` bytes at the position; 0 at the end.
    std::size_t Read(std::span<char> into);

    /// The stamp of the open file now.
    FileStamp Stamp() const;

private:
    struct Native;
    explicit CsvFile(std::unique_ptr<Native> native) noexcept;
    std::unique_ptr<Native> native_;
    std::string path_;
};

}  // namespace tabload
