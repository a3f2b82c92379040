// Import runs against real tables in embedded databases.
#include <gtest/gtest.h>

#include <memory>

#include "errors.h"
#include "import_run.h"
#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

namespace tabload::test {
namespace {

const ShownMessage kCompleted{"完了しました。", "確認", MessageIcon::Information, MessageOwner::MainWindow};
const ShownMessage kFailed{"CSVファイルのインポートに失敗しました。", "エラー", MessageIcon::Error,
                           MessageOwner::MainWindow};

ShownMessage Refused(int line) {
    return {"行: " + std::to_string(line) + " で読み込みエラーが発生しました。", "エラー", MessageIcon::Error,
            MessageOwner::MainWindow};
}

// Records what the run hands to the progress window and to a listener.
struct RecordedProgress : ImportProgress, ImportListener {
    std::vector<int> positions;
    int eventRounds = 0;
    std::vector<std::pair<std::int64_t, std::string>> refused;
    std::vector<std::string> causes;
    std::string header;
    void SetPositionImmediate(int percent) override { positions.push_back(percent); }
    void ProcessPendingEvents() override { ++eventRounds; }
    void HeaderRead(std::string_view rawLine) override { header = rawLine; }
    void LineRefused(std::int64_t line, std::string_view raw, std::string_view, std::string_view cause) override {
        refused.emplace_back(line, std::string(raw));
        causes.emplace_back(cause);
    }
    void RunFailed(std::string_view cause) override { causes.emplace_back(cause); }
};

const char* const kSchema = R"(
create table ITEMS (ID integer not null primary key, NAME varchar(5), PRICE double precision);
create table "Mixed Case" (ID integer, NOTE varchar(20));
create table ALLKINDS (
  I integer, SI smallint, BI bigint, N numeric(18,4), DP double precision, VC varchar(10),
  CH char(2), D date, T time, TS timestamp, BT blob sub_type text, BO boolean);
create table WITH_ARRAY (A integer, ARR integer[2], B varchar(5));
create table WITH_COMPUTED (A integer, DOUBLED computed by (A * 2), B varchar(5));
create table "Mixed Columns" ("id" integer, "Note" varchar(5), LATER computed by ("id" + 1));
create table SJIS_TEXT (T varchar(20) character set SJIS_0208);
create table COMPUTED_QUOTED (ID integer, "Note" varchar(5), LATER computed by (ID + 1));
create table NOTES (ID integer not null primary key, NOTE varchar(40));
create table B (ID integer);
create table "B/**/" (ID integer);
create table "ITEMS;" (ID integer);
commit;
insert into B values (1);
)";

class ImportRunTest : public testing::Test {
protected:
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "import.fdb", 3, kSchema);
    ScriptedDialogs dialogs;
    std::unique_ptr<ImportSession> session = std::make_unique<ImportSession>(dialogs);
    RecordedProgress progress;
    RegionalSettings settings;  // ".", "/", "m/d/yy"

    void SetUp() override {
        dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
        ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));
    }

    ImportResult Import(const std::string& table, std::string_view csv, bool header = false, bool append = true) {
        const auto path = folder.WriteFile("data.csv", csv);
        ImportRun run(*session, dialogs, progress, settings, &progress);
        return run.Run({table, path.string(), header, append});
    }

    std::vector<Row> Rows(const std::string& sql) {
        session->DisconnectDatabase();
        return QueryRows(db, sql);
    }
};

TEST_F(ImportRunTest, RefusedLinesAreReportedByNumberAndTheRestIsCommitted) {
    const auto result = Import("ITEMS",
                               "1,a,1\n2,b,2\n3,c,3\n1,dup,4\n5,e,5\n6,f,6\n2,dup,7\n8,h,8\n9,i,9\n10,j,10\n");
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.refusedLines, 2);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{Refused(4), Refused(7), kCompleted}));
    ASSERT_EQ(progress.refused.size(), 2u);
    EXPECT_EQ(progress.refused[1], (std::pair<std::int64_t, std::string>{7, "2,dup,7"}));
    EXPECT_NE(progress.causes[0].find("PRIMARY"), std::string::npos) << progress.causes[0];
    EXPECT_EQ(Rows("select ID from ITEMS").size(), 8u);
}

