// tabload-cli.exe under Wine against the server on 127.0.0.1, through the client
// library beside it: what a run comes to (exit code, rows, standard error, the
// rejects file, the report), usage errors, the file options and the output
// places, each row a real run of the program over a real database.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "suite_database.h"

namespace tabload::windows::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSchema = {
    "create table ITEMS (ID integer not null primary key, NAME varchar(20) character set UTF8, "
    "PRICE double precision)"};
const char* const kRowsQuery =
    "select ID || ':' || coalesce(NAME, '<null>') || ':' || coalesce(cast(PRICE as numeric(15,2)), '<null>') "
    "from ITEMS order by ID";
const std::vector<std::string> kOldRows = {"100:old:1.00"};

// One database for the suite: creating one on the server takes a while.
class CliRunTest : public testing::Test {
public:
    static void SetUpTestSuite() {
        if (!WhyNoServer()) database = std::make_unique<SuiteDatabase>(kSchema);
    }
    static void TearDownTestSuite() { database.reset(); }

protected:
    void SetUp() override {
        if (const auto why = WhyNoServer()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        if (!fs::exists(CliBesideProgram())) FAIL() << "no tabload-cli.exe beside the tests";
        database->Run({"delete from ITEMS", "insert into ITEMS values (100, 'old', 1)"});
    }

    // The run's arguments after the database, the user and the table, with
    // {csv}, {rejects} and {report} standing for the files of the folder.
    CliOutput Run(std::vector<std::string> args, const std::string& csv, std::map<std::string, std::string> env = {}) {
        WriteFile(folder.path() / "data.csv", csv);
        const std::pair<const char*, const char*> files[] = {
            {"{csv}", "data.csv"}, {"{rejects}", "rej.csv"}, {"{report}", "run.json"}};
        for (std::string& arg : args)
            for (const auto& [mark, name] : files)
                if (const std::size_t at = arg.find(mark); at != std::string::npos)
                    arg.replace(at, std::strlen(mark), Path(name));
        CliRun run;
        run.args = {"--database", database->name(), "--user", "SYSDBA", "--table", "ITEMS"};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.env = {{"ISC_PASSWORD", SysdbaPassword()}};
        for (const auto& [name, value] : env) run.env[name] = value;
        return RunCli(folder.path(), run);
    }
    std::string Path(const std::string& name) const { return folder / name; }
    std::vector<std::string> Rows() const { return database->Rows(kRowsQuery); }
    // What the folder holds besides the run's standard output and error.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::unique_ptr<SuiteDatabase> database;
    TempFolder folder;
};
std::unique_ptr<SuiteDatabase> CliRunTest::database;

struct OutcomeRow {
    const char* name;
    std::string csv;
    std::vector<std::string> args;  // besides --csv, --rejects and --report, which every row gives
    unsigned long exitCode;
    std::vector<std::string> rows;
    std::string errorPart;               // in standard error; empty: not looked at
    std::optional<std::string> rejects;  // rej.csv afterwards; nullopt: no such file
    std::string reportPart;              // in run.json
};

const OutcomeRow kOutcomes[] = {
    {"clean_run_exits_zero", "1,a,1.5\n2,b,2\n", {"--replace"}, 0, {"1:a:1.50", "2:b:2.00"}, "", std::nullopt,
     "\"outcome\":\"completed\""},
    {"appended_lines_keep_the_old_rows", "1,a,1\n", {}, 0, {"1:a:1.00", "100:old:1.00"}, "", std::nullopt,
     "\"inserted\":1"},
    {"refused_lines_exit_three_with_header_first_in_the_rejects_file",
     "ID,NAME,PRICE\n1,a,1\n1,dup,2\n2,b,2\n",
     {"--replace", "--header"},
     3,
     {"1:a:1.00", "2:b:2.00"},
     "PRIMARY or UNIQUE KEY",
     "ID,NAME,PRICE\n1,dup,2\n",
     "\"outcome\":\"completed with refused lines\""},
    {"crlf_lines_reach_the_rejects_file_without_their_line_end", "1,a,1\r\n1,dup,2\r\n", {}, 3,
     {"1:a:1.00", "100:old:1.00"}, "", "1,dup,2\n", "\"refusedLines\":1"},
    {"failed_run_rolls_back_the_delete_too", "1,a,1\n1,dup,2\n2,b,x\n", {"--replace"}, 1, kOldRows, "PRICE",
     std::nullopt, "\"outcome\":\"failed\""},
    {"more_refused_lines_than_allowed_fail_the_run", "1,a,1\n1,dup,2\n1,dup,3\n2,b,2\n",
     {"--replace", "--max-refused", "1"}, 1, kOldRows, "more than the 1 allowed", std::nullopt,
     "\"committed\":false"},
    {"semicolons_names_and_empty_cells", "PRICE;ID;NAME\n1.5;1;\n;2;b\n",
     {"--replace", "--header", "--match-header", "--delimiter", ";", "--empty-as-null"}, 0,
     {"1:<null>:1.50", "2:b:<null>"}, "", std::nullopt, "\"matchHeader\":true"},
    {"listed_columns_fill_what_they_name", "7|x\n", {"--columns", "ID,NAME", "--delimiter", "|"}, 0,
     {"7:x:<null>", "100:old:1.00"}, "", std::nullopt, "\"columns\":[\"ID\",\"NAME\"]"},
    {"a_quoted_field_spans_lines", "1,\"two\nlines\",1\n1,\"x\ny\",2\n", {"--replace"}, 3, {"1:two\nlines:1.00"}, "",
     "1,\"x\ny\",2\n", "\"line\":3"},
    {"unknown_column_is_a_usage_error_and_nothing_is_done", "ID,NOPE\n1,a\n",
     {"--replace", "--header", "--match-header"}, 2, kOldRows, "NOPE", std::nullopt,
     "\"outcome\":\"not started\""},
};

class OutcomeTest : public CliRunTest, public testing::WithParamInterface<OutcomeRow> {};

TEST_P(OutcomeTest, DatabaseFilesAndExitCodeAgree) {
    const OutcomeRow& row = GetParam();
    std::vector<std::string> args = {"--csv", "{csv}", "--rejects", "{rejects}", "--report", "{report}"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CliOutput run = Run(args, row.csv);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(Rows(), row.rows);
    if (!row.errorPart.empty()) {
        EXPECT_NE(run.err.find(row.errorPart), std::string::npos) << run.err;
    }
    if (row.rejects)
        EXPECT_EQ(FileText(Path("rej.csv")), *row.rejects);
    else
        EXPECT_FALSE(fs::exists(Path("rej.csv")));
    const std::string report = FileText(Path("run.json"));
    EXPECT_NE(report.find(row.reportPart), std::string::npos) << report;
    EXPECT_NE(report.find("\"exitCode\":" + std::to_string(row.exitCode)), std::string::npos) << report;
    // Nothing under a temporary name is left beside the files.
    std::vector<std::string> expected = {"data.csv", "run.json"};
    if (row.rejects) expected.insert(expected.begin() + 1, "rej.csv");
    EXPECT_EQ(Files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutcomeTest, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageRow {
    const char* name;
    std::vector<std::string> args;  // after --database, --user and --table ITEMS
    std::map<std::string, std::string> env;
    std::string errorPart;
};

// Each exits 2 and leaves the table as it was.
const UsageRow kUsageErrors[] = {
    {"missing_csv_option", {"--replace"}, {}, "--csv is required"},
    {"unknown_option", {"--csv", "{csv}", "--frobnicate"}, {}, "--frobnicate"},
    {"csv_that_does_not_exist", {"--csv", "{csv}.missing", "--replace"}, {}, "data.csv.missing: "},
    {"csv_that_is_a_folder", {"--csv", "{csv}.folder", "--replace"}, {}, "--csv must name a regular file"},
    {"csv_that_is_a_device", {"--csv", "NUL", "--replace"}, {}, "--csv must name a regular file"},
    {"no_such_user_table", {"--csv", "{csv}", "--table", "RDB$RELATIONS"}, {},
     "--table: no user table RDB$RELATIONS"},
    {"wrong_password", {"--csv", "{csv}", "--replace"}, {{"ISC_PASSWORD", "not-the-password"}},
     "password"},
};

class UsageErrorTest : public CliRunTest, public testing::WithParamInterface<UsageRow> {};

TEST_P(UsageErrorTest, ExitsTwoAndDoesNothing) {
    const UsageRow& row = GetParam();
    fs::create_directory(Path("data.csv.folder"));
    const CliOutput run = Run(row.args, "1,a,1\n", row.env);
    EXPECT_EQ(run.exitCode, 2u) << run.err;
    EXPECT_NE(run.err.find(row.errorPart), std::string::npos) << run.err;
    EXPECT_EQ(Rows(), kOldRows);
}

INSTANTIATE_TEST_SUITE_P(Rows, UsageErrorTest, testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRunTest, HelpAndVersionAnswerOnStandardOutput) {
    CliRun help{{"--help"}, {}};
    const CliOutput helped = RunCli(folder.path(), help);
    EXPECT_EQ(helped.exitCode, 0u);
    EXPECT_NE(helped.out.find("--rejects"), std::string::npos);
    const CliOutput version = RunCli(folder.path(), CliRun{{"--version"}, {}});
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out.rfind("tabload-cli ", 0), 0u) << version.out;
}

// The first 20 bytes of a Firebird 3 database file: a header page of 8 KB, ODS 12.
std::string DatabaseHeaderBytes() {
    std::string page(20, '\0');
    page[0] = 1;
    page[17] = 0x20;
    page[18] = 12;
    page[19] = static_cast<char>(0x80);
    return page;
}

struct PlaceRow {
    const char* name;
    std::function<void(const fs::path&)> prepare;  // the files in the folder before the run
    std::string rejects;                         // --rejects, in the folder unless it names a device
    std::string report;                          // --report; empty: none
    std::string csv;                             // two refused lines when the run completes
    unsigned long exitCode;
    std::string errorPart;
    std::string rejectsAfter;                    // rej.csv afterwards ("" when none is expected)
};

// A rejects file that is there before the run.
std::function<void(const fs::path&)> Existing(std::string bytes) {
    return [bytes](const fs::path& folder) { WriteFile(folder / "rej.csv", bytes); };
}

class OutputPlaceTest : public CliRunTest, public testing::WithParamInterface<PlaceRow> {};

const PlaceRow kPlaces[] = {
    {"existing_rejects_file_is_kept_when_the_run_fails",
     Existing("keep me\n"), "rej.csv", "",
     "1,a,1\n1,dup,2\n2,b,x\n", 1, "PRICE", "keep me\n"},
    {"existing_rejects_file_is_replaced_after_the_commit",
     Existing("old lines\n"), "rej.csv", "", "1,a,1\n1,dup,2\n", 3, "", "1,dup,2\n"},
    {"rejects_file_that_is_the_csv_in_other_letters", nullptr, "DATA.CSV", "", "1,a,1\n", 2,
     "--rejects must not name the CSV file", ""},
    {"report_and_rejects_file_spelled_apart", nullptr, "out.txt", ".\\OUT.TXT", "1,a,1\n", 2, "it is the file", ""},
    {"rejects_file_that_names_a_device", nullptr, "NUL", "", "1,a,1\n", 2, "it names a device", ""},
    {"rejects_file_that_names_a_device_with_an_extension", nullptr, "aux.csv", "", "1,a,1\n", 2,
     "it names a device", ""},
    {"rejects_file_that_is_a_folder",
     [](const fs::path& folder) { fs::create_directory(folder / "rej.csv"); }, "rej.csv", "",
     "1,a,1\n", 2, "it is a folder", ""},
    {"rejects_file_that_holds_a_database",
     Existing(DatabaseHeaderBytes()), "rej.csv", "", "1,a,1\n", 2, "it holds a Firebird database", ""},
    {"rejects_folder_that_does_not_exist", nullptr, "no-folder\\rej.csv", "", "1,a,1\n", 2,
     "Cannot use the rejects file", ""},
};

TEST_P(OutputPlaceTest, OnlyAPlaceOfItsOwnIsWrittenAndOnlyAfterTheCommit) {
    const PlaceRow& row = GetParam();
    if (row.prepare) row.prepare(folder.path());
    const bool device = row.rejects == "NUL" || row.rejects == "aux.csv";
    std::vector<std::string> args = {"--csv", "{csv}", "--replace", "--rejects",
                                     device ? row.rejects : Path(row.rejects)};
    if (!row.report.empty()) args.insert(args.end(), {"--report", row.report.rfind(".\\", 0) == 0
                                                                      ? Path(row.report.substr(2))
                                                                      : Path(row.report)});
    const CliOutput run = Run(args, row.csv);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (!row.errorPart.empty()) {
        EXPECT_NE(run.err.find(row.errorPart), std::string::npos) << run.err;
    }
    if (!row.rejectsAfter.empty()) {
        EXPECT_EQ(FileText(Path("rej.csv")), row.rejectsAfter);
    }
    // No temporary file is left behind, whatever the outcome.
    for (const std::string& name : Files()) EXPECT_EQ(name.find(".csv."), std::string::npos) << name;
    if (row.exitCode == 2) {
        EXPECT_EQ(Rows(), kOldRows);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputPlaceTest, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRunTest, RejectsFileThatIsALinkIsRefused) {
    WriteFile(Path("target.csv"), "kept\n");
    // Wine 8 answers that it made the link and makes none.
    if (!CreateSymbolicLinkA(Path("rej.csv").c_str(), Path("target.csv").c_str(), 0) ||
        GetFileAttributesA(Path("rej.csv").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no symbolic link can be made here";
    const CliOutput run = Run({"--csv", "{csv}", "--rejects", "{rejects}"}, "1,a,1\n1,dup,2\n");
    EXPECT_EQ(run.exitCode, 2u) << run.err;
    EXPECT_NE(run.err.find("reparse point"), std::string::npos) << run.err;
    EXPECT_EQ(FileText(Path("target.csv")), "kept\n");
}

}  // namespace
}  // namespace tabload::windows::test
