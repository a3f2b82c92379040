// Many lines per call must give exactly what one insert per line gives: the
// same refused lines in the same order with the same causes, the same rows with
// the same values, the same messages. Each row runs one file through the
// per-line path, the automatic choice and blocks small enough to split the file,
// embedded and through the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "batched_inserts.h"
#include "import_run.h"
#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

namespace tabload::test {
namespace {

const char* const kSchema = R"(
create table ITEMS (ID integer not null primary key, NAME varchar(5), QTY integer check (QTY > 0));
create table PRICES (ID integer not null primary key, P double precision);
create table NODES (ID integer not null primary key, PARENT integer references NODES (ID));
create exception NO_THREES 'threes are not welcome';
create table GUARDED (ID integer);
set term ^;
create trigger GUARDED_BI for GUARDED before insert as
begin
  if (new.ID = 3) then exception NO_THREES;
end^
set term ;^
create table NOTES (ID integer not null primary key, NOTE varchar(60) character set UTF8,
  CITY varchar(20) character set UTF8);
create table PRICED ("Id" integer not null primary key, "Price" numeric(9,2), "Name" varchar(10));
create table KINDS (
  I integer, SI smallint, BI bigint, N numeric(18,4), D4 decimal(9,2), DP double precision, VC varchar(10),
  CH char(3), D date, T time, TS timestamp, BT blob sub_type text, BB blob, BO boolean,
  JP varchar(10) character set UTF8, OC varchar(4) character set OCTETS, NN varchar(6) character set NONE);
)";

// Dialect 1 has no BIGINT, TIME, BOOLEAN or exact numerics beyond 9 digits.
const char* const kDialect1Schema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5), QTY integer check (QTY > 0),"
    " PRICE numeric(15,2), STAMP date);";

struct Outcome {
    std::int64_t calls = 0;  // not compared: how many calls the inserts took
    std::vector<ShownMessage> messages;
    std::vector<std::pair<std::int64_t, std::string>> refused;  // number, cause
    std::vector<Row> rows;
    bool operator==(const Outcome& other) const {
        return messages == other.messages && refused == other.refused && rows == other.rows;
    }
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "\n  messages:";
    for (const auto& m : o.messages) *os << " [" << m.text << "]";
    *os << "\n  refused:";
    for (const auto& [n, cause] : o.refused) *os << " " << n << " (" << cause.substr(0, 60) << ")";
    *os << "\n  rows: " << o.rows.size();
}

struct RecordingListener : ImportProgress, ImportListener {
    std::vector<std::pair<std::int64_t, std::string>> refused;
    void SetPositionImmediate(int) override {}
    void ProcessPendingEvents() override {}
    void LineRefused(std::int64_t line, std::string_view, std::string_view, std::string_view cause) override {
        refused.emplace_back(line, std::string(cause));
    }
    std::string failure;
    void RunFailed(std::string_view cause) override { failure = cause; }
};

