// tabload-cli's options for files from other programs (--delimiter,
// --empty-as-null, --max-refused, --report): each row runs the real program over
// a real file and a real database, embedded and through the server on 127.0.0.1,
// and every report it writes is validated against report.schema.json.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "json_text.h"
#include "program_run.h"
#include "rows_in_modes.h"
#include "test_database.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;

using Output = ProgramOutput;

// Lets tests pass a plain argument list. The inner call is written with its full namespace because
// the bare name would find this function instead. Unlike StartCli in the end-to-end tests, args
// must begin with the path of the program.
Output RunProgram(const fs::path& folder, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return tabload::test::RunProgram(folder, {std::move(args), std::move(env)});
}

// Validates the report against the schema (strict UTF-8, the refused lines
// counted as listed) and prints a summary line, then the document with every
// non-ASCII character escaped.
const char* const kValidator = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding='utf-8'))
jsonschema.Draft202012Validator.check_schema(schema)
with open(sys.argv[2], encoding='utf-8') as f:
    report = json.load(f)
jsonschema.Draft202012Validator(schema).validate(report)
assert len(report['refused']) == report['refusedLines'], 'refusedLines is not the count of refused'
print(report['outcome'], report['exitCode'], 'committed' if report['committed'] else 'not-committed',
      'read=%d' % report['linesRead'], 'inserted=%d' % report['inserted'],
      'refused=' + ','.join('%d:%s' % (r['line'], r['column'] or '-') for r in report['refused']))
print(json.dumps(report))
)";

// What ValidateReport hands back. Both parts are empty if the validator printed nothing, so a
// later comparison with the expected summary fails as well.
struct ReportCheck {
    std::string summary;  ///< the validator's first line
    std::string document; ///< the report, non-ASCII escaped
};

// Runs the script in Python with the schema and the report as its two arguments. A schema
// violation, invalid UTF-8 or a wrong count raises an exception there, which shows up as a nonzero
// exit code with the traceback in the failure message.
ReportCheck ValidateReport(const fs::path& folder, const fs::path& report) {
    const Output check = RunProgram(folder, {"/usr/bin/python3", "-c", kValidator, TABLOAD_REPORT_SCHEMA, report.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err << "\n" << FileText(report);
    // The script prints the summary first and then the document on one line, so the first line
    // break separates the two.
    const auto lineEnd = check.out.find('\n');
    if (lineEnd == std::string::npos) return {};
    return {check.out.substr(0, lineEnd), check.out.substr(lineEnd + 1)};
}

// ITEMS starts with row 100, which shows whether --replace took effect or was undone. KINDS has 14
// columns, covering a range of types, so a line of 13 commas gives an empty field for each.
const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5), PRICE double precision);\n"
    "create table KINDS (K integer, I integer, SI smallint, BI bigint, N numeric(18,4), DP double precision,\n"
    "  VC varchar(10), CH char(3), D date, T time, TS timestamp, B boolean, MEMO blob sub_type text, BIN blob);\n"
    "insert into ITEMS values (100, 'old', 1);\n";

const char* const kItems = "select ID, NAME from ITEMS order by ID";
// The blobs are turned into something that compares as text: MEMO by a cast, BIN by its length.
// Both stay null when the column is null, so null and empty remain different.
const char* const kKinds =
    "select K, I, SI, BI, N, DP, VC, CH, D, T, TS, B, cast(MEMO as varchar(10)), octet_length(BIN) from KINDS "
    "order by K";

// Three refused lines: 3 and 7 by the database (a key given twice), 5 by the
// run itself (no integer). Line 8 comes after the last of them.
const char* const kThreeRefused = "1,a,1\n2,b,2\n1,dup,3\n3,c,3\nx,d,4\n4,e,4\n2,dup,5\n5,f,5\n";
// What is left of kThreeRefused when the run completes. The old row 100 is missing because
// --replace removed it.
const std::vector<Row> kThreeRefusedRows{{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "e"}, {"5", "f"}};
// Expected wherever nothing was committed: after usage errors, failed runs, dry runs and signals.
const std::vector<Row> kOldRow{{"100", "old"}};
// Serves as the report's name and, with a dot added, as the pattern for finding a leftover
// temporary file.
const std::string kReport = "report.json";

