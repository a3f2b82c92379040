// Records: the records of any file, read by the record source through a
// read-ahead of 1 to 64 bytes (picked by the first input byte, whose top bits
// pick the delimiter; the second byte picks the character set, its top bit
// whether the first record is a header), equal a byte-by-byte model of the line
// rules and the quoting (lines joined while a quoted field is open at a line's
// end), with their numbers counted from after the header and their fields
// split as the model splits them; the count pass agrees. Splitter: never reads
// past the line (each line is split from an exactly sized heap copy), agrees
// with the model of the quoting rules, and every field is part of the line
// once its quotes are doubled again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "character_stepping.h"
#include "csv_field_splitter.h"
#include "csv_record_source.h"
#include "fuzz_check.h"

namespace {

using tabload::CharacterStepping;
using tabload::CsvRecord;
using tabload::CsvRecordSource;
using tabload::FieldList;

// True for a byte that takes the next one with it, where the delimiter may be a
// second byte; null: the line is read byte by byte.
using LeadTest = bool (*)(unsigned char);

struct ModelCharset {
    const char* name;
    bool secondBytesReachPipe;
    LeadTest lead;
};

// The lead bytes as the encodings define them; in the other sets no second byte is '|'.
const ModelCharset kCharsets[] = {
    {"NONE", false, nullptr},
    {"UTF8", false, nullptr},
    {"SJIS_0208", true, [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }},
    {"GBK", true, [](unsigned char c) { return c >= 0x81 && c <= 0xFE; }},
    {"GB18030", true, [](unsigned char c) { return c >= 0x81 && c <= 0xFE; }},
    {"BIG_5", true, [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; }},
    {"KSC_5601", false, nullptr},
};

struct ModelLine {
    std::string bytes;
    bool crLf = false;  // ended by CR LF
};

std::vector<ModelLine> ModelLinesWithEnds(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    content = content.substr(0, content.find('\x1A'));
    std::vector<ModelLine> lines;
    std::string line;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\n') {
            lines.push_back({line, i > 0 && content[i - 1] == '\r'});
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    if (!content.empty() && content.back() != '\n') lines.push_back({line, false});
    return lines;
}

// Whether the line ends inside a quoted field, byte by byte (outside quotes a
// lead byte takes the next one). A NUL ends what the splitter reads, and so the record.
bool ModelOpenAtEnd(std::string_view line, bool open, char delimiter, LeadTest lead) {
    if (line.find('\0') != std::string_view::npos) return false;
    bool quoted = open;
    bool atFieldStart = !open;
    for (std::size_t p = 0; p < line.size(); ++p) {
        const char c = line[p];
        if (quoted) {
            if (c != '"') continue;
            if (p + 1 < line.size() && line[p + 1] == '"') {
                ++p;  // a doubled quote
                continue;
            }
            quoted = false;
            atFieldStart = true;  // a delimiter or the text of the next field follows
        } else if (atFieldStart && c == '"') {
            quoted = true;
        } else {
            atFieldStart = c == delimiter;
            if (lead && lead(static_cast<unsigned char>(c)) && p + 1 < line.size()) ++p;
        }
    }
    return quoted;
}

struct ModelRecord {
    std::string bytes;
    std::int64_t firstLine = 0;  // from 0 at the file's start
    std::int64_t lines = 1;
};

std::vector<ModelRecord> ModelRecords(const std::vector<ModelLine>& lines, char delimiter, LeadTest lead) {
    std::vector<ModelRecord> records;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::string record = lines[i].bytes;
        std::size_t j = i + 1;
        bool open = ModelOpenAtEnd(lines[i].bytes, false, delimiter, lead);
        while (open && j < lines.size()) {
            record += lines[j - 1].crLf ? "\r\n" : "\n";
            record += lines[j].bytes;
            open = ModelOpenAtEnd(lines[j].bytes, true, delimiter, lead);
            ++j;
        }
        if (open) {  // ran into the end: every line from i on is a record of its own
            for (; i < lines.size(); ++i) records.push_back({lines[i].bytes, static_cast<std::int64_t>(i), 1});
            break;
        }
        records.push_back({std::move(record), static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i)});
        i = j;
    }
    return records;
}