struct BatchCase {
    const char* name;
    const char* table;
    std::string csv;
    const char* query;
    std::vector<std::int64_t> refusedLines;  // what one insert per line refuses
    bool completed = true;
    int dialect = 3;
    const char* charset = "NONE";
    bool header = false;
    int databaseDialect = 0;  // 0: the dialect above
    std::vector<Row> rows = {};  // when given: what one insert per line leaves
    const char* queryCharset = nullptr;  // nullptr: the import's
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

// A file as a real producer wrote it (see fixtures/README.md).
std::string Fixture(const char* name) {
    std::ifstream in(std::string(TABLOAD_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().empty()) throw std::runtime_error(std::string("missing fixture ") + name);
    return bytes.str();
}

std::string Numbered(int from, int to, const char* tail) {
    std::string csv;
    for (int i = from; i <= to; ++i) csv += std::to_string(i) + tail;
    return csv;
}

const BatchCase kCases[] = {
    {"duplicates_at_block_edges_and_a_long_burst", "ITEMS",
     // lines 4, 5 and 8 repeat keys; lines 12 to 27 all repeat key 1
     "1,a,1\n2,b,1\n3,c,1\n1,d,1\n2,e,1\n6,f,1\n7,g,1\n3,h,1\n9,i,1\n10,j,1\n11,k,1\n" + Numbered(100, 115, ",x,1\n") +
         "1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n1,z,1\n40,end,1\n",
     "select ID, NAME from ITEMS order by ID",
     {4, 5, 8, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43}},
    {"child_line_before_its_parent_line", "NODES", "2,1\n1,<null>\n2,1\n3,2\n4,9\n",
     "select ID, PARENT from NODES order by ID", {1, 5}},
    {"trigger_raises_an_exception", "GUARDED", "1\n2\n3\n4\n3\n5\n", "select ID from GUARDED order by ID", {3, 5}},
    {"check_constraint_and_too_long_text", "ITEMS", "1,a,1\n2,b,0\n3,toolong,1\n4,d,1\n5,e,-1\n",
     "select ID, NAME, QTY from ITEMS order by ID", {2, 3, 5}},
    {"every_column_kind_with_blobs_and_japanese_text", "KINDS",
     "1,2,3,4.5,6.25,0.5,abc,xy,3/4/2021,05:06:07,2021-03-04 05:06:07.891,memo,bytes,true,日本語テキスト,ab,none\n"
     "<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>,<null>\n"
     ",,,,,0,,,,,,,,,,,\n"
     "7,8,9,1.1,2.2,3.3,\"q,uoted\",z,12/31/1999,23:59:59,12/31/1999 23:59:59,\"long memo, with comma\",b2,false,ｶﾀｶﾅ,abcd,x\n",
     "select I, SI, BI, N, D4, DP, VC, CH, D, T, TS, cast(BT as varchar(40)), cast(BB as varchar(20)), BO, JP, OC, NN "
     "from KINDS order by I nulls first, VC nulls first",
     {}, true, 3, "UTF8"},
    {"conversion_failure_after_refusals", "PRICES", "1,1\n1,2\n2,3\n2,4\n5,not-a-number\n6,6\n",
     "select ID, P from PRICES order by ID", {2, 4}, false},
    {"every_line_refused", "ITEMS", "1,toolong,1\n2,toolong,1\n3,toolong,1\n4,toolong,1\n5,toolong,1\n",
     "select ID from ITEMS order by ID", {1, 2, 3, 4, 5}},
    {"dialect_1", "ITEMS", "1,a,1,1.5,3/4/2021 10:11:12\n1,b,1,2,\n2,c,1,0,\n3,d,0,3,\n4,e,1,4.25,12/31/1999\n",
     "select ID, NAME, PRICE, STAMP from ITEMS order by ID", {2, 4}, true, 1},
    // Cells with LF and CR LF, doubled quotes, commas and Japanese text; the
    // duplicate key starts on data line 5, its record spans lines 5 and 6.
    {"python_csv_cells_with_line_breaks", "NOTES", Fixture("python_csv.csv"),
     "select ID, NOTE, CITY from NOTES order by ID", {5}, true, 3, "UTF8", /*header=*/true, 0,
     {{"1", "line one\nline two", "東京"},
      {"2", "say \"hi\", then\r\nleave", "大阪"},
      {"3", "", "名古屋"},
      {"4", "a,b", "c"}}},
    // LibreOffice: LF everywhere, every text quoted; the duplicate starts on line 6.
    {"libreoffice_utf8_cells_with_line_breaks", "NOTES", Fixture("libreoffice_utf8.csv"),
     "select ID, NOTE, CITY from NOTES order by ID", {6}, true, 3, "UTF8", /*header=*/true, 0,
     {{"1", "〒100-0001\n東京都千代田区", "①㈱髙﨑"}, {"2", "He said \"yes\", then\n\nleft", "大阪"}, {"3", "a,b", "名古屋"}}},
    // The same sheet as code page 932 (Excel's Shift_JIS): CP943C keeps ①, ㈱, 髙 and 﨑.
    {"libreoffice_cp932_through_cp943c", "NOTES", Fixture("libreoffice_cp932.csv"),
     "select ID, NOTE, CITY from NOTES order by ID", {6}, true, 3, "CP943C", /*header=*/true, 0,
     {{"1", "〒100-0001\n東京都千代田区", "①㈱髙﨑"}, {"2", "He said \"yes\", then\n\nleft", "大阪"}, {"3", "a,b", "名古屋"}},
     "UTF8"},
    // The positional insert: the quoted mixed-case columns need no names.
    {"dialect_1_on_quoted_mixed_case_columns", "PRICED", "1,2.5,a\n1,3,dup\n2,,b\n",
     "select \"Id\", \"Price\", \"Name\" from PRICED order by 1", {2}, true, 1, "NONE", false, 3,
     {{"1", "2.50", "a"}, {"2", std::nullopt, "b"}}},
};

struct Mode {
    const char* name;
    std::size_t rowsPerCall;
};
const Mode kModes[] = {{"per_line", 1}, {"automatic", 0}, {"blocks_of_4", 4}};

class BatchedImportTest : public testing::TestWithParam<std::tuple<BatchCase, bool>> {
protected:
    TempFolder folder;
    int runs = 0;

    // A database of its own for each run: all start from the same empty tables.
    Outcome Run(const BatchCase& row, bool viaServer, std::size_t rowsPerCall) {
        const int databaseDialect = row.databaseDialect ? row.databaseDialect : row.dialect;
        const TestDatabase db = CreateDatabase(folder, "batch" + std::to_string(++runs) + ".fdb", databaseDialect,
                                               databaseDialect == 1 ? kDialect1Schema : kSchema, viaServer);
        ScriptedDialogs dialogs;
        RecordingListener listener;
        const std::string password = db.viaServer ? SysdbaPassword().value_or("") : "";
        dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(password)});
        ImportSession session(dialogs);
        session.SetSQLDialect(row.dialect);
        EXPECT_TRUE(session.ConnectDatabase({db.viaServer ? "127.0.0.1" : "", db.file.string(), row.charset}));
        const auto csv = folder.WriteFile("in.csv", row.csv);
        const RegionalSettings settings;  // ".", "/", "m/d/yy"
        ImportRun run(session, dialogs, listener, settings, &listener);
        ImportRequest request{row.table, csv.string(), row.header, true};
        request.rowsPerCall = rowsPerCall;
        const ImportResult result = run.Run(request);
        EXPECT_EQ(listener.failure.empty(), row.completed) << listener.failure;
        session.DisconnectDatabase();
        return {result.insertCalls, dialogs.messages, listener.refused,
                QueryRows(db, row.query, databaseDialect, row.queryCharset ? row.queryCharset : row.charset)};
    }
};