TEST_F(ImportRunTest, HeaderIsNotCountedAndBlankLinesKeepTheirNumbers) {
    // File line 2 is blank, file line 3 is refused: it is data line 2.
    Import("ITEMS", "ID,NAME,PRICE\r\n \t\r\n1,toolong,1\r\n2,ok,2.5\r\n", /*header=*/true);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{Refused(2), kCompleted}));
    EXPECT_EQ(progress.header, "ID,NAME,PRICE");
    EXPECT_EQ(Rows("select ID, NAME, cast(PRICE as varchar(20)) from ITEMS"),
              (std::vector<Row>{{"2", "ok", "2.500000000000000"}}));
}

TEST_F(ImportRunTest, ProgressIsTheShareOfLinesHandledBeforeEachLine) {
    Import("ITEMS", "1,a,1\n2,b,2\n3,c,3\n");
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(progress.eventRounds, 4);
}

TEST_F(ImportRunTest, AStopIsHeardBeforeTheNextLineAndNeverAfterTheCommit) {
    // The progress window's user asks for the stop when the bar reaches `askAt`.
    struct StoppingProgress : RecordedProgress {
        StopRequest stop;
        int askAt = -1;
        void SetPositionImmediate(int percent) override {
            if (percent == askAt) stop.Ask("stopped by the user");
        }
    };
    const struct {
        int askAt;
        bool completed;
        std::vector<Row> rows;
    } rows[] = {{33, false, {{"100"}}}, {100, true, {{"1"}, {"2"}, {"3"}}}};
    for (const auto& row : rows) {
        RunScript(db, "delete from ITEMS; insert into ITEMS values (100, 'old', 1);");
        dialogs.messages.clear();
        StoppingProgress stopping;
        stopping.askAt = row.askAt;
        const auto path = folder.WriteFile("data.csv", "1,a,1\n2,b,2\n3,c,3\n");
        ImportRun run(*session, dialogs, stopping, settings, &stopping, &stopping.stop);
        const ImportResult result = run.Run({"ITEMS", path.string(), false, /*append=*/false});
        EXPECT_EQ(result.completed, row.completed) << row.askAt;
        EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{row.completed ? kCompleted : kFailed}) << row.askAt;
        if (!row.completed) {
            EXPECT_EQ(stopping.causes, std::vector<std::string>{"stopped by the user"});
        }
        EXPECT_EQ(Rows("select ID from ITEMS order by ID"), row.rows) << row.askAt;
        dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
        ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));
    }
}

TEST_F(ImportRunTest, FailureOnLineFiveRollsBackTheDeletionAndTheInsertedRows) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1); insert into ITEMS values (101, 'old', 2);");
    const auto result = Import("ITEMS", "1,a,1\n2,b,2\n3,c,3\n4,d,4\n5,e,not-a-number\n6,f,6\n",
                               /*header=*/false, /*append=*/false);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kFailed});
    // Rows() disconnects, which would commit a transaction left open.
    EXPECT_EQ(Rows("select ID from ITEMS order by ID"), (std::vector<Row>{{"100"}, {"101"}}));
}

TEST_F(ImportRunTest, ReplaceModeDeletesOldRows) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    Import("ITEMS", "1,new,1\n", /*header=*/false, /*append=*/false);
    EXPECT_EQ(Rows("select ID, NAME from ITEMS"), (std::vector<Row>{{"1", "new"}}));
}

struct EmptyFileCase {
    const char* name;
    const char* csv;
    bool header;
};

void PrintTo(const EmptyFileCase& c, std::ostream* os) { *os << c.name; }


class EmptyFileTest : public ImportRunTest, public testing::WithParamInterface<EmptyFileCase> {};

