// The records the import gets: counted, then read with their numbers, bytes and
// lines, from real files read through tiny and ordinary buffers.
#include "csv_record_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors.h"
#include "other_writer.h"
#include "temp_dir.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using test::TempDir;
using test::WriterCouldOpen;

// A record as read: its bytes and the physical lines it took.
using Taken = std::vector<std::pair<std::string, std::int64_t>>;

// Counts, then reads every counted record and ends the pass. Each record's
// number must be the line after the lines the records before it took.
Taken CountAndReadAll(CsvRecordSource& source) {
    const std::int64_t counted = source.Count();
    Taken records;
    source.StartReading();
    std::int64_t number = 1;
    while (source.RecordsLeft() > 0) {
        const std::int64_t before = source.LinesTaken();
        const CsvRecord& record = source.Next();
        EXPECT_EQ(record.number, number) << record.raw;
        records.emplace_back(std::string(record.raw), source.LinesTaken() - before);
        number += records.back().second;
    }
    EXPECT_EQ(static_cast<std::int64_t>(records.size()), counted);
    source.Finish();
    return records;
}

std::vector<std::string> Raws(const Taken& records) {
    std::vector<std::string> raws;
    for (const auto& [raw, lines] : records) raws.push_back(raw);
    return raws;
}

// Fails the test unless `run` throws an EInOutError whose text holds each of `texts`.
template <typename Run>
void ExpectFileError(Run run, const std::vector<std::string>& texts) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        for (const std::string& text : texts) EXPECT_NE(message.find(text), std::string::npos) << message;
    }
}

const std::size_t kBufferSizes[] = {1, 2, 3, CsvLineReader::kDefaultBufferSize};

struct LinesCase {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const LinesCase& row, std::ostream* out) { *out << row.name; }

// Files without a quoted field: every line is a record of its own.
const LinesCase kLinesCases[] = {
    {"empty_file", "", {}},
    {"lf_line_ends", "a\nb\n", {"a", "b"}},
    {"crlf_line_ends_no_extra_line", "a,1\r\nb,2\r\n", {"a,1", "b,2"}},
    {"last_line_without_line_end", "a\nb", {"a", "b"}},
    {"cr_only_file_is_one_line", "a\rb\rc\r", {"abc"}},
    {"lone_cr_inside_line_joins_parts", "ab\rcd\r\nef", {"abcd", "ef"}},
    {"cr_cr_lf_drops_both", "a\r\r\nb", {"a", "b"}},
    {"empty_lines_are_lines", "\n\r\n\nx", {"", "", "", "x"}},
    {"lone_cr_after_last_lf_is_a_line", "a\n\r", {"a", ""}},
    {"eof_marker_ends_line_and_file", "ab\x1A" "cd\nef\n", {"ab"}},
    {"eof_marker_first_byte", "\x1A" "abc\n", {}},
    {"eof_marker_after_line_end", "a\n\x1A" "b\n", {"a"}},
    {"nul_bytes_are_kept", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
    {"utf8_signature_at_the_start_is_skipped", "\xEF\xBB\xBFid,name\n1,x", {"id,name", "1,x"}},
    {"utf8_signature_alone_is_an_empty_file", "\xEF\xBB\xBF", {}},
    {"utf8_signature_before_a_quote", "\xEF\xBB\xBF\"a\",b\n", {"\"a\",b"}},
    {"utf8_signature_elsewhere_is_kept", "a\n\xEF\xBB\xBF\n", {"a", "\xEF\xBB\xBF"}},
    {"two_signature_bytes_are_kept", "\xEF\xBB,x", {"\xEF\xBB,x"}},
    {"shift_jis_bytes_unchanged", "\x82\xA0,\x81\x40\r\n", {"\x82\xA0,\x81\x40"}},
};

class SourceLines : public ::testing::TestWithParam<std::tuple<LinesCase, std::size_t>> {
protected:
    TempDir dir_;
};

TEST_P(SourceLines, EachLineIsARecordNumberedByItsPlace) {
    const auto& [row, bufferSize] = GetParam();
    CsvRecordSource source(dir_.Write("in.csv", row.content), /*header=*/false, ',', {}, bufferSize);
    Taken expected;
    for (const std::string& line : row.lines) expected.emplace_back(line, 1);
    EXPECT_EQ(CountAndReadAll(source), expected);
}

// Tiny buffers put every line end, CR and 0x1A on a buffer boundary somewhere.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, SourceLines, ::testing::Combine(::testing::ValuesIn(kLinesCases), ::testing::ValuesIn(kBufferSizes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param));
    });