TEST_P(BatchedImportTest, GivesExactlyWhatOneInsertPerLineGives) {
    const auto& [row, viaServer] = GetParam();
    if (viaServer && !SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    const Outcome perLine = Run(row, viaServer, 1);
    std::vector<std::int64_t> refused;
    for (const auto& [number, cause] : perLine.refused) refused.push_back(number);
    EXPECT_EQ(refused, row.refusedLines);
    if (!row.rows.empty()) {
        EXPECT_EQ(perLine.rows, row.rows);
    }
    ASSERT_FALSE(perLine.messages.empty());
    EXPECT_EQ(perLine.messages.back().text == "完了しました。", row.completed);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        if (mode.rowsPerCall == 1) continue;
        const Outcome batched = Run(row, viaServer, mode.rowsPerCall);
        EXPECT_EQ(batched, perLine);
        // Blocks were really sent (the automatic choice sends them over TCP only): a
        // file without refusals takes fewer calls than lines.
        if (row.completed && perLine.refused.empty() && (mode.rowsPerCall > 1 || viaServer)) {
            EXPECT_LT(batched.calls, perLine.calls);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchedImportTest, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_server" : "_embedded");
                         });

// Embedded, the automatic choice sends blocks while lines go in and, after a
// refused line, the next 256 lines one by one; the outcome stays that of one
// insert per line either way.
using EmbeddedAutomaticChoiceTest = BatchedImportTest;

TEST_F(EmbeddedAutomaticChoiceTest, BlocksWhileLinesGoInOneByOneForAWhileAfterARefusedLine) {
    const struct {
        const char* name;
        std::string csv;
        std::vector<std::int64_t> refusedLines;
        std::int64_t fewestCalls, mostCalls;
    } rows[] = {
        {"clean", Numbered(1, 1000, ",a,1\n"), {}, 1, 40},
        // Blocks, the refused line found in one, 256 lines alone, then blocks again.
        {"one_refused_line", Numbered(1, 99, ",a,1\n") + "1,dup,1\n" + Numbered(100, 1000, ",a,1\n"), {100}, 256, 320},
        // A second refusal among those lines starts the 256 again.
        {"refused_lines_close_together",
         Numbered(1, 99, ",a,1\n") + "1,dup,1\n" + Numbered(100, 299, ",a,1\n") + "2,dup,1\n" +
             Numbered(300, 1000, ",a,1\n"),
         {100, 301}, 400, 520},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const BatchCase c{row.name, "ITEMS", row.csv, "select ID, NAME, QTY from ITEMS order by ID", row.refusedLines};
        const Outcome perLine = Run(c, false, 1);
        const Outcome automatic = Run(c, false, 0);
        EXPECT_EQ(automatic, perLine);
        std::vector<std::int64_t> refused;
        for (const auto& [number, cause] : automatic.refused) refused.push_back(number);
        EXPECT_EQ(refused, row.refusedLines);
        EXPECT_GE(automatic.calls, row.fewestCalls);
        EXPECT_LE(automatic.calls, row.mostCalls);
    }
}

// Inside a transaction that already holds hundreds of thousands of changes
// (old rows deleted by a replace, or a long append), blocks still leave every
// accepted line in the table, and a refused line's trigger work is undone.
class LargeTransactionTest : public testing::TestWithParam<bool> {
protected:
    TempFolder folder;
};

// The table with `oldRows` rows, keys from 1,000,000 on.
std::string LargeSchema(int oldRows) {
    return R"(
create table BIG (ID integer not null primary key, NAME varchar(10), QTY integer);
create table BIG_LOG (ID integer);
set term ^;
create trigger BIG_BI for BIG before insert as begin insert into BIG_LOG values (new.ID); end^
execute block as declare i integer = 0; begin
  while (i < )" + std::to_string(oldRows) + R"() do begin insert into BIG values (:i + 1000000, 'old', 1); i = i + 1; end
end^
set term ;^
)";
}

