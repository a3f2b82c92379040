// Columns picked by name, --match-header and --columns: the real tabload-cli over
// real files and databases, embedded and through the server on 127.0.0.1 (where the
// lines go in blocks). Every row replaces one old row, so a run that did anything
// before refusing its names would show.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "program_run.h"
#include "rows_in_modes.h"
#include "test_database.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;

// The real tabload-cli; `env` is set over the test's own environment.
ProgramOutput RunCli(const fs::path& folder, std::vector<std::string> args, std::map<std::string, std::string> env) {
    args.insert(args.begin(), TABLOAD_CLI_PATH);
    return RunProgram(folder, {std::move(args), std::move(env)});
}

// Dialect 3: ITEMS with defaults and a computed column; MIXED with names that differ
// only in case. Dialect 1 has no quoted names.
const char* const kItems =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5) default 'none',"
    " PRICE integer default 9, TOTAL computed by (PRICE * 2));";
const char* const kMixed = "create table MIXED (\"id\" integer, \"Note\" varchar(5), NOTE varchar(5));";
const char* const kItemsQuery = "select ID, NAME, PRICE, TOTAL from ITEMS order by ID";
const char* const kMixedQuery = "select \"id\", \"Note\", NOTE from MIXED order by 1";

const std::vector<Mode> kBoth{Mode::Embedded, Mode::Server};
const std::vector<Mode> kEmbedded{Mode::Embedded};

struct MatchRow {
    const char* name;
    std::vector<Mode> modes;
    int databaseDialect;
    const char* table;
    std::vector<std::string> args;
    const char* csv;
    int exitCode;
    const char* query;
    std::vector<Row> rows;  // afterwards; usage errors leave the old rows
    const char* errorPart;
};

const std::vector<Row> kOldItems{{"100", "old", "1", "2"}};
const std::vector<Row> kOldMixed{{"100", "old", "OLD"}};

const MatchRow kRows[] = {
    // Blocks through the server: the refused line is replayed through the per-line insert.
    {"header_in_another_order", kBoth, 3, "ITEMS", {"--header", "--match-header"},
     "PRICE,ID,NAME\n1,1,a\n2,2,b\n3,1,dup\n4,3,c\n", 3, kItemsQuery,
     {{"1", "a", "1", "2"}, {"2", "b", "2", "4"}, {"3", "c", "4", "8"}}, "行: 3 で読み込みエラーが発生しました。"},
    {"columns_not_in_the_header_take_their_defaults", kBoth, 3, "ITEMS", {"--header", "--match-header"},
     "\xEF\xBB\xBF\"ID\"\r\n1\r\n2\r\n", 0, kItemsQuery, {{"1", "none", "9", "18"}, {"2", "none", "9", "18"}},
     "完了しました。"},
    {"names_match_regardless_of_case_and_spaces", kEmbedded, 3, "ITEMS", {"--header", "--match-header"},
     "name , id\nx,1\n", 0, kItemsQuery, {{"1", "x", "9", "18"}}, "完了しました。"},
    {"unknown_name_does_nothing", kBoth, 3, "ITEMS", {"--header", "--match-header"}, "ID,PRYCE,NAME\n1,2,a\n", 2,
     kItemsQuery, kOldItems, "--match-header: no column \"PRYCE\""},
    {"name_given_twice_does_nothing", kEmbedded, 3, "ITEMS", {"--header", "--match-header"}, "ID,NAME,id\n1,a,1\n",
     2, kItemsQuery, kOldItems, "named twice"},
    {"computed_column_named_does_nothing", kEmbedded, 3, "ITEMS", {"--header", "--match-header"},
     "ID,TOTAL\n1,2\n", 2, kItemsQuery, kOldItems, "TOTAL"},
    {"file_without_a_header_line", kEmbedded, 3, "ITEMS", {"--header", "--match-header"}, "", 2, kItemsQuery,
     kOldItems, "no header line"},
    {"match_header_needs_header", kEmbedded, 3, "ITEMS", {"--match-header"}, "ID\n1\n", 2, kItemsQuery, kOldItems,
     "--match-header requires --header"},
    {"columns_empty", kEmbedded, 3, "ITEMS", {"--columns="}, "1\n", 2, kItemsQuery, kOldItems,
     "--columns needs at least one column name"},
    {"columns_and_match_header_together", kEmbedded, 3, "ITEMS", {"--header", "--match-header", "--columns", "ID"},
     "ID\n1\n", 2, kItemsQuery, kOldItems, "not both"},
    // Fields beyond the names are ignored; a line short of fields fills the rest with
    // empty fields, as a line short of the table's columns does (an empty INTEGER is 0).
    {"header_split_at_the_files_delimiter", kEmbedded, 3, "ITEMS", {"--header", "--match-header", "--delimiter", ";"},
     "NAME;\"ID\"\na,b;1\n", 0, kItemsQuery, {{"1", "a,b", "9", "18"}}, "完了しました。"},
    {"columns_without_a_header", kBoth, 3, "ITEMS", {"--columns", "NAME,ID"}, "a,1,extra\nb,2\nc\n", 0, kItemsQuery,
     {{"0", "c", "9", "18"}, {"1", "a", "9", "18"}, {"2", "b", "9", "18"}}, "完了しました。"},
    {"columns_skip_the_header_without_matching_it", kEmbedded, 3, "ITEMS", {"--header", "--columns", "ID,PRICE"},
     "X,Y\n1,5\n", 0, kItemsQuery, {{"1", "none", "5", "10"}}, "完了しました。"},
    {"columns_naming_no_column", kEmbedded, 3, "ITEMS", {"--columns", "ID,COST"}, "1,5\n", 2, kItemsQuery, kOldItems,
     "--columns: no column \"COST\""},
    {"exact_case_first_in_dialect_3", kBoth, 3, "MIXED", {"--header", "--match-header"},
     "Note,NOTE,ID\na,B,1\nc,D,2\n", 0, kMixedQuery, {{"1", "a", "B"}, {"2", "c", "D"}}, "完了しました。"},
    {"case_blind_name_matching_two_columns", kEmbedded, 3, "MIXED", {"--header", "--match-header"}, "id,note\n1,a\n",
     2, kMixedQuery, kOldMixed, "\"note\" matches more than one column"},
    {"dialect_1_reads_names_upper_case", kBoth, 1, "ITEMS", {"--dialect", "1", "--header", "--match-header"},
     "price,Id\n4,1\n5,2\n", 0, kItemsQuery, {{"1", "none", "4", "8"}, {"2", "none", "5", "10"}}, "完了しました。"},
    {"dialect_1_cannot_name_a_mixed_case_column", kEmbedded, 3, "MIXED",
     {"--dialect", "1", "--header", "--match-header"}, "ID,Note\n1,a\n", 2, kMixedQuery, kOldMixed, "dialect 3"},
};