struct RecordsCase {
    const char* name;
    std::string content;
    Taken records;  // bytes, physical lines taken
};

void PrintTo(const RecordsCase& row, std::ostream* out) { *out << row.name; }

const RecordsCase kRecordsCases[] = {
    {"lines_without_quotes", "a,b\r\n\nc", {{"a,b", 1}, {"", 1}, {"c", 1}}},
    {"lf_in_quoted_field", "1,\"a\nb\",x\n2,c\n", {{"1,\"a\nb\",x", 2}, {"2,c", 1}}},
    {"crlf_in_quoted_field_kept", "1,\"a\r\nb\"\r\n2\r\n", {{"1,\"a\r\nb\"", 2}, {"2", 1}}},
    {"cr_cr_lf_in_field_keeps_one_crlf", "\"a\r\r\nb\"\n", {{"\"a\r\nb\"", 2}}},
    {"lone_cr_still_dropped", "\"a\rb\nc\"\n", {{"\"ab\nc\"", 2}}},
    {"empty_lines_inside_a_field", "\"a\n\n\nb\",c\nd", {{"\"a\n\n\nb\",c", 4}, {"d", 1}}},
    {"doubled_quote_at_line_end_stays_open", "\"a\"\"\nb\"\n", {{"\"a\"\"\nb\"", 2}}},
    {"quote_inside_unquoted_field_is_content", "ab\"c\nd\n", {{"ab\"c", 1}, {"d", 1}}},
    {"text_after_closing_quote_is_a_field", "\"a\"b\"c\nd\n", {{"\"a\"b\"c", 1}, {"d", 1}}},
    {"field_reopened_after_delimiter", "\"a\nb\",\"c\nd\"\n", {{"\"a\nb\",\"c\nd\"", 3}}},
    {"nul_ends_the_record_at_its_line", "\"a\0\nb\"\n"s, {{"\"a\0"s, 1}, {"b\"", 1}}},
    {"open_at_end_of_file_read_line_by_line", "1,\"a\n2,b\n3,c\"\"\n4",
     {{"1,\"a", 1}, {"2,b", 1}, {"3,c\"\"", 1}, {"4", 1}}},
    {"stray_quote_on_the_last_line", "1,a\n2,\"b\n", {{"1,a", 1}, {"2,\"b", 1}}},
    {"stray_quote_mid_file_pairs_with_the_next", "1,\"a\n2,b\n3,c\"\n4,d\n",
     {{"1,\"a\n2,b\n3,c\"", 3}, {"4,d", 1}}},
    {"eof_marker_ends_an_open_field", "\"a\nb\x1A\"\n", {{"\"a", 1}, {"b", 1}}},
    {"signature_then_multi_line_field", "\xEF\xBB\xBF\"a\nb\"\n", {{"\"a\nb\"", 2}}},
};

class SourceRecords : public ::testing::TestWithParam<std::tuple<RecordsCase, std::size_t, bool>> {
protected:
    TempDir dir_;
};