TEST_P(EmptyFileTest, CompletesWithoutInsertingAndEmptiesTheTableInReplaceMode) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    const auto result = Import("ITEMS", GetParam().csv, GetParam().header, /*append=*/false);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kCompleted});
    EXPECT_TRUE(Rows("select ID from ITEMS").empty());
}

INSTANTIATE_TEST_SUITE_P(EmptyFiles, EmptyFileTest,
                         testing::Values(EmptyFileCase{"empty_no_header", "", false},
                                         EmptyFileCase{"empty_with_header", "", true},
                                         EmptyFileCase{"header_only", "ID,NAME,PRICE\n", true},
                                         EmptyFileCase{"eof_marker_only", "\x1a" "1,a,1\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportRunTest, MixedCaseTableIsImportedUnderItsOwnName) {
    Import("Mixed Case", "1,one\n2,two\n", false, false);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kCompleted});
    EXPECT_EQ(Rows("select ID, NOTE from \"Mixed Case\" order by ID"),
              (std::vector<Row>{{"1", "one"}, {"2", "two"}}));
}

TEST_F(ImportRunTest, NullTextStoresNullInEveryColumnKind) {
    Import("ALLKINDS", "<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>\n");
    const auto rows = Rows(
        "select I, SI, BI, N, DP, VC, CH, D, T, TS, cast(BT as varchar(10)), BO from ALLKINDS");
    ASSERT_EQ(rows.size(), 1u);
    for (const auto& value : rows[0]) EXPECT_EQ(value, std::nullopt);
}

TEST_F(ImportRunTest, EveryColumnKindFromTextAndEmptyFields) {
    Import("ALLKINDS",
           "42,12,9000000000,1.23456,0.1,abc,xy,3/4/2021,,2021-03-04 05:06:07.891,memo,true\n"
           " 7,,,2,5,,,,,,,\n");
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kCompleted});
    const auto rows = Rows(
        "select I, SI, BI, cast(N as varchar(20)), cast(DP as varchar(30)), VC, CH, cast(D as varchar(10)), "
        "T, cast(TS as varchar(30)), cast(BT as varchar(10)), cast(BO as varchar(5)) from ALLKINDS order by I");
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"7", std::nullopt, std::nullopt, "2.0000", "5.000000000000000", "", "  ", std::nullopt,
                         std::nullopt, std::nullopt, "", std::nullopt},
                        {"42", "12", "9000000000", "1.2346", "0.1000000000000000", "abc", "xy", "2021-03-04",
                         std::nullopt, "2021-03-04 05:06:07.8910", "memo", "TRUE"}}));
}

TEST_F(ImportRunTest, InvalidIntegerRefusesItsLineAndTheRunGoesOn) {
    Import("ITEMS", "1.5,a,1\n2147483648,b,2\n3,c,3\n");
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{Refused(1), Refused(2), kCompleted}));
    EXPECT_EQ(Rows("select ID from ITEMS"), (std::vector<Row>{{"3"}}));
}

TEST_F(ImportRunTest, ShortLinesArePaddedAndSurplusFieldsIgnored) {
    Import("ITEMS", "1\n2,b,2,surplus,more\n");
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kFailed});  // an empty double fails the run
    dialogs.messages.clear();
    session->DisconnectDatabase();
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));
    Import("Mixed Case", "1\n2,b,surplus\n");
    EXPECT_EQ(Rows("select ID, NOTE from \"Mixed Case\" order by ID"),
              (std::vector<Row>{{"1", ""}, {"2", "b"}}));
}

struct ColumnMappingCase {
    const char* name;
    const char* table;
    const char* csv;
    const char* query;
    std::vector<Row> rows;
};

void PrintTo(const ColumnMappingCase& c, std::ostream* os) { *os << c.name; }

class ColumnMappingTest : public ImportRunTest, public testing::WithParamInterface<ColumnMappingCase> {};

