#include "csv_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors.h"
#include "temp_dir.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using test::TempDir;

std::vector<std::string> ReadAllLines(CsvLineReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (!reader.AtEnd()) {
        reader.ReadLine(line);
        lines.push_back(line);
    }
    return lines;
}

// An open descriptor on a file holding an exclusive flock, as a cooperating
// writer would.
class WriterLock {
public:
    explicit WriterLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~WriterLock() { ::close(fd_); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_;
};

// True when a cooperating writer could take its exclusive lock right now.
bool WriterCouldLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

struct LinesCase {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const LinesCase& row, std::ostream* out) { *out << row.name; }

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

class ReaderLines : public ::testing::TestWithParam<std::tuple<LinesCase, std::size_t>> {
protected:
    TempDir dir_;
};

TEST_P(ReaderLines, ReadsLinesCountsThemAndGivesEmptyLinesPastTheEnd) {
    const auto& [row, bufferSize] = GetParam();
    const std::string path = dir_.Write("in.csv", row.content);

    CsvLineReader reader(path, bufferSize);
    EXPECT_EQ(ReadAllLines(reader), row.lines);

    std::string line = "stale";
    reader.ReadLine(line);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(reader.AtEnd());

    CsvLineReader counter(path, bufferSize);
    EXPECT_EQ(counter.CountRemainingLines(), static_cast<std::int64_t>(row.lines.size()));
}

// Tiny buffers put every line end, CR and 0x1A on a buffer boundary somewhere.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReaderLines,
    ::testing::Combine(::testing::ValuesIn(kLinesCases),
                       ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3},
                                         CsvLineReader::kDefaultBufferSize)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param));
    });

struct RecordsCase {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, std::int64_t>> records;  // bytes, physical lines taken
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

class ReaderRecords : public ::testing::TestWithParam<std::tuple<RecordsCase, std::size_t>> {
protected:
    TempDir dir_;
};

// Every record to the end, each with the number of lines it took.
std::vector<std::pair<std::string, std::int64_t>> AllRecords(CsvLineReader& reader) {
    std::vector<std::pair<std::string, std::int64_t>> records;
    std::string record;
    while (!reader.AtEnd()) {
        const std::int64_t lines = reader.ReadRecord(record);
        records.emplace_back(record, lines);
    }
    return records;
}

TEST_P(ReaderRecords, ReadsAndCountsRecordsAlike) {
    const auto& [row, bufferSize] = GetParam();
    const std::string path = dir_.Write("in.csv", row.content);

    CsvLineReader reader(path, bufferSize);
    EXPECT_EQ(AllRecords(reader), row.records);
    std::string record;
    EXPECT_EQ(reader.ReadRecord(record), 0);
    EXPECT_EQ(record, "");

    CsvLineReader counter(path, bufferSize);
    EXPECT_EQ(counter.CountRemainingRecords(), static_cast<std::int64_t>(row.records.size()));
    EXPECT_TRUE(counter.AtEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Quotes, ReaderRecords,
    ::testing::Combine(::testing::ValuesIn(kRecordsCases),
                       ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3},
                                         CsvLineReader::kDefaultBufferSize)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param));
    });

// Whether a quoted field is open at a line's end depends on where fields start,
// so on the delimiter.
TEST(ReaderRecords, FieldsStartAtTheDelimiterInForce) {
    TempDir dir;
    const std::string content = "a;\"b\nc\";d\nx,\"y;z\nw\"\n";
    const std::string path = dir.Write("in.csv", content);
    struct Expected {
        char delimiter;
        std::vector<std::pair<std::string, std::int64_t>> records;
    };
    const Expected cases[] = {
        {',', {{"a;\"b", 1}, {"c\";d", 1}, {"x,\"y;z\nw\"", 2}}},
        {';', {{"a;\"b\nc\";d", 2}, {"x,\"y;z", 1}, {"w\"", 1}}},
        {'\t', {{"a;\"b", 1}, {"c\";d", 1}, {"x,\"y;z", 1}, {"w\"", 1}}},
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(expected.delimiter);
        CsvLineReader reader(path, 3);
        reader.SetDelimiter(expected.delimiter);
        EXPECT_EQ(AllRecords(reader), expected.records);
        CsvLineReader counter(path);
        counter.SetDelimiter(expected.delimiter);
        EXPECT_EQ(counter.CountRemainingRecords(), static_cast<std::int64_t>(expected.records.size()));
    }
    const std::string tabbed = dir.Write("tab.csv", "1\t\"a\tb\n c\"\t2\n3\t\"\"\"\n");
    CsvLineReader reader(tabbed);
    reader.SetDelimiter('\t');
    std::string record;
    EXPECT_EQ(reader.ReadRecord(record), 2);
    EXPECT_EQ(record, "1\t\"a\tb\n c\"\t2");
    EXPECT_EQ(reader.ReadRecord(record), 1);
    EXPECT_EQ(record, "3\t\"\"\"");
}