// With a header the first record is the header, whatever lines it takes, and
// the numbers start again after it.
TEST_P(SourceRecords, CountsAndReadsRecordsAlikeNumberedFromAfterTheHeader) {
    const auto& [row, bufferSize, header] = GetParam();
    CsvRecordSource source(dir_.Write("in.csv", row.content), header, ',', {}, bufferSize);
    const Taken records = CountAndReadAll(source);
    const std::size_t skipped = header && !row.records.empty() ? 1 : 0;
    EXPECT_EQ(records, Taken(row.records.begin() + static_cast<std::ptrdiff_t>(skipped), row.records.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Quotes, SourceRecords,
    ::testing::Combine(::testing::ValuesIn(kRecordsCases), ::testing::ValuesIn(kBufferSizes), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param)) +
               (std::get<2>(info.param) ? "_header" : "");
    });

// Whether a quoted field is open at a line's end depends on where fields start,
// so on the delimiter; the fields are split by it too.
TEST(SourceRecords, FieldsStartAtTheDelimiterInForce) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "a;\"b\nc\";d\nx,\"y;z\nw\"\n");
    const struct {
        char delimiter;
        Taken records;
    } cases[] = {
        {',', {{"a;\"b", 1}, {"c\";d", 1}, {"x,\"y;z\nw\"", 2}}},
        {';', {{"a;\"b\nc\";d", 2}, {"x,\"y;z", 1}, {"w\"", 1}}},
        {'\t', {{"a;\"b", 1}, {"c\";d", 1}, {"x,\"y;z", 1}, {"w\"", 1}}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.delimiter);
        CsvRecordSource source(path, false, expected.delimiter, {}, 3);
        EXPECT_EQ(CountAndReadAll(source), expected.records);
    }
    CsvRecordSource tabbed(dir.Write("tab.csv", "1\t\"a\tb\n c\"\t2\n3\t\"\"\"\n"), false, '\t');
    ASSERT_EQ(tabbed.Count(), 2);
    tabbed.StartReading();
    EXPECT_EQ(tabbed.Next().raw, "1\t\"a\tb\n c\"\t2");
    const FieldList& fields = tabbed.Fields(5);
    ASSERT_EQ(fields.Count(), 5u);
    EXPECT_EQ(std::vector<std::string_view>({fields[0], fields[1], fields[2], fields[3], fields[4]}),
              std::vector<std::string_view>({"1", "a\tb\n c", "2", "", ""}));
    const CsvRecord& second = tabbed.Next();
    EXPECT_EQ(second.raw, "3\t\"\"\"");
    EXPECT_EQ(second.number, 3);
}

struct CharacterRecordsCase {
    const char* name;
    const char* charset;
    std::string content;
    Taken records;
};

void PrintTo(const CharacterRecordsCase& row, std::ostream* out) { *out << row.name; }

// Split at '|'. Shift_JIS ポ 83 7C, 竹 92 7C; GBK 億 83 7C; BIG5 四 A5 7C (as iconv writes them).
const CharacterRecordsCase kCharacterRecordsCases[] = {
    {"sjis_quote_after_a_character_ending_in_the_delimiter_byte", "SJIS_0208", "1|\x83\x7C\"x\n2|y\"\n3\n",
     {{"1|\x83\x7C\"x", 1}, {"2|y\"", 1}, {"3", 1}}},
    {"cp943c_quoted_field_after_such_a_character", "CP943C", "\x92\x7C\"|\"a\nb\"\n",
     {{"\x92\x7C\"|\"a\nb\"", 2}}},
    {"gbk_quote_after_such_a_character", "GBK", "\x83\x7C\"x\n2|y\"\n", {{"\x83\x7C\"x", 1}, {"2|y\"", 1}}},
    {"big5_quote_after_such_a_character", "BIG_5", "\xA5\x7C\"x\n2|y\"\n", {{"\xA5\x7C\"x", 1}, {"2|y\"", 1}}},
    {"lone_lead_bytes_at_line_ends", "SJIS_0208", "a|\x83\n\"b\nc\"|\x83\nd\n",
     {{"a|\x83", 1}, {"\"b\nc\"|\x83", 2}, {"d", 1}}},
    {"utf8_steps_by_bytes", "UTF8", "1|\x83\x7C\"x\n2|y\"\n3\n", {{"1|\x83\x7C\"x\n2|y\"", 2}, {"3", 1}}},
    {"none_steps_by_bytes", "NONE", "\x92\x7C\"|\"a\nb\"\n", {{"\x92\x7C\"|\"a", 1}, {"b\"", 1}}},
};

