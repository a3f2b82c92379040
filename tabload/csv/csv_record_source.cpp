#include "csv_record_source.h"

#include <utility>

#include "errors.h"

namespace tabload {

namespace {

// A pass that ends, however it ends, with the file let go.
struct ClosingPass {
    CsvLineReader& reader;
    ~ClosingPass() { reader.Close(); }
};

}  // namespace

CsvRecordSource::CsvRecordSource(std::string path, bool header, char delimiter, CharacterStepping stepping,
                                 std::size_t bufferSize)
    : path_(std::move(path)), header_(header), delimiter_(delimiter), stepping_(stepping), reader_(bufferSize) {
    reader_.SetDelimiter(delimiter_);
    reader_.SetCharacterStepping(stepping_);
}

void CsvRecordSource::ThrowNumbered(const ECsvRecordTooLong& e) const {
    throw EInOutError("行: " + std::to_string(e.FirstLine() - headerLines_ + 1) + ": " + e.what());
}

void CsvRecordSource::ThrowChanged() const {
    throw EInOutError("Cannot read file \"" + path_ +
                      "\": it changed during the import (it is not as it was when its lines were counted)");
}

std::optional<std::vector<std::string>> CsvRecordSource::ReadHeaderNames() {
    reader_.Open(path_);
    const ClosingPass closing{reader_};
    std::string header;
    if (reader_.ReadRecord(header) == 0) return std::nullopt;
    FieldList fields;
    SplitFields(header, fields, delimiter_, stepping_);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fields.Count(); ++i) names.emplace_back(fields[i]);
    namingHeader_ = std::move(header);
    return names;
}

std::int64_t CsvRecordSource::Count() {
    // Taken before the count: any change after it shows at the end of the reading pass.
    stamp_ = FileStampOf(path_);
    reader_.Open(path_);
    const ClosingPass closing{reader_};
    headerLines_ = 0;
    records_ = Numbered([&] {
        std::string header;
        if (header_) headerLines_ = reader_.ReadRecord(header);
        // The names were read before the stamp was taken.
        if (namingHeader_ && header != *namingHeader_) ThrowChanged();
        return reader_.CountRemainingRecords();
    });
    return records_;
}

std::optional<std::string_view> CsvRecordSource::StartReading() {
    reader_.Open(path_);
    read_ = 0;
    headerLines_ = 0;
    if (!header_) return std::nullopt;
    headerLines_ = reader_.ReadRecord(bytes_);
    return bytes_;
}

const FieldList& CsvRecordSource::Fields(std::size_t atLeast) {
    SplitFields(bytes_, fields_, delimiter_, stepping_);
    PadFields(fields_, atLeast);
    return fields_;
}

void CsvRecordSource::Finish() {
    // Lines added after the count would be left out without a word.
    if (!reader_.AtEnd() || reader_.Stamp() != stamp_) ThrowChanged();
    Close();
}

void CsvRecordSource::Close() noexcept {
    reader_.Close();
    // A record may be as large as the file: not to be held through the commit.
    // (Assigning empty ones would keep their room.)
    record_ = {};
    std::string().swap(bytes_);
    FieldList none;
    std::swap(fields_, none);
}

}  // namespace tabload