// Fields map by position to the column list; a computed column's field is read and
// ignored, an array column is not in the list; both keep their defaults.
TEST_P(ColumnMappingTest, ColumnsTheFileCannotFillKeepTheirDefaults) {
    const ColumnMappingCase& row = GetParam();
    const auto result = Import(row.table, row.csv);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kCompleted});
    EXPECT_EQ(result.refusedLines, 0);
    EXPECT_EQ(Rows(row.query), row.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ColumnMappingTest,
    testing::Values(
        ColumnMappingCase{"array_column", "WITH_ARRAY", "1,a\n\n2,b\n",
                          "select A, B, ARR from WITH_ARRAY order by A",
                          {{"1", "a", std::nullopt}, {"2", "b", std::nullopt}}},
        ColumnMappingCase{"computed_column", "WITH_COMPUTED", "1,not a number,a\n2,,b\n",
                          "select A, DOUBLED, B from WITH_COMPUTED order by A", {{"1", "2", "a"}, {"2", "4", "b"}}},
        ColumnMappingCase{"quoted_names_and_computed_last", "Mixed Columns", "7,x,ignored\n",
                          "select \"id\", \"Note\", LATER from \"Mixed Columns\"", {{"7", "x", "8"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Dialect 1 writes names unquoted: a table that needs its columns named can be
// imported only when every name survives that; otherwise the run fails at once.
TEST_F(ImportRunTest, Dialect1NamesColumnsOnlyWhenItCanWriteThem) {
    session->DisconnectDatabase();
    session->SetSQLDialect(1);
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));

    EXPECT_TRUE(Import("WITH_COMPUTED", "1,x,a\n").completed);
    const ImportResult refused = Import("COMPUTED_QUOTED", "1,a\n2,b\n");
    EXPECT_FALSE(refused.completed);
    EXPECT_EQ(refused.refusedLines, 0);
    EXPECT_EQ(dialogs.messages, (std::vector<ShownMessage>{kCompleted, kFailed}));
    ASSERT_EQ(progress.causes.size(), 1u);
    EXPECT_NE(progress.causes[0].find("column Note: dialect 1 cannot name it without quotes"), std::string::npos)
        << progress.causes[0];
    EXPECT_EQ(Rows("select A, DOUBLED, B from WITH_COMPUTED"), (std::vector<Row>{{"1", "2", "a"}}));
    EXPECT_TRUE(QueryRows(db, "select ID from COMPUTED_QUOTED").empty());
}

// Dialect 1 cannot quote: a table whose name it cannot write unquoted fails the
// run before anything is done, rather than have the name end its token and
// reach another table.
TEST_F(ImportRunTest, Dialect1RefusesATableNameItCannotWriteUnquoted) {
    session->DisconnectDatabase();
    session->SetSQLDialect(1);
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));
    for (const char* table : {"B/**/", "ITEMS;", "Mixed Case"}) {
        SCOPED_TRACE(table);
        dialogs.messages.clear();
        progress.causes.clear();
        const ImportResult result = Import(table, "7\n", false, /*append=*/false);
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kFailed});
        ASSERT_EQ(progress.causes.size(), 1u);
        EXPECT_NE(progress.causes[0].find("dialect 1 cannot name it without quotes; use dialect 3"), std::string::npos)
            << progress.causes[0];
    }
    EXPECT_EQ(Rows("select ID from B"), std::vector<Row>{{"1"}});
    EXPECT_TRUE(QueryRows(db, "select ID from ITEMS").empty());
}