struct CharacterRecordsCase {
    const char* name;
    const char* charset;
    std::string content;
    std::vector<std::pair<std::string, std::int64_t>> records;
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

class ReaderRecordsByCharacter : public ::testing::TestWithParam<std::tuple<CharacterRecordsCase, std::size_t>> {
protected:
    TempDir dir_;
};

// A quoted field starts only where a character starts, so a '|' inside a character opens none.
TEST_P(ReaderRecordsByCharacter, FieldsStartAtCharacters) {
    const auto& [row, bufferSize] = GetParam();
    const std::string path = dir_.Write("in.csv", row.content);
    const CharacterStepping stepping = CharacterStepping::ForCharset(row.charset);

    CsvLineReader reader(path, bufferSize);
    reader.SetDelimiter('|');
    reader.SetCharacterStepping(stepping);
    EXPECT_EQ(AllRecords(reader), row.records);

    CsvLineReader counter(path, bufferSize);
    counter.SetDelimiter('|');
    counter.SetCharacterStepping(stepping);
    EXPECT_EQ(counter.CountRemainingRecords(), static_cast<std::int64_t>(row.records.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, ReaderRecordsByCharacter,
    ::testing::Combine(::testing::ValuesIn(kCharacterRecordsCases),
                       ::testing::Values(std::size_t{1}, std::size_t{3}, CsvLineReader::kDefaultBufferSize)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_buffer" + std::to_string(std::get<1>(info.param));
    });

TEST(ReaderRecords, FieldOpenOverMoreLinesThanARecordMaySpanFailsNamingItsFirstLine) {
    TempDir dir;
    std::string content = "1,a\n2,\"stray\n";
    for (std::int64_t i = 0; i < CsvLineReader::kMaxRecordLines + 5; ++i) content += "3,x\n";
    const std::string path = dir.Write("in.csv", content);
    for (const bool counting : {true, false}) {
        SCOPED_TRACE(counting);
        CsvLineReader reader(path);
        std::string record;
        try {
            if (counting) {
                reader.CountRemainingRecords();
            } else {
                reader.ReadRecord(record);
                reader.ReadRecord(record);
            }
            FAIL() << "the stray quote took the rest of the file";
        } catch (const ECsvRecordTooLong& error) {
            EXPECT_EQ(error.FirstLine(), 1);
            EXPECT_NE(std::string(error.what()).find("line 2 of the file"), std::string::npos) << error.what();
        }
    }
    // Just within the bound, the file's end still reads the lines one by one.
    content.resize(content.size() - 6 * 4);
    const std::string within = dir.Write("within.csv", content);
    EXPECT_EQ(CsvLineReader::CountRecords(within), CsvLineReader::kMaxRecordLines + 1);
}

TEST(ReaderLongLines, LinesLongerThanTheBufferAreReadWhole) {
    TempDir dir;
    std::string first(CsvLineReader::kDefaultBufferSize - 1, 'a');  // its CR ends the first buffer
    for (std::size_t i = 0; i < first.size(); i += 997) first[i] = static_cast<char>('0' + i % 10);
    const std::string second(600'000, 'b');
    const std::string path = dir.Write("long.csv", first + "\r\n" + second);

    CsvLineReader reader(path);
    EXPECT_EQ(ReadAllLines(reader), (std::vector<std::string>{first, second}));
    EXPECT_EQ(CsvLineReader::CountLines(path), 2);
}

TEST(ReaderLongLines, CountAndReadsMixAfterHeaderLine) {
    TempDir dir;
    const std::string path = dir.Write("h.csv", "id,name\r\n1,a\r\n2,b\r\n");
    CsvLineReader reader(path, 4);
    std::string header;
    reader.ReadLine(header);
    EXPECT_EQ(header, "id,name");
    EXPECT_EQ(reader.CountRemainingLines(), 2);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(ReaderMove, MovedReaderGoesOnWhereTheOtherStopped) {
    TempDir dir;
    const std::string path = dir.Write("m.csv", "one\ntwo\nthree\n");
    CsvLineReader first(path, 2);
    std::string line;
    first.ReadLine(line);

    CsvLineReader second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    second.ReadLine(line);
    EXPECT_EQ(line, "two");

    CsvLineReader third;
    third = std::move(second);
    EXPECT_EQ(ReadAllLines(third), std::vector<std::string>{"three"});
}

struct OpenFailureCase {
    const char* name;
    // Prepares the situation and returns the path to open; what it returns in
    // `held` stays alive while the open is tried.
    std::function<std::string(const TempDir&, std::unique_ptr<WriterLock>& held)> prepare;
    const char* reason;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

const OpenFailureCase kOpenFailures[] = {
    {"missing_file", [](const TempDir& dir, auto&) { return (dir.Path() / "missing.csv").string(); },
     "No such file or directory"},
    {"a_folder", [](const TempDir& dir, auto&) { return dir.Path().string(); }, "Is a directory"},
    {"path_of_path_max_bytes",
     [](const TempDir& dir, auto&) {
         std::string path = dir.Path().string() + "/";
         path.resize(PATH_MAX, 'x');
         return path;
     },
     "File name too long"},
    {"path_with_nul_byte", [](const TempDir& dir, auto&) { return dir.Write("a", "x\n") + "\0b"s; },
     "Invalid argument"},
    {"held_by_cooperating_writer",
     [](const TempDir& dir, auto& held) {
         const std::string path = dir.Write("busy.csv", "a\n");
         held = std::make_unique<WriterLock>(path);
         return path;
     },
     "another program holds it open for writing"},
    {"a_fifo",
     [](const TempDir& dir, auto&) {
         const std::string path = (dir.Path() / "pipe.csv").string();
         if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return path;
     },
     "not a regular file"},
    {"a_device", [](const TempDir&, auto&) { return "/dev/null"s; }, "not a regular file"},
    {"no_access",
     [](const TempDir& dir, auto&) {
         const std::string path = dir.Write("secret.csv", "a\n");
         std::filesystem::permissions(path, std::filesystem::perms::none);
         return path;
     },
     "Permission denied"},
};

class ReaderOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(ReaderOpenFailure, RaisesFileErrorNamingPathAndReason) {
    const OpenFailureCase& row = GetParam();
    if (std::string_view(row.name) == "no_access" && ::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    TempDir dir;
    std::unique_ptr<WriterLock> held;
    const std::string path = row.prepare(dir, held);

    CsvLineReader reader;
    try {
        reader.Open(path);
        FAIL() << "opened " << path;
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
        const std::string shownPath = path.substr(0, std::min<std::size_t>(100, path.find('\0')));
        EXPECT_NE(message.find(shownPath), std::string::npos) << message;
        EXPECT_EQ(error.kind(), "EInOutError");
    }
    EXPECT_FALSE(reader.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderOpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderLock, SharedLockKeepsWritersOutUntilClosedButLetsReadersIn) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "a\n");
    {
        CsvLineReader reader(path);
        EXPECT_FALSE(WriterCouldLock(path));
        CsvLineReader secondReader(path);
        EXPECT_TRUE(secondReader.IsOpen());
        reader.Close();
        EXPECT_FALSE(WriterCouldLock(path));  // the second reader still holds it
    }
    EXPECT_TRUE(WriterCouldLock(path));
}

TEST(ReaderShrink, FileEndingBeforeTheCountedLinesIsAReadError) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "one\ntwo\nthree\n");
    CsvLineReader reader(path);
    const std::int64_t counted = reader.CountRemainingLines();
    reader.Open(path);
    std::filesystem::resize_file(path, 4);  // another program truncates it to "one\n"
    std::string line;
    reader.ReadCountedLine(line);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(counted, 3);
    try {
        reader.ReadCountedLine(line);
        FAIL() << "read past the end as a blank line";
    } catch (const EInOutError& error) {
        EXPECT_NE(std::string(error.what()).find("changed during the import"), std::string::npos) << error.what();
    }
}

TEST(ReaderReadError, ReadFailureRaisesFileError) {
    // Reading this process's memory at offset 0 fails with EIO: a real read error.
    const std::string path = "/proc/self/mem";
    CsvLineReader reader;
    try {
        reader.Open(path);
    } catch (const EInOutError& error) {
        GTEST_SKIP() << error.what();
    }
    try {
        reader.AtEnd();
        FAIL() << "no read error";
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Cannot read file \"/proc/self/mem\""), std::string::npos) << message;
        EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace tabload