// One run of the program with what must be true afterwards. The same row is used for each of its
// modes, so its expectations may not depend on how the database is reached.
struct FileRow {
    const char* name;
    // Usage errors are mostly listed as embedded only, while rows whose result comes from the
    // database mostly run both ways.
    std::vector<Mode> modes;
    const char* table;
    std::string csv;
    // An option repeated here wins over the one given before it, which is how rows point --report
    // somewhere else. A value that follows --report or --rejects as its own argument is taken as a
    // name in the test's folder.
    std::vector<std::string> args;  // after --database, --user, --table, --csv, --replace and --report
    // A negative value means that a signal ended the program: -SIGINT for the row with two
    // signals. The single signal gives 130 instead, because the program still exits by itself.
    int exitCode;
    const char* query;
    // std::nullopt is a null and "" an empty string. The row for pipes expects "" for an empty
    // NAME, because --empty-as-null is not given there.
    std::vector<Row> rows;          // the query's rows afterwards
    const char* errorPart;          // in standard error, or nullptr
    // Compared in full. "read" counts physical lines, so the tab row has 4 for its 3 records, one
    // of which spans two lines. "inserted" is 0 after a failed run even if lines had gone in
    // before, but a dry run still reports the 2 it could insert. A refused line without a known
    // column shows "-".
    const char* reportSummary;      // the validated report's summary; nullptr: no report may exist
    const char* reportPart = nullptr;  // in the report, non-ASCII escaped
    std::map<std::string, std::string> env = {};  // FBHOOK_*: the client library is wrapped
};

const std::vector<Mode> kBoth{Mode::Embedded, Mode::Server};