struct RecordCase {
    const char* name;
    std::string csv;
    bool header;
    std::vector<ShownMessage> messages;
    std::vector<std::pair<std::int64_t, std::string>> refused;  // number, bytes as read
    std::vector<Row> rows;
    const char* cause = "";  // part of the run failure's cause
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

std::string LinesOfTooLongRecord() {
    std::string csv = "1,a\n2,\"stray\n";
    for (int i = 0; i < 10'001; ++i) csv += "3,x\n";
    return csv;
}

const RecordCase kRecordCases[] = {
    {"refusal_numbered_by_its_first_line", "ID,NOTE\n1,\"two\nlines\"\n1,\"dup\r\nkey\"\n\n3,c\n", true,
     {Refused(3), kCompleted}, {{3, "1,\"dup\r\nkey\""}}, {{"1", "two\nlines"}, {"3", "c"}}},
    {"header_spanning_lines", "\"ID\",\"NO\nTE\"\n1,a\n1,b\n", true, {Refused(2), kCompleted}, {{2, "1,b"}},
     {{"1", "a"}}},
    {"stray_quote_on_the_last_line_keeps_the_line_reading", "1,a\n2,\"b\n3,c\n", false, {kCompleted}, {},
     {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
    {"stray_quote_mid_file_fails_the_run_naming_its_line", LinesOfTooLongRecord(), false, {kFailed}, {}, {},
     "行: 2: "},
    {"byte_order_mark_and_quoted_first_field", "\xEF\xBB\xBF\"1\",a\n2,b\n", false, {kCompleted}, {},
     {{"1", "a"}, {"2", "b"}}},
    {"byte_order_mark_before_header", "\xEF\xBB\xBFID,NOTE\n1,a\n", true, {kCompleted}, {}, {{"1", "a"}}},
    {"byte_order_mark_before_quoted_header", "\xEF\xBB\xBF\"ID\",\"NOTE\"\n1,a\n", true, {kCompleted}, {},
     {{"1", "a"}}},
    {"byte_order_mark_and_plain_first_field", "\xEF\xBB\xBF" "1,a\n1,b\n", false, {Refused(2), kCompleted},
     {{2, "1,b"}}, {{"1", "a"}}},
};

class RecordTest : public ImportRunTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, RecordsAreNumberedByTheirFirstLineAndReportedAsRead) {
    const RecordCase& row = GetParam();
    Import("NOTES", row.csv, row.header);
    EXPECT_EQ(dialogs.messages, row.messages);
    EXPECT_EQ(progress.refused, row.refused);
    if (*row.cause) {
        ASSERT_FALSE(progress.causes.empty());
        EXPECT_NE(progress.causes.back().find(row.cause), std::string::npos) << progress.causes.back();
    }
    EXPECT_EQ(Rows("select ID, NOTE from NOTES order by ID"), row.rows);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordTest, testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportRunTest, ReadOnlyDatabaseFailsTheRunOnceInsteadOfRefusingEveryLine) {
    session->DisconnectDatabase();
    MakeReadOnly(db);
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "NONE"}));
    const ImportResult result = Import("ITEMS", "1,a,1\n2,b,2\n3,c,3\n");
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.refusedLines, 0);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kFailed});
    EXPECT_NE(progress.causes.at(0).find("read-only"), std::string::npos) << progress.causes.at(0);
}

TEST_F(ImportRunTest, MissingFileFailsTheRun) {
    ImportRun run(*session, dialogs, progress, settings, &progress);
    const auto result = run.Run({"ITEMS", (folder.path() / "missing.csv").string(), false, false});
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kFailed});
    EXPECT_NE(progress.causes.at(0).find("missing.csv"), std::string::npos);
}

TEST_F(ImportRunTest, TableThatCannotBeOpenedEscapesWithoutMessages) {
    ImportRun run(*session, dialogs, progress, settings);
    EXPECT_THROW(run.Run({"NO_SUCH_TABLE", "/nonexistent.csv", false, true}), EDatabaseError);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImportRunTest, ShiftJisBytesReachTheDatabaseUnchanged) {
    session->DisconnectDatabase();
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(PasswordFor(db))});
    ASSERT_TRUE(session->ConnectDatabase({"", db.connectName, "SJIS_0208"}));
    const std::string kanji = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in Shift-JIS
    Import("SJIS_TEXT", kanji + "\n\"" + kanji + ",\x81\x40\"\n");
    session->DisconnectDatabase();
    EXPECT_EQ(QueryRows(db, "select T from SJIS_TEXT", 3, "SJIS_0208"),
              (std::vector<Row>{{kanji}, {kanji + ",\x81\x40"}}));
}

}  // namespace
}  // namespace tabload::test