std::vector<std::string> ModelFields(std::string_view line, char delimiter, LeadTest lead) {
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> fields;
    std::size_t p = 0;
    while (p < line.size()) {
        std::string field;
        if (line[p] == '"') {
            ++p;
            while (p < line.size()) {
                if (line[p] == '"') {
                    if (p + 1 < line.size() && line[p + 1] == '"') {
                        field.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field.push_back(line[p++]);
            }
        } else {
            while (p < line.size() && line[p] != delimiter) {
                const bool takesNext = lead && lead(static_cast<unsigned char>(line[p])) && p + 1 < line.size();
                if (takesNext) field.push_back(line[p++]);
                field.push_back(line[p++]);
            }
        }
        fields.push_back(field);
        if (p < line.size() && line[p] == delimiter) {
            if (p + 1 == line.size()) fields.emplace_back();
            ++p;
        }
    }
    return fields;
}

std::string DoubleQuotes(std::string_view field) {
    std::string doubled;
    for (const char c : field) {
        doubled.push_back(c);
        if (c == '"') doubled.push_back('"');
    }
    return doubled;
}

void CheckSplit(std::string_view bytes, FieldList& fields, char delimiter, CharacterStepping stepping, LeadTest lead) {
    // An exactly sized heap copy: any read past the line is an ASan report.
    const std::unique_ptr<char[]> copy(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    const std::string_view line(copy.get(), bytes.size());
    tabload::SplitFields(line, fields, delimiter, stepping);

    const std::vector<std::string> expected = ModelFields(line, delimiter, lead);
    FUZZ_CHECK(fields.Count() == expected.size());
    const std::string_view content = line.substr(0, line.find('\0'));
    for (std::size_t i = 0; i < fields.Count(); ++i) {
        const std::string_view field = fields.Field(i);
        FUZZ_CHECK(field == expected[i]);
        FUZZ_CHECK(content.find(field) != std::string_view::npos ||
                   content.find(DoubleQuotes(field)) != std::string_view::npos);
    }
    tabload::PadFields(fields, fields.Count() + 2);
    FUZZ_CHECK(fields.Field(fields.Count() - 1).empty());
}

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/tabload_fuzz_reader_" + std::to_string(getpid()) + ".csv";
    }();
    return path;
}

void WriteScratch(std::string_view content) {
    const int fd = open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t bufferSize = 1 + data[0] % 64;
    const char delimiter = ",;|\t"[data[0] >> 6];
    const ModelCharset& charset = kCharsets[data[1] % std::size(kCharsets)];
    const CharacterStepping stepping = CharacterStepping::ForCharset(charset.name);
    const LeadTest lead = charset.secondBytesReachPipe && delimiter == '|' ? charset.lead : nullptr;
    const std::string_view content(reinterpret_cast<const char*>(data) + 2, size - 2);

    FieldList fields;
    CheckSplit(content, fields, delimiter, stepping, lead);  // the splitter takes any bytes, CR and LF included

    WriteScratch(content);
    const bool header = (data[1] & 0x80) != 0;
    const std::vector<ModelLine> lines = ModelLinesWithEnds(content);
    const std::vector<ModelRecord> expected = ModelRecords(lines, delimiter, lead);
    const std::size_t first = header && !expected.empty() ? 1 : 0;
    const std::int64_t headerLines = first ? expected[0].lines : 0;

    CsvRecordSource source(ScratchPath(), header, delimiter, stepping, bufferSize);
    FUZZ_CHECK(source.Count() == static_cast<std::int64_t>(expected.size() - first));
    const std::optional<std::string_view> headerRead = source.StartReading();
    FUZZ_CHECK(headerRead.has_value() == header);
    if (header) FUZZ_CHECK(*headerRead == (first ? std::string_view(expected[0].bytes) : std::string_view()));
    for (std::size_t i = first; i < expected.size(); ++i) {
        FUZZ_CHECK(source.RecordsLeft() > 0);
        const CsvRecord& record = source.Next();
        FUZZ_CHECK(record.raw == expected[i].bytes);
        FUZZ_CHECK(record.number == expected[i].firstLine - headerLines + 1);
        FUZZ_CHECK(source.LinesTaken() == expected[i].firstLine + expected[i].lines - headerLines);
        const std::vector<std::string> modelFields = ModelFields(record.raw, delimiter, lead);
        const FieldList& got = source.Fields(0);
        FUZZ_CHECK(got.Count() == modelFields.size());
        for (std::size_t f = 0; f < got.Count(); ++f) FUZZ_CHECK(got[f] == modelFields[f]);
        CheckSplit(record.raw, fields, delimiter, stepping, lead);
    }
    FUZZ_CHECK(source.RecordsLeft() == 0);
    FUZZ_CHECK(source.LinesTaken() == static_cast<std::int64_t>(lines.size()) - headerLines);
    source.Finish();  // the file is as it was counted: no error
    return 0;
}