class SourceRecordsByCharacter : public ::testing::TestWithParam<std::tuple<CharacterRecordsCase, std::size_t>> {
protected:
    TempDir dir_;
};

// A quoted field starts only where a character starts, so a '|' inside a character opens none.
TEST_P(SourceRecordsByCharacter, FieldsStartAtCharacters) {
    const auto& [row, bufferSize] = GetParam();
    CsvRecordSource source(dir_.Write("in.csv", row.content), false, '|', CharacterStepping::ForCharset(row.charset),
                           bufferSize);
    EXPECT_EQ(CountAndReadAll(source), row.records);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, SourceRecordsByCharacter,
    ::testing::Combine(::testing::ValuesIn(kCharacterRecordsCases),
                       ::testing::Values(std::size_t{1}, std::size_t{3}, CsvLineReader::kDefaultBufferSize)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param));
    });

std::string PlainLines(std::int64_t count) {
    std::string lines;
    for (std::int64_t i = 0; i < count; ++i) lines += "3,x\n";
    return lines;
}

// A stray quote on file line 2 opens a field that never closes.
std::string StrayQuoteFile(bool header, std::int64_t linesAfterIt) {
    return (header ? "ID,NOTE\n2,\"stray\n" : "1,a\n2,\"stray\n") + PlainLines(linesAfterIt);
}

// Counting or reading, the record is named by its number after the header and
// by its line of the file.
TEST(SourceRecords, FieldOpenOverMoreLinesThanARecordMaySpanFailsNamingItsFirstLine) {
    constexpr std::int64_t kTooMany = CsvLineReader::kMaxRecordLines + 5;
    constexpr std::int64_t kWithin = CsvLineReader::kMaxRecordLines - 1;
    TempDir dir;
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header);
        const std::string number = header ? "行: 1: " : "行: 2: ";
        CsvRecordSource counted(dir.Write("in.csv", StrayQuoteFile(header, kTooMany)), header);
        ExpectFileError([&] { counted.Count(); }, {number, "the quoted field opened on line 2 of the file"});

        // Just within the bound, the file's end still reads the lines one by one.
        const std::string path = dir.Write("within.csv", StrayQuoteFile(header, kWithin));
        CsvRecordSource read(path, header);
        EXPECT_EQ(read.Count(), CsvLineReader::kMaxRecordLines + (header ? 0 : 1));
        // Lines added after the count take the field past the bound while it is read.
        std::ofstream(path, std::ios::app) << PlainLines(kTooMany - kWithin);
        read.StartReading();
        ExpectFileError(
            [&] {
                while (read.RecordsLeft() > 0) read.Next();
            },
            {number, "the quoted field opened on line 2 of the file"});
        EXPECT_EQ(read.RecordsRead(), header ? 0 : 1);
    }
}

