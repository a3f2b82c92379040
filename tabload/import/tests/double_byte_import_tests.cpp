// Files in a double-byte client character set, split at '|': a character whose
// second byte is 0x7C stays whole on its way into the table, embedded and
// through the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "import_run.h"
#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

namespace tabload::test {
namespace {

const char* const kSchema = R"(
create table CITIES (ID integer, NAME varchar(10) character set UTF8, CITY varchar(10) character set UTF8);
create table RAW_CITIES (ID integer, NAME varchar(20) character set NONE, CITY varchar(20) character set NONE);
create table POSTS (ID integer, "ポスト" varchar(10) character set UTF8, CITY varchar(10) character set UTF8);
)";

struct Listener : ImportProgress, ImportListener {
    std::vector<std::string> causes;
    void SetPositionImmediate(int) override {}
    void ProcessPendingEvents() override {}
    void LineRefused(std::int64_t, std::string_view, std::string_view, std::string_view cause) override {
        causes.emplace_back(cause);
    }
    void RunFailed(std::string_view cause) override { causes.emplace_back(cause); }
};

struct DoubleByteCase {
    const char* name;
    const char* charset;
    const char* table;
    std::string csv;
    bool matchHeader;
    std::vector<Row> rows;  // ID, NAME, CITY as UTF-8 (RAW_CITIES: the bytes as stored)
};

void PrintTo(const DoubleByteCase& row, std::ostream* out) { *out << row.name; }

// The file bytes as iconv writes them. Code page 932: ポ 83 7C, ス 83 58, ト 83 67,
// 東 93 8C, 京 8B 9E, 竹 92 7C, 掛 8A 7C, － 81 7C. GBK: 億 83 7C, 亅 81 7C, 中 D6 D0,
// 文 CE C4. BIG5: 四 A5 7C, 弋 A4 7C, 中 A4 A4, 文 A4 E5.
const DoubleByteCase kCases[] = {
    {"cp943c", "CP943C", "CITIES",
     "1|\x83\x7C\x83\x58\x83\x67|\x93\x8C\x8B\x9E\n2|\x92\x7C|\"\x8A\x7C\x81\x7C|\"\n", false,
     {{"1", "ポスト", "東京"}, {"2", "竹", "掛－|"}}},
    {"sjis_0208", "SJIS_0208", "CITIES", "1|\x83\x7C\x83\x58\x83\x67|\x93\x8C\x8B\x9E\n2|\x92\x7C|\x8A\x7C\n",
     false, {{"1", "ポスト", "東京"}, {"2", "竹", "掛"}}},
    {"cp943c_into_none_columns", "CP943C", "RAW_CITIES", "1|\x83\x7C\x83\x58\x83\x67|\x93\x8C\x8B\x9E\n", false,
     {{"1", "\x83\x7C\x83\x58\x83\x67", "\x93\x8C\x8B\x9E"}}},
    {"header_names_split_by_characters", "CP943C", "POSTS",
     "CITY|\x83\x7C\x83\x58\x83\x67|ID\n\x93\x8C\x8B\x9E|\x92\x7C|1\n", true, {{"1", "竹", "東京"}}},
    {"gbk", "GBK", "CITIES", "1|\x83\x7C\x81\x7C|\xD6\xD0\xCE\xC4\n", false, {{"1", "億亅", "中文"}}},
    {"big5", "BIG_5", "CITIES", "1|\xA5\x7C\xA4\x7C|\xA4\xA4\xA4\xE5\n", false, {{"1", "四弋", "中文"}}},
};

class DoubleByteImportTest : public testing::TestWithParam<std::tuple<DoubleByteCase, bool>> {
protected:
    TempFolder folder;
};

TEST_P(DoubleByteImportTest, CharactersEndingInTheDelimiterByteArriveWhole) {
    const auto& [row, viaServer] = GetParam();
    if (viaServer && !SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    const TestDatabase db = CreateDatabase(folder, "dbcs.fdb", 3, kSchema, viaServer);
    ScriptedDialogs dialogs;
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ImportSession session(dialogs);
    ASSERT_TRUE(session.ConnectDatabase({db.viaServer ? "127.0.0.1" : "", db.file.string(), row.charset}));
    const auto csv = folder.WriteFile("in.csv", row.csv);
    Listener listener;
    const RegionalSettings settings;
    ImportRun run(session, dialogs, listener, settings, &listener);
    ImportRequest request{row.table, csv.string(), row.matchHeader, true};
    request.delimiter = '|';
    request.matchHeader = row.matchHeader;
    const ImportResult result = run.Run(request);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(listener.causes, std::vector<std::string>{});
    session.DisconnectDatabase();
    const bool raw = std::string(row.table) == "RAW_CITIES";
    const std::string name = std::string(row.table) == "POSTS" ? "\"ポスト\"" : "NAME";
    EXPECT_EQ(QueryRows(db, "select ID, " + name + ", CITY from " + row.table + " order by ID", 3,
                        raw ? "NONE" : "UTF8"),
              row.rows);
}

INSTANTIATE_TEST_SUITE_P(Charsets, DoubleByteImportTest, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_server" : "_embedded");
                         });

}  // namespace
}  // namespace tabload::test
