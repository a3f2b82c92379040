#include "csv_line_reader.h"

#include <cstring>
#include <span>
#include <utility>

#include "errors.h"

namespace tabload {
namespace {

constexpr char kEndOfFileMarker = 0x1A;
constexpr char kQuote = '"';
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

void AppendWithoutCr(std::string& line, const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end) {
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<std::size_t>(end - data)));
        const char* stop = cr ? cr : end;
        line.append(data, static_cast<std::size_t>(stop - data));
        data = cr ? cr + 1 : end;
    }
}

const char* FindByte(const char* from, const char* end, char byte) noexcept {
    return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

}  // namespace

FileStamp CsvLineReader::Stamp() const { return file_.Stamp(); }

bool QuoteOpenAtLineEnd(std::string_view line, bool openAtStart, char delimiter, CharacterStepping stepping) noexcept {
    const char* p = line.data();
    const char* const end = p + line.size();
    if (!openAtStart && !FindByte(p, end, kQuote)) return false;  // the common line: no quote at all
    if (FindByte(p, end, '\0')) return false;  // the splitter stops at the NUL: the record ends here
    bool quoted = openAtStart;
    for (;;) {
        if (!quoted) {  // at a field's start
            if (p == end) return false;
            if (*p != kQuote) {
                const char* fieldEnd = stepping.FindDelimiter(p, end, delimiter);
                if (fieldEnd == end) return false;
                p = fieldEnd + 1;
                continue;
            }
            ++p;
        }
        for (;;) {  // inside a quoted field
            const char* quote = FindByte(p, end, kQuote);
            if (!quote) return true;
            if (quote + 1 < end && quote[1] == kQuote) {
                p = quote + 2;
                continue;
            }
            p = quote + 1;
            break;
        }
        quoted = false;
        // After the closing quote, anything but a delimiter starts the next field where it stands.
        if (p < end && *p == delimiter) ++p;
        else if (p == end) return false;
    }
}

CsvLineReader::CsvLineReader(std::size_t bufferSize)
    : buffer_(std::make_unique_for_overwrite<char[]>(bufferSize > 0 ? bufferSize : 1)),
      capacity_(bufferSize > 0 ? bufferSize : 1) {}

CsvLineReader::CsvLineReader(const std::string& path, std::size_t bufferSize) : CsvLineReader(bufferSize) {
    Open(path);
}

void CsvLineReader::Open(const std::string& path) {
    Close();
    CsvFile file = CsvFile::Open(path);
    // A UTF-8 byte-order mark (spreadsheets write one) is never data: skipped in
    // every pass, so the first field and the rejects file start after it.
    file.SkipPrefix(kByteOrderMark);

    if (!buffer_) {  // a moved-from reader gets its buffer back
        capacity_ = kDefaultBufferSize;
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    file_ = std::move(file);
    path_ = path;
}

void CsvLineReader::Close() noexcept {
    file_.Close();
    begin_ = end_ = 0;
    noMoreData_ = false;
    lastByteCr_ = lastEndCrLf_ = false;
    nextLine_ = 0;
    // A record as long as a file may have grown these: the next file starts
    // afresh. (Assigning an empty string would keep their room.)
    std::string().swap(replayBytes_);
    std::string().swap(scratch_);
    replayLines_.clear();
    replayNext_ = 0;
}

bool CsvLineReader::Fill() {
    begin_ = end_ = 0;
    if (noMoreData_ || !file_) return false;
    std::size_t count;
    try {
        count = file_.Read(std::span(buffer_.get(), capacity_));
    } catch (const EInOutError&) {
        noMoreData_ = true;
        throw;
    }
    if (count == 0) {
        noMoreData_ = true;
        return false;
    }
    end_ = count;
    ++fills_;
    // Nothing after the first 0x1A counts: cut the data there once, so the line
    // scans below only look for LF.
    if (const void* marker = std::memchr(buffer_.get(), kEndOfFileMarker, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(marker) - buffer_.get());
        noMoreData_ = true;
    }
    return end_ > 0;
}

bool CsvLineReader::AtEnd() {
    if (begin_ < end_ || replayNext_ < replayLines_.size()) return false;
    return !Fill();
}

bool CsvLineReader::TakeLine(std::string& into) {
    if (replayNext_ < replayLines_.size()) {
        const LineSpan& span = replayLines_[replayNext_++];
        into.append(replayBytes_, span.offset, span.length);
        lastEndCrLf_ = span.crLf;
        ++nextLine_;
        return true;
    }
    if (AtEnd()) return false;
    TakeFileLine(into);
    return true;
}

void CsvLineReader::TakeFileLine(std::string& into) {
    lastByteCr_ = lastEndCrLf_ = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) break;
        const char* data = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(data, '\n', available));
        const std::size_t length = lf ? static_cast<std::size_t>(lf - data) : available;
        // A CR is dropped wherever it stands: before LF it is part of the line
        // end, elsewhere it is removed from the line.
        AppendWithoutCr(into, data, length);
        if (lf) {
            lastEndCrLf_ = length > 0 ? data[length - 1] == '\r' : lastByteCr_;
            begin_ += length + 1;
            break;
        }
        lastByteCr_ = data[available - 1] == '\r';
        begin_ = end_;
    }
    ++nextLine_;
}

std::int64_t CsvLineReader::ReadRecord(std::string& record) {
    record.clear();
    if (replayNext_ < replayLines_.size()) {
        // Each of these lines started inside the field that ran into the end of the
        // file, and every one after it ended inside it: a field opened on one of
        // them would run into the end too. So each is a record of its own.
        TakeLine(record);
        return 1;
    }
    if (!replayLines_.empty()) {
        replayLines_.clear();
        replayNext_ = 0;
    }
    const std::int64_t firstLine = nextLine_;
    if (begin_ == end_ && !Fill()) return 0;
    // One look for a quote per buffer load, not per line: most files have none.
    if (quoteFill_ != fills_ || quoteAt_ < begin_) {
        const char* data = buffer_.get();
        const char* quote = FindByte(data + begin_, data + end_, kQuote);
        quoteAt_ = quote ? static_cast<std::size_t>(quote - data) : end_;
        quoteFill_ = fills_;
    }
    TakeFileLine(record);
    // The whole line lay before that quote. (A line that ran into the end of the
    // file is a record of its own whatever it holds.)
    const bool noQuote = quoteFill_ == fills_ && quoteAt_ >= begin_;
    if (noQuote || !QuoteOpenAtLineEnd(record, false, delimiter_, stepping_)) return 1;

    // A quoted field runs on: keep where each line stands, in case the file ends
    // before the field closes and the lines must be read again one by one.
    recordLines_.assign(1, {0, record.size(), lastEndCrLf_});
    for (;;) {
        const std::size_t lineBreakAt = record.size();
        record.append(lastEndCrLf_ ? "\r\n" : "\n");
        const std::size_t start = record.size();
        if (!TakeLine(record)) {
            // The file ended inside the field: the record is its first line, as
            // if no field ever spanned lines, and the lines after it are records again.
            record.resize(lineBreakAt);
            replayBytes_ = record;
            replayLines_.assign(recordLines_.begin() + 1, recordLines_.end());
            replayNext_ = 0;
            record.resize(recordLines_.front().length);
            nextLine_ = firstLine + 1;
            return 1;
        }
        if (static_cast<std::int64_t>(recordLines_.size()) >= kMaxRecordLines) {
            throw ECsvRecordTooLong("Cannot read file " + QuotedPath(path_) + ": the quoted field opened on line " +
                                        std::to_string(firstLine + 1) + " of the file is still open after " +
                                        std::to_string(kMaxRecordLines) +
                                        " lines (a double quote without its closing one?)",
                                    firstLine);
        }
        recordLines_.push_back({start, record.size() - start, lastEndCrLf_});
        if (!QuoteOpenAtLineEnd(std::string_view(record).substr(start), true, delimiter_, stepping_))
            return static_cast<std::int64_t>(recordLines_.size());
    }
}

std::int64_t CsvLineReader::ReadCountedRecord(std::string& record) {
    if (AtEnd())
        throw EInOutError("Cannot read file " + QuotedPath(path_) + ": it ended before the lines counted at the start; it was changed during the import");
    return ReadRecord(record);
}

std::int64_t CsvLineReader::CountRemainingRecords() {
    std::int64_t count = 0;
    for (;;) {
        if (replayNext_ >= replayLines_.size()) {
            if (begin_ == end_ && !Fill()) break;
            // Lines wholly before the next quote byte are records of one line
            // each: counted by their LF alone, as fast as plain lines.
            const char* const data = buffer_.get();
            const char* const quote = FindByte(data + begin_, data + end_, kQuote);
            const char* const stop = quote ? quote : data + end_;
            while (const char* lf = FindByte(data + begin_, stop, '\n')) {
                ++count;
                ++nextLine_;
                begin_ = static_cast<std::size_t>(lf - data) + 1;
            }
            if (begin_ == end_) continue;
        }
        // The line holding the quote, or the one that runs past the buffer.
        if (ReadRecord(scratch_) == 0) break;
        ++count;
    }
    return count;
}

}  // namespace tabload