const FileRow kRows[] = {
    // --delimiter
    {"semicolon_with_quoted_semicolons_and_a_header", kBoth, "ITEMS",
     "ID;NAME;PRICE\r\n1;\"a;b\";1.5\r\n2;\"c,\"\"d\";2\r\n", {"--delimiter", ";", "--header"}, 0, kItems,
     {{"1", "a;b"}, {"2", "c,\"d"}}, "完了しました。", "completed 0 committed read=2 inserted=2 refused="},
    {"pipe", kBoth, "ITEMS", "1|a,b|1\n2||2\n", {"--delimiter=|"}, 0, kItems, {{"1", "a,b"}, {"2", ""}}, nullptr,
     "completed 0 committed read=2 inserted=2 refused="},
    {"tab_with_quoted_fields_holding_tabs_and_line_breaks", kBoth, "ITEMS",
     "1\t\"a\tb\"\t1\n2\t\"c\n\td\"\t2\n3\tx y\t3\n", {"--delimiter", "tab"}, 0, kItems,
     {{"1", "a\tb"}, {"2", "c\n\td"}, {"3", "x y"}}, nullptr, "completed 0 committed read=4 inserted=3 refused="},
    {"delimiter_not_offered_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--delimiter", ":"}, 2, kItems,
     kOldRow, "--delimiter must be , ; | or tab", nullptr},
    {"delimiter_of_two_bytes_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--delimiter", ";;"}, 2,
     kItems, kOldRow, "--delimiter must be , ; | or tab", nullptr},

    // --empty-as-null: line 1 empty in every column, line 2 spaces where today's rule reads them
    {"empty_as_null_in_every_column_type", kBoth, "KINDS", "1,,,,,,,,,,,,,\n2,  ,,,,,  ,  ,,,,,  ,\n3,\"\",<null>\n",
     {"--empty-as-null"}, 0, kKinds,
     {{"1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"2", "0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "  ", "   ", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, "  ", std::nullopt},
      {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
     nullptr, "completed 0 committed read=3 inserted=3 refused="},
    {"without_empty_as_null_an_empty_double_fails_the_run", {Mode::Embedded}, "KINDS", "1,,,,,,,,,,,,,\n", {}, 1,
     kKinds, {}, "列 DP: \"\" is not a valid floating point value",
     "failed 1 not-committed read=1 inserted=0 refused="},
    {"empty_as_null_meets_not_null_refused_naming_the_column", kBoth, "ITEMS", ",a,1\n2,b,\n", {"--empty-as-null"},
     3, kItems, {{"2", "b"}}, "validation error for column \"ITEMS\".\"ID\"",
     "completed with refused lines 3 committed read=2 inserted=1 refused=1:ID"},
    {"empty_as_null_takes_no_value", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--empty-as-null=yes"}, 2, kItems,
     kOldRow, "--empty-as-null takes no value", nullptr},

    // --max-refused, one insert per line and in blocks
    {"max_refused_at_the_count_completes", kBoth, "ITEMS", kThreeRefused, {"--max-refused", "3"}, 3, kItems,
     kThreeRefusedRows, "行: 7 で読み込みエラー", "completed with refused lines 3 committed read=8 inserted=5 refused=3:-,5:ID,7:-"},
    {"max_refused_at_the_count_completes_in_blocks", kBoth, "ITEMS", kThreeRefused,
     {"--max-refused", "3", "--rows-per-call", "8"}, 3, kItems, kThreeRefusedRows, "行: 7 で読み込みエラー",
     "completed with refused lines 3 committed read=8 inserted=5 refused=3:-,5:ID,7:-"},
    {"max_refused_one_less_fails_at_the_last_straw", kBoth, "ITEMS", kThreeRefused, {"--max-refused", "2"}, 1, kItems,
     kOldRow, "行: 7: 3 lines were refused, more than the 2 allowed",
     "failed 1 not-committed read=7 inserted=0 refused=3:-,5:ID,7:-", "more than the 2 allowed"},
    {"max_refused_one_less_fails_at_the_last_straw_in_blocks", kBoth, "ITEMS", kThreeRefused,
     {"--max-refused", "2", "--rows-per-call", "8"}, 1, kItems, kOldRow,
     "行: 7: 3 lines were refused, more than the 2 allowed",
     "failed 1 not-committed read=7 inserted=0 refused=3:-,5:ID,7:-"},
    {"max_refused_zero_is_all_or_nothing", kBoth, "ITEMS", kThreeRefused, {"--max-refused", "0"}, 1, kItems, kOldRow,
     "行: 3: 1 line was refused, more than the 0 allowed", "failed 1 not-committed read=3 inserted=0 refused=3:-"},
    {"max_refused_zero_without_refusals_commits", {Mode::Server}, "ITEMS", "1,a,1\n2,b,2\n", {"--max-refused", "0"},
     0, kItems, {{"1", "a"}, {"2", "b"}}, nullptr, "completed 0 committed read=2 inserted=2 refused="},
    {"max_refused_negative_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--max-refused", "-1"}, 2, kItems,
     kOldRow, "--max-refused must be a number of lines from 0", nullptr},
    {"max_refused_needs_a_value", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--max-refused"}, 2, kItems, kOldRow,
     "--max-refused needs a value", nullptr},

    // --report, for each outcome
    {"report_of_a_dry_run", kBoth, "ITEMS", "1,a,1\n1,dup,2\n\n2,b,2\n", {"--dry-run"}, 3, kItems, kOldRow, "dry run",
     "completed with refused lines 3 not-committed read=4 inserted=2 refused=2:-", "\"dryRun\": true"},
    {"report_of_a_failed_run_names_the_cause", kBoth, "ITEMS", "1,a,1\n1,dup,2\n2,b,x\n", {}, 1, kItems, kOldRow,
     "列 PRICE", "failed 1 not-committed read=3 inserted=0 refused=2:-",
     "\"failure\": \"\\u884c: 3, \\u5217 PRICE: \\\"x\\\" is not a valid floating point value\""},
    {"report_of_a_run_that_never_began", {Mode::Embedded}, "NO_SUCH_TABLE", "1,a,1\n", {}, 2, kItems, kOldRow,
     "no user table", "not started 2 not-committed read=0 inserted=0 refused=",
     "\"failure\": \"--table: no user table NO_SUCH_TABLE\""},
    // The cause quotes the field: a quote, a control byte and a byte that is no UTF-8.
    {"report_escapes_quotes_control_bytes_and_bytes_that_are_no_utf8", kBoth, "ITEMS",
     "\"x\"\"\x01\xff\",a,1\n\xe6\x97\xa5,b,2\n", {"--rejects", "rej.csv"}, 3, kItems, {}, nullptr,
     "completed with refused lines 3 committed read=2 inserted=0 refused=1:ID,2:ID",
     "\"cause\": \"\\\"x\\\"\\u0001\\ufffd\\\" is not a valid integer value\"}, {\"line\": 2, \"column\": \"ID\", "
     "\"cause\": \"\\\"\\u65e5\\\" is not a valid integer value\"}"},
    {"report_of_a_run_stopped_by_a_signal", kBoth, "ITEMS", "1,a,1\n", {}, 130, kItems, kOldRow,
     "nothing was imported", "stopped 130 not-committed read=1 inserted=0 refused=",
     "\"failure\": \"stopped by signal 2; nothing was imported\"",
     {{"FBHOOK_CALL", "isc_dsql_prepare"}, {"FBHOOK_SQL", "insert into"}, {"FBHOOK_WHEN", "before"},
      {"FBHOOK_SIGNAL", "2"}}},
    // The second signal ends the program at once: neither file is left under its temporary name.
    {"second_signal_leaves_no_temporary_report", kBoth, "ITEMS", "1,a,1\n1,dup,2\n", {"--rejects", "rej.csv"}, -SIGINT,
     kItems, kOldRow, nullptr, nullptr, nullptr,
     {{"FBHOOK_CALL", "isc_dsql_prepare"}, {"FBHOOK_SQL", "insert into"}, {"FBHOOK_WHEN", "before"},
      {"FBHOOK_SIGNAL", "2"}, {"FBHOOK_SIGNAL_TIMES", "2"}}},
    {"report_naming_the_csv_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n", {"--report", "in.csv"}, 2, kItems,
     kOldRow, "--report must not name the CSV file", nullptr},
    {"report_naming_the_rejects_file_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n",
     {"--rejects", "same.json", "--report", "same.json"}, 2, kItems, kOldRow,
     "--report and --rejects must name different files", nullptr},
    {"report_in_a_folder_that_does_not_exist_is_a_usage_error", {Mode::Embedded}, "ITEMS", "1,a,1\n",
     {"--report", "no/such/folder/r.json"}, 2, kItems, kOldRow, "Cannot use the report", nullptr},
};