TEST(SourceLongLines, LinesLongerThanTheBufferAreReadWhole) {
    TempDir dir;
    std::string first(CsvLineReader::kDefaultBufferSize - 1, 'a');  // its CR ends the first buffer
    for (std::size_t i = 0; i < first.size(); i += 997) first[i] = static_cast<char>('0' + i % 10);
    const std::string second(600'000, 'b');
    CsvRecordSource source(dir.Write("long.csv", first + "\r\n" + second), false);
    EXPECT_EQ(Raws(CountAndReadAll(source)), (std::vector<std::string>{first, second}));
}

TEST(SourceHeader, HeaderIsReadInEachPassAndItsNamesSplitAsFields) {
    TempDir dir;
    const std::string path = dir.Write("h.csv", "id,\"na,me\"\r\n1,a\r\n2,b\r\n");
    CsvRecordSource source(path, true, ',', {}, 4);
    EXPECT_EQ(source.ReadHeaderNames(), (std::vector<std::string>{"id", "na,me"}));
    EXPECT_EQ(source.Count(), 2);
    EXPECT_EQ(source.StartReading(), std::optional<std::string_view>("id,\"na,me\""));
    EXPECT_EQ(source.Next().raw, "1,a");
    EXPECT_EQ(source.Next().number, 2);
    source.Finish();

    CsvRecordSource empty(dir.Write("empty.csv", ""), true);
    EXPECT_FALSE(empty.ReadHeaderNames().has_value());
    CsvRecordSource headless(path, false);
    EXPECT_FALSE(headless.StartReading().has_value());
}

// Each pass keeps writers out while it reads, and only then.
TEST(SourceLock, WritersAreKeptOutWhilePassesRead) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "ID\n1\n2\n");
    CsvRecordSource source(path, true);
    source.ReadHeaderNames();
    EXPECT_TRUE(WriterCouldOpen(path));
    source.Count();
    EXPECT_TRUE(WriterCouldOpen(path));
    source.StartReading();
    source.Next();
    EXPECT_FALSE(WriterCouldOpen(path));
    source.Close();
    EXPECT_TRUE(WriterCouldOpen(path));
    source.StartReading();
    while (source.RecordsLeft() > 0) source.Next();
    source.Finish();
    EXPECT_TRUE(WriterCouldOpen(path));
}

// What another program does to the file between its passes.
struct ChangeCase {
    const char* name;
    void (*change)(const std::string& path);
    const char* failsIn;  // "count", "read", "finish" or nullptr
};

void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }

const ChangeCase kChanges[] = {
    {"unchanged", [](const std::string&) {}, nullptr},
    {"header_changed_after_its_names_were_read",
     [](const std::string& path) { std::ofstream(path, std::ios::binary) << "ID,NAME,MORE\none\ntwo\nthree\n"; },
     "count"},
    {"lines_appended", [](const std::string& path) { std::ofstream(path, std::ios::app) << "four\n"; }, "finish"},
    {"truncated", [](const std::string& path) { std::filesystem::resize_file(path, 12); }, "read"},
    // Same bytes, same time of the last write: only which file it is tells.
    {"replaced_by_a_copy_of_the_same_time",
     [](const std::string& path) {
         const std::string copy = path + ".new";
         std::filesystem::copy_file(path, copy);
         std::filesystem::last_write_time(copy, std::filesystem::last_write_time(path));
         std::filesystem::rename(copy, path);
     },
     "finish"},
};

class SourceChanges : public ::testing::TestWithParam<ChangeCase> {};

// The names are read first, then the count takes the stamp; any change after
// either fails the run rather than import other lines than were counted.
TEST_P(SourceChanges, FileChangedBetweenThePassesFailsTheRun) {
    const ChangeCase& row = GetParam();
    TempDir dir;
    const std::string path = dir.Write("in.csv", "ID,NAME\none\ntwo\nthree\n");
    CsvRecordSource source(path, true);
    ASSERT_EQ(source.ReadHeaderNames(), (std::vector<std::string>{"ID", "NAME"}));
    const std::string_view failsIn = row.failsIn ? row.failsIn : "";
    if (failsIn == "count") {
        row.change(path);
        ExpectFileError([&] { source.Count(); }, {"changed during the import", path});
        return;
    }
    ASSERT_EQ(source.Count(), 3);
    row.change(path);
    source.StartReading();
    std::vector<std::string> read;
    auto readAll = [&] {
        while (source.RecordsLeft() > 0) read.emplace_back(source.Next().raw);
        source.Finish();
    };
    if (failsIn.empty()) {
        readAll();
        EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "three"}));
        return;
    }
    ExpectFileError(readAll, {"changed during the import"});
    // A shorter file fails at the first record it no longer has.
    EXPECT_EQ(read, (failsIn == "read" ? std::vector<std::string>{"one"}
                                       : std::vector<std::string>{"one", "two", "three"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceChanges, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload
