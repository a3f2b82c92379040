#pragma once
// The CSV file of one import run, handed out record by record. It is read in
// passes, each opening the file anew: the header for the names it gives (when
// they pick the columns), the count, then the records. Records are numbered by
// their first line, counted from after the header, in the per-line messages and
// in causes alike; nobody else opens the file or counts its lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_field_splitter.h"
#include "csv_line_reader.h"

namespace tabload {

/// One record as the run gets it.
struct CsvRecord {
    std::int64_t number = 0;  ///< its first line, counted from 1 after the header
    std::string_view raw;     ///< its bytes as read, inner line breaks kept; valid until the next Next
};

/// Not thread-safe. Every failure is an EInOutError naming the path. A record
/// still open after CsvLineReader::kMaxRecordLines lines fails the count or the
/// read naming its first line ("行: 2: ..."); a file that is not as it was when
/// it was counted fails the read.
class CsvRecordSource {
public:
    /// `header`: the first record is the header line, not imported. The delimiter
    /// and the stepping split the fields and decide where a quoted field, and so
    /// a record over several lines, can start. The buffer size only tunes the
    /// read-ahead.
    CsvRecordSource(std::string path, bool header, char delimiter = kDefaultDelimiter,
                    CharacterStepping stepping = {},
                    std::size_t bufferSize = CsvLineReader::kDefaultBufferSize);

    /// The names of the header line, split as a record's fields are, read in a
    /// pass of their own before the count; none when the file has no line. The
    /// count then fails unless the header still reads the same. Failures are the
    /// reader's own, unnumbered: nothing has begun.
    std::optional<std::vector<std::string>> ReadHeaderNames();

    /// The count pass: takes the file's stamp, then counts the records after the
    /// header. Returns their number, also kept as Records().
    std::int64_t Count();
    std::int64_t Records() const noexcept { return records_; }

    /// Opens the reading pass and reads the header line, given back (valid until
    /// the first Next) when the file has one by `header`.
    std::optional<std::string_view> StartReading();
    std::int64_t RecordsRead() const noexcept { return read_; }
    std::int64_t RecordsLeft() const noexcept { return records_ - read_; }
    /// The next of the counted records. Precondition: RecordsLeft() > 0.
    const CsvRecord& Next();
    /// The fields of the record Next gave, split, with empty ones added up to
    /// `atLeast`; valid until the next Next.
    const FieldList& Fields(std::size_t atLeast);
    /// Physical lines after the header taken by the records read, blank ones and
    /// every line of a record included.
    std::int64_t LinesTaken() const noexcept { return reader_.LinesTaken() - headerLines_; }
    /// Ends the reading pass: fails when lines follow the counted records or the
    /// file's stamp is not the one the count took (it was written to meanwhile).
    void Finish();
    /// Lets the file go (its shared lock too) and the last record's bytes; the
    /// run calls it however the reading pass ends.
    void Close() noexcept;

private:
    // Both passes read records alike, so a record too long fails either one
    // naming it as the per-line messages would.
    template <typename Read>
    auto Numbered(Read read) {
        try {
            return read();
        } catch (const ECsvRecordTooLong& e) {
            ThrowNumbered(e);
        }
    }
    [[noreturn]] void ThrowNumbered(const ECsvRecordTooLong& e) const;
    [[noreturn]] void ThrowChanged() const;

    std::string path_;
    bool header_;
    char delimiter_;
    CharacterStepping stepping_;
    CsvLineReader reader_;
    std::optional<std::string> namingHeader_;  // as ReadHeaderNames read it
    FileStamp stamp_;                          // taken before the count
    std::int64_t records_ = 0;
    std::int64_t read_ = 0;
    std::int64_t headerLines_ = 0;  // physical lines of the header record in this pass
    std::string bytes_;
    CsvRecord record_;
    FieldList fields_;
};

// Inline: on the reading path a record costs the reader's call alone.
inline const CsvRecord& CsvRecordSource::Next() {
    record_.number = LinesTaken() + 1;
    Numbered([&] { return reader_.ReadCountedRecord(bytes_); });
    ++read_;
    record_.raw = bytes_;
    return record_;
}

}  // namespace tabload