using Param = RowInMode<FileRow>;

// Gives each pair of row and mode its own folder and a database with both tables. The folder is
// declared first because the database lives in it and must be gone before it.
class FileOptionsTest : public testing::TestWithParam<Param> {
protected:
    TempFolder folder;
    std::optional<TestDatabase> db;

    void SetUp() override {
        // Only the server mode needs a password, so the embedded runs of the same rows still take
        // place without one.
        if (GetParam().mode == Mode::Server && !SysdbaPassword()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
            GTEST_SKIP() << "no SYSDBA password handed to the tests";
        }
        db = CreateDatabase(folder, "files.fdb", 3, kSchema, GetParam().mode == Mode::Server);
    }
};

// Paths in a row's arguments are names in the test's folder.
std::string InFolder(const TempFolder& folder, const std::string& name) { return (folder.path() / name).string(); }

// Runs the program once and then compares four accounts of the same run: exit code, standard
// error, the table's rows and the validated report. A report that claims "committed" while the
// rows say otherwise fails here.
TEST_P(FileOptionsTest, DatabaseStandardErrorAndReportAgree) {
    const FileRow& row = *GetParam().row;
    const fs::path csv = folder.WriteFile("in.csv", row.csv);
    std::vector<std::string> args{TABLOAD_CLI_PATH, "--database", db->connectName, "--user", "SYSDBA",
                                  "--table", row.table, "--csv", csv.string(), "--replace",
                                  "--report", InFolder(folder, kReport)};
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        const std::string& arg = row.args[i];
        // Decides by the argument before this one, so i > 0 guards the first. In {"--rejects",
        // "rej.csv"} only the second becomes a path in the folder; values of other options, such
        // as ";" after --delimiter, pass unchanged.
        const bool pathFollows = i > 0 && (row.args[i - 1] == "--report" || row.args[i - 1] == "--rejects");
        args.push_back(pathFollows ? InFolder(folder, arg) : arg);
    }
    std::map<std::string, std::string> env = row.env;
    // Only rows with FBHOOK_ settings load the wrapped client library; the others run with the
    // ordinary one.
    if (!env.empty()) env["FBCLIENT_LIBRARY"] = TABLOAD_FBCLIENT_HOOKS;
    // Put in last and only for the server, so an embedded run gets no password from here.
    if (GetParam().mode == Mode::Server) env["ISC_PASSWORD"] = *SysdbaPassword();
    const Output run = RunProgram(folder.path(), args, env);

    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.errorPart) {
        EXPECT_NE(run.err.find(row.errorPart), std::string::npos) << run.err;
    }
    // Checked after failed runs too, where the old row must still be there.
    EXPECT_EQ(QueryRows(*db, row.query), row.rows);
    const fs::path report = folder.path() / kReport;
    if (!row.reportSummary) {
        // Some runs must leave no report at all, for example a usage error or a second signal. The
        // file's text is read only if the check fails.
        EXPECT_FALSE(fs::exists(report)) << FileText(report);
    } else {
        const ReportCheck check = ValidateReport(folder.path(), report);
        EXPECT_EQ(check.summary, row.reportSummary);
        if (row.reportPart) {
            EXPECT_NE(check.document.find(row.reportPart), std::string::npos) << check.document;
        }
    }
    // Nothing is left under a temporary name.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        // The dot at the end matters: "report.json." matches names that go on after the final
        // name, while the finished report.json is allowed to stay. The same holds for rej.csv
        // below.
        EXPECT_EQ(entry.path().filename().string().find(kReport + "."), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find("rej.csv."), std::string::npos) << entry.path();
    }
}