using Param = RowInMode<MatchRow>;

class ColumnMatchTest : public testing::TestWithParam<Param> {
protected:
    TempFolder folder;
};

TEST_P(ColumnMatchTest, NamedColumnsFillWhatTheyName) {
    const MatchRow& row = *GetParam().row;
    const bool viaServer = GetParam().mode == Mode::Server;
    if (viaServer && !SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    const std::string schema = row.databaseDialect == 1 ? std::string(kItems) : std::string(kItems) + kMixed;
    const TestDatabase db = CreateDatabase(folder, "match.fdb", row.databaseDialect, schema, viaServer);
    RunScript(db, "insert into ITEMS (ID, NAME, PRICE) values (100, 'old', 1)", row.databaseDialect);
    if (row.databaseDialect == 3) RunScript(db, "insert into MIXED values (100, 'old', 'OLD')");

    std::vector<std::string> args{"--database", db.connectName, "--user", "SYSDBA", "--table", row.table,
                                  "--replace", "--csv", folder.WriteFile("in.csv", row.csv).string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Through the server the client library marks each block it prepares.
    const fs::path blocks = folder.path() / "blocks.txt";
    std::map<std::string, std::string> env;
    if (viaServer) {
        env = {{"ISC_PASSWORD", *SysdbaPassword()}, {"FBCLIENT_LIBRARY", TABLOAD_FBCLIENT_HOOKS},
               {"FBHOOK_CALL", "isc_dsql_prepare"}, {"FBHOOK_SQL", "execute block"},
               {"FBHOOK_APPEND_FILE", blocks.string()}, {"FBHOOK_APPEND_TEXT", "block"}};
    }
    const ProgramOutput outcome = RunCli(folder.path(), args, env);

    EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find(row.errorPart), std::string::npos) << outcome.err;
    EXPECT_EQ(QueryRows(db, row.query, row.databaseDialect), row.rows);
    EXPECT_EQ(fs::exists(blocks), viaServer && row.exitCode != 2) << "lines in blocks";
}

// The names are read before the table is opened, the lines after: a header that
// changed in between would send the fields to columns it no longer names.
TEST(ColumnMatch, HeaderChangedAfterItsNamesWereReadFailsTheRun) {
    TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "match.fdb", 3, kItems);
    RunScript(db, "insert into ITEMS (ID, NAME, PRICE) values (100, 'old', 1)");
    // A header without its line end: the bytes appended while the table is opened
    // make it "PRICE,ID".
    const fs::path csv = folder.WriteFile("in.csv", "PRICE");
    const ProgramOutput outcome = RunCli(
        folder.path(),
        {"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS", "--replace", "--csv", csv.string(),
         "--header", "--match-header"},
        {{"FBCLIENT_LIBRARY", TABLOAD_FBCLIENT_HOOKS}, {"FBHOOK_CALL", "isc_dsql_prepare"},
         {"FBHOOK_SQL", "RDB$RELATION_CONSTRAINTS"}, {"FBHOOK_APPEND_FILE", csv.string()},
         {"FBHOOK_APPEND_TEXT", ",ID\n7,8\n"}});
    EXPECT_EQ(FileText(csv), "PRICE,ID\n7,8\n");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("changed during the import"), std::string::npos) << outcome.err;
    EXPECT_EQ(QueryRows(db, kItemsQuery), kOldItems);
}

INSTANTIATE_TEST_SUITE_P(Rows, ColumnMatchTest, testing::ValuesIn(EveryRowInItsModes(kRows)), RowAndModeName());

}  // namespace
}  // namespace tabload::test