// Every 4999th line repeats key 1, so the refusals fall at every position of a
// block; around line 150,000 a burst of three and two more 63 and 64 lines on.
std::string LargeFile(int lines, std::vector<std::int64_t>& refused) {
    std::string csv;
    csv.reserve(static_cast<std::size_t>(lines) * 16);
    for (int i = 1; i <= lines; ++i) {
        const bool repeat = (i > 1 && i % 4999 == 0) || i == 150000 || i == 150001 || i == 150002 ||
                            i == 150065 || i == 150066;
        if (repeat) refused.push_back(i);
        csv += std::to_string(repeat ? 1 : i);
        csv += ",n,1\n";
    }
    return csv;
}

TEST_P(LargeTransactionTest, EveryAcceptedLineIsInTheTable) {
    const bool viaServer = GetParam();
    if (viaServer && !SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    std::vector<std::int64_t> appendRefused;
    const std::string appended = LargeFile(230000, appendRefused);
    std::vector<std::int64_t> replaceRefused;
    const std::string replacing = LargeFile(12000, replaceRefused);
    const struct {
        const char* name;
        bool append;
        const std::string& csv;
        const std::vector<std::int64_t>& refused;
        int oldRows;
    } rows[] = {{"long_append", true, appended, appendRefused, 0},
                {"replace_over_a_large_table", false, replacing, replaceRefused, 205000}};
    int runs = 0;
    for (const auto& row : rows) {
        for (const std::size_t rowsPerCall : {std::size_t{0}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(row.name) + " rows per call " + std::to_string(rowsPerCall));
            const TestDatabase db =
                CreateDatabase(folder, "large" + std::to_string(++runs) + ".fdb", 3, LargeSchema(row.oldRows), viaServer);
            ScriptedDialogs dialogs;
            RecordingListener listener;
            dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(viaServer ? *SysdbaPassword() : "")});
            ImportSession session(dialogs);
            ASSERT_TRUE(session.ConnectDatabase({viaServer ? "127.0.0.1" : "", db.file.string(), "NONE"}));
            const auto csv = folder.WriteFile("large.csv", row.csv);
            const RegionalSettings settings;
            ImportRun run(session, dialogs, listener, settings, &listener);
            ImportRequest request{"BIG", csv.string(), false, row.append};
            request.rowsPerCall = rowsPerCall;
            const ImportResult result = run.Run(request);
            session.DisconnectDatabase();
            ASSERT_TRUE(result.completed) << listener.failure;
            std::vector<std::int64_t> refused;
            for (const auto& [number, cause] : listener.refused) refused.push_back(number);
            EXPECT_EQ(refused, row.refused);
            EXPECT_EQ(result.refusedLines, static_cast<std::int64_t>(row.refused.size()));
            const std::int64_t lines = std::count(row.csv.begin(), row.csv.end(), '\n');
            const std::int64_t accepted = lines - static_cast<std::int64_t>(row.refused.size());
            EXPECT_EQ(result.insertedLines, accepted);
            // The new rows are exactly the accepted lines' keys, each line's trigger row once.
            const std::int64_t old = row.append ? row.oldRows : 0;
            const auto counts = QueryRows(db,
                                          "select (select count(*) from BIG where ID < 1000000),"
                                          " (select count(*) from BIG where ID >= 1000000),"
                                          " (select coalesce(sum(ID), 0) from BIG where ID < 1000000),"
                                          " (select count(*) from BIG_LOG where ID < 1000000) from RDB$DATABASE");
            std::int64_t keySum = 0;
            for (std::int64_t i = 1; i <= lines; ++i)
                if (!std::binary_search(row.refused.begin(), row.refused.end(), i)) keySum += i;
            ASSERT_EQ(counts.size(), 1u);
            EXPECT_EQ(counts[0], (Row{std::to_string(accepted), std::to_string(old), std::to_string(keySum),
                                      std::to_string(accepted)}));
            EXPECT_LT(result.insertCalls, lines);  // blocks were sent
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, LargeTransactionTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "server" : "embedded"; });

TEST(MaxLinesPerBlock, StaysInsideTheServersLimits) {
    const std::vector<std::string> narrow{"\"A\"", "\"B\""};
    EXPECT_EQ(MaxLinesPerBlock({"\"T\"", narrow}, 40), 128u);  // the context limit
    EXPECT_EQ(MaxLinesPerBlock({"\"T\"", narrow}, 4000), 8u);   // the input message
    EXPECT_EQ(MaxLinesPerBlock({"\"T\"", narrow}, 40000), 1u);  // not even two lines
    std::vector<std::string> wide;
    for (int c = 0; c < 300; ++c) wide.push_back("\"COLUMN_WITH_A_LONG_NAME_" + std::to_string(c) + "\"");
    const std::size_t lines = MaxLinesPerBlock({"\"T\"", wide}, 300 * 12);
    EXPECT_LE(BlockInsertSql({"\"T\"", wide}, lines).size(), 48u * 1024);
    EXPECT_GE(lines, 1u);
}

}  // namespace
}  // namespace tabload::test
