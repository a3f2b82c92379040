#pragma once
// Reads the CSV file's records from its raw byte lines: LF and CR LF end a line,
// every CR is dropped, the byte 0x1A ends the file for good, a UTF-8 byte-order
// mark at the very start is skipped. Lines join into records where a quoted
// field holds a line break. The import reads through CsvRecordSource.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "csv_field_splitter.h"
#include "csv_file.h"
#include "errors.h"

namespace tabload {

/// A quoted field stays open over more lines than a record may span: most likely
/// a stray double quote, which would otherwise take the rest of the file into one field.
class ECsvRecordTooLong : public EInOutError {
public:
    ECsvRecordTooLong(const std::string& message, std::int64_t firstLine)
        : EInOutError(message), firstLine_(firstLine) {}
    /// The record's first physical line, counted from 0 at the file's start.
    std::int64_t FirstLine() const noexcept { return firstLine_; }

private:
    std::int64_t firstLine_;
};

/// True when `line`, split by the splitter's rules, ends inside a quoted field;
/// `openAtStart` continues a quoted field from the line before. A NUL byte ends
/// what the splitter reads, so a line holding one never leaves a field open.
bool QuoteOpenAtLineEnd(std::string_view line, bool openAtStart, char delimiter = kDefaultDelimiter,
                        CharacterStepping stepping = {}) noexcept;

/// One open CSV file, read front to back. Owns the open file (CsvFile): a
/// writer that holds it makes Open fail, and none can get in while it is open.
/// Not thread-safe. Every failure is an EInOutError naming the path.
class CsvLineReader {
public:
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
    /// The most physical lines one record may span; a record still open after
    /// them fails the read (ECsvRecordTooLong) instead of taking the file's rest.
    static constexpr std::int64_t kMaxRecordLines = 10'000;

    /// A closed reader. The buffer size only tunes the read-ahead; lines of any
    /// length are read whole.
    explicit CsvLineReader(std::size_t bufferSize = kDefaultBufferSize);
    explicit CsvLineReader(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    /// A moved-from reader is closed: Open, Close and IsOpen may be used on it.
    CsvLineReader(CsvLineReader&& other) noexcept = default;
    CsvLineReader& operator=(CsvLineReader&& other) noexcept = default;

    /// Opens the file read-only, closing any file opened before. Fails as
    /// CsvFile::Open does.
    void Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return static_cast<bool>(file_); }

    /// The delimiter the records' fields are split by: a quoted field, and so a
    /// record over several lines, can only start after it. Kept across Open.
    void SetDelimiter(char delimiter) noexcept { delimiter_ = delimiter; }
    /// Where the characters of the file's character set start, as the splitter
    /// steps through them. Bytes unless set; kept across Open.
    void SetCharacterStepping(CharacterStepping stepping) noexcept { stepping_ = stepping; }

    /// True when no byte is left or the next byte is 0x1A. May read ahead.
    bool AtEnd();

    /// Replaces `record` by the next record and returns the physical lines it
    /// took (0 at the end, with an empty record). A record is one line, or more
    /// while a quoted field is still open at a line's end: the line break is kept
    /// in the record as it stood (LF or CR LF), every other CR is dropped as in a
    /// line. When the file ends with the field still open, the record is its
    /// first line alone and the lines after it are read again as records of their
    /// own. Throws ECsvRecordTooLong past kMaxRecordLines lines.
    std::int64_t ReadRecord(std::string& record);

    /// ReadRecord for a record that was counted before: the end of the file is a
    /// read error here, as the file must have shrunk since it was counted.
    std::int64_t ReadCountedRecord(std::string& record);

    /// Reads on to the end and returns how many ReadRecord calls that would have
    /// taken before AtEnd became true.
    std::int64_t CountRemainingRecords();

    /// Physical lines taken since Open by the records read or counted so far (a
    /// record that failed may have taken some of its lines).
    std::int64_t LinesTaken() const noexcept { return nextLine_; }

    /// The stamp of the open file now.
    FileStamp Stamp() const;

private:
    bool Fill();
    // Appends the next physical line to `into`; false (nothing appended) at the end.
    bool TakeLine(std::string& into);
    // TakeLine for a line of the file, with at least one byte of it in the buffer.
    void TakeFileLine(std::string& into);

    // Lines of a record that ran into the end of the file, to be read again one
    // by one; nothing else is read until they are used up.
    struct LineSpan {
        std::size_t offset;
        std::size_t length;
        bool crLf;
    };
    std::string replayBytes_;
    std::vector<LineSpan> replayLines_;
    std::size_t replayNext_ = 0;
    std::vector<LineSpan> recordLines_;  // the lines of the record being read

    char delimiter_ = kDefaultDelimiter;
    CharacterStepping stepping_;
    std::int64_t nextLine_ = 0;   // physical index of the next line taken
    bool lastEndCrLf_ = false;    // the line just taken ended with CR LF
    std::string scratch_;         // records skipped while counting

    CsvFile file_;
    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // next unread byte in buffer_
    std::size_t end_ = 0;    // one past the last valid byte in buffer_
    bool noMoreData_ = false;  // end of file or 0x1A met: the file is not read again
    bool lastByteCr_ = false;  // the bytes taken last for the current line ended in CR
    std::uint64_t fills_ = 0;  // buffer loads so far
    // The next quote byte in the buffer at or after where it was looked for
    // (end_ when none), valid for the buffer load `quoteFill_`: lines before it
    // need no look for an open field.
    std::size_t quoteAt_ = 0;
    std::uint64_t quoteFill_ = ~std::uint64_t{0};
};

}  // namespace tabload