// Pairs each row with each of its modes. A parameter only points at its row, which is fine because
// kRows lives as long as the program.
INSTANTIATE_TEST_SUITE_P(Rows, FileOptionsTest, testing::ValuesIn(EveryRowInItsModes(kRows)), RowAndModeName());

struct JsonCase {
    const char* name;
    // A std::string and not a C string, because one case contains a zero byte and has to give its
    // length of 4.
    std::string bytes;
    // The complete JSON string, with its surrounding quotes.
    std::string json;
};

void PrintTo(const JsonCase& row, std::ostream* os) { *os << row.name; }

// The rule behind the cases: valid UTF-8 is kept as it is, and each byte that belongs to no valid
// sequence becomes one U+FFFD (bytes ef bf bd). Two Shift_JIS bytes therefore give two of them,
// and a surrogate's three bytes give three. A sequence cut short by a quote must not swallow it:
// the quote is still escaped, or the string would end too early.
const JsonCase kJsonCases[] = {
    {"quote_backslash_and_slash", "a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
    {"named_control_escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
    {"other_control_bytes_and_del", std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
    {"utf8_of_two_three_and_four_bytes_kept", "\xc3\xa9\xe8\xa1\x8c\xf0\x9f\x98\x80",
     "\"\xc3\xa9\xe8\xa1\x8c\xf0\x9f\x98\x80\""},
    {"shift_jis_bytes_each_replaced", "\x93\xfa", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    {"overlong_slash_replaced", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    {"overlong_three_bytes_replaced", "\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"surrogate_replaced", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"above_u10ffff_replaced", "\xf4\x90\x80\x80",
     "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"sequence_cut_by_the_end", "a\xe8\xa1", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
    {"sequence_cut_by_ascii", "\xe8\xa1\"", "\"\xef\xbf\xbd\xef\xbf\xbd\\\"\""},
};

class JsonText : public testing::TestWithParam<JsonCase> {};

// Calls JsonString directly, without the program or a database, so byte sequences that are awkward
// to bring in through a CSV file can be tested too.
TEST_P(JsonText, IsValidUtf8WithEveryByteAccountedFor) { EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(Strings, JsonText, testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each option is looked for twice: in brackets, as the usage line writes it, and between spaces,
// as the list of explanations does. An option added to only one of the two places fails.
TEST(FileOptionsHelp, UsageAndHelpNameEachOption) {
    const TempFolder folder;
    const Output help = RunProgram(folder.path(), {TABLOAD_CLI_PATH, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"[--delimiter C]", "[--empty-as-null]", "[--max-refused N]", "[--report FILE]",
                               "  --delimiter C ", "  --empty-as-null ", "  --max-refused N ", "  --report FILE "})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
}

}  // namespace
}  // namespace tabload::test
