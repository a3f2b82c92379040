// What tabload-cli reports agrees with what the database holds, whatever comes
// during the run: signals at the commit and before the run, a second signal, a
// closed error pipe, a file that grows, an insert the server will not prepare, a
// rejects file that is the database, triggers that act outside the transaction, a
// rejects folder that vanishes and a rejects write that fails part-way. Each row runs the real program
// over a real database, embedded and through the server on 127.0.0.1; the client
// library is wrapped (FBCLIENT_LIBRARY) so that a signal or a change of a file can
// be placed at one exact call.
#include <gtest/gtest.h>
#include <ibase.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "program_run.h"
#include "rows_in_modes.h"
#include "test_database.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;

using Outcome = ProgramOutput;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The setting of one run, filled by a row: the arguments after the program's path.
using Setting = ProgramRun;

Outcome Start(const fs::path& folder, Setting run) {
    run.args.insert(run.args.begin(), TABLOAD_CLI_PATH);
    return RunProgram(folder, run);
}

// Two triggers that write a row of LOG outside the import's transaction, one in an
// autonomous transaction of its own, one through a procedure that does; rows
// switch one on. Each tried line leaves exactly one row in LOG when it is tried once.
const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5), PRICE double precision);\n"
    "create table LOG (N integer);\n"
    "set term ^;\n"
    "create procedure LOG_IT (N integer) as begin in autonomous transaction do insert into LOG values (:N); end^\n"
    "create trigger ITEMS_AUTONOMOUS for ITEMS inactive before insert as begin\n"
    "  in autonomous transaction do insert into LOG values (new.ID); end^\n"
    "create trigger ITEMS_PROCEDURE for ITEMS inactive before insert as begin\n"
    "  execute procedure LOG_IT(new.ID); end^\n"
    "set term ;^\n"
    "insert into ITEMS values (100, 'old', 1);\n";

class OutcomeTest;

struct OutcomeRow {
    const char* name;
    std::vector<Mode> modes;
    // Adds the row's arguments, environment, limits and schema to the run.
    std::function<void(OutcomeTest&, Setting&)> prepare;
    int exitCode;
    std::vector<Row> rows;       // ITEMS afterwards; every run replaces the old row 100
    const char* errorPart;       // in standard error (nullptr: not read)
    std::optional<std::string> rejects;  // rej.csv afterwards; nullopt: none
    std::function<void(OutcomeTest&, const Outcome&)> check = nullptr;
};

using Param = RowInMode<OutcomeRow>;

class OutcomeTest : public testing::TestWithParam<Param> {
public:
    TempFolder folder;
    std::optional<TestDatabase> db;
    Mode mode = Mode::Embedded;
    std::string csv = "1,a,1\n1,dup,2\n2,b,2\n";
    std::string limitedUser;

    std::string Dir() const { return folder.path().string(); }
    std::string RejectsPath() const { return (folder.path() / "rej.csv").string(); }
    /// Creates a user who may read and delete the rows of ITEMS but not insert;
    /// embedded, the name is taken as given; the server needs the user to exist.
    std::string UserWithoutInsert(Setting& run) {
        limitedUser = "TL_" + std::to_string(::getpid());
        std::string script = "grant select, delete on ITEMS to " + limitedUser + ";";
        if (mode == Mode::Server) {
            script = "create user " + limitedUser + " password 'tl-pw';" + script;
            run.env["ISC_PASSWORD"] = "tl-pw";
        }
        RunScript(*db, script);
        return limitedUser;
    }

protected:
    void SetUp() override {
        mode = GetParam().mode;
        if (mode == Mode::Server && !SysdbaPassword()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
            GTEST_SKIP() << "no SYSDBA password handed to the tests";
        }
        db = CreateDatabase(folder, "out.fdb", 3, kSchema, mode == Mode::Server);
    }

    void TearDown() override {
        if (!limitedUser.empty() && mode == Mode::Server) {
            try {
                RunScript(*db, "drop user " + limitedUser + ";");
            } catch (const std::exception&) {
            }
        }
    }
};

Setting BaseSetting(OutcomeTest& t) {
    Setting run;
    run.args = {"--database", t.db->connectName, "--user", "SYSDBA", "--table", "ITEMS", "--replace"};
    run.env["FBCLIENT_LIBRARY"] = TABLOAD_FBCLIENT_HOOKS;
    if (t.mode == Mode::Server) run.env["ISC_PASSWORD"] = *SysdbaPassword();
    return run;
}

// At `call`, once the import's insert was prepared.
void Hook(Setting& run, const char* call, const char* when, int signal) {
    run.env["FBHOOK_CALL"] = call;
    run.env["FBHOOK_SQL"] = "insert into";
    run.env["FBHOOK_WHEN"] = when;
    run.env["FBHOOK_SIGNAL"] = std::to_string(signal);
}

void RejectsTo(Setting& run, const std::string& path) { run.args.insert(run.args.end(), {"--rejects", path}); }

const std::vector<Mode> kBoth{Mode::Embedded, Mode::Server};
const std::vector<Mode> kServer{Mode::Server};

void ExpectLogRows(OutcomeTest& t, const char* count) {
    EXPECT_EQ(QueryRows(*t.db, "select count(*) from LOG"), (std::vector<Row>{{count}}));
}

// The commit gives back `code`: "after" the real commit (its answer lost), or
// "before" it, in its place (the server refused it).
void CommitFails(Setting& run, const char* when, ISC_STATUS code) {
    run.env["FBHOOK_CALL"] = "isc_commit_transaction";
    run.env["FBHOOK_WHEN"] = when;
    run.env["FBHOOK_SQL"] = "insert into";
    run.env["FBHOOK_FAIL"] = std::to_string(code);
}

// The database named through the server in another form than the test created it.
std::function<void(OutcomeTest&, Setting&)> DatabaseAs(std::function<std::vector<std::string>(const std::string&)> form) {
    return [form](OutcomeTest& t, Setting& run) {
        for (const std::string& arg : form(t.db->file.string())) run.args.push_back(arg);
        t.csv = "1,a,1\n1,dup,2\n";
        RejectsTo(run, t.db->file.string());
    };
}

const OutcomeRow kRows[] = {
    {"signal_during_the_commit_keeps_the_committed_run", kBoth,
     [](OutcomeTest& t, Setting& run) {
         Hook(run, "isc_commit_transaction", "before", SIGINT);
         RejectsTo(run, t.RejectsPath());
     },
     3, {{"1"}, {"2"}}, "完了しました。", "1,dup,2\n",
     [](OutcomeTest&, const Outcome& o) { EXPECT_EQ(o.err.find("nothing was imported"), std::string::npos) << o.err; }},
    {"sigterm_after_the_commit_keeps_the_committed_run", kBoth,
     [](OutcomeTest& t, Setting& run) {
         Hook(run, "isc_commit_transaction", "after", SIGTERM);
         RejectsTo(run, t.RejectsPath());
     },
     3, {{"1"}, {"2"}}, "完了しました。", "1,dup,2\n"},
    // The commit went through, its answer did not: neither success nor a rollback
    // may be claimed; the refused lines and the report stay, the report's
    // "committed" is null.
    {"commit_answer_lost_is_reported_as_unknown", kBoth,
     [](OutcomeTest& t, Setting& run) {
         CommitFails(run, "after", isc_net_read_err);
         RejectsTo(run, t.RejectsPath());
         run.args.insert(run.args.end(), {"--report", t.Dir() + "/rep.json"});
     },
     4, {{"1"}, {"2"}}, "may or may not have been committed", "1,dup,2\n",
     [](OutcomeTest& t, const Outcome& o) {
         EXPECT_NE(o.err.find("Error reading data from the connection"), std::string::npos) << o.err;
         EXPECT_EQ(o.err.find("rolled back"), std::string::npos) << o.err;
         const std::string report = FileText(t.folder.path() / "rep.json");
         EXPECT_NE(report.find("\"exitCode\":4,\"committed\":null"), std::string::npos) << report;
     }},
    // A commit the server refuses while it still answers leaves the transaction
    // open: it is rolled back, and that is what the program says.
    {"commit_refused_by_a_server_that_answers_rolls_back", kBoth,
     [](OutcomeTest& t, Setting& run) {
         CommitFails(run, "before", isc_deadlock);
         RejectsTo(run, t.RejectsPath());
     },
     1, {{"100"}}, "deadlock", std::nullopt},
    // Resources that run out before the import begins are a start-up error with
    // its cause, never an abort.
    {"too_few_file_descriptors_is_a_start_up_error", TABLOAD_SANITIZED ? std::vector<Mode>{} : kBoth,
     [](OutcomeTest&, Setting& run) { run.limits = {{RLIMIT_NOFILE, 4}}; }, 2, {{"100"}}, "tabload-cli: ", std::nullopt,
     [](OutcomeTest&, const Outcome& o) { EXPECT_EQ(o.err.find("terminate called"), std::string::npos) << o.err; }},
    // The sanitizers' runtime needs more address space and files than these limits leave.
    {"too_little_address_space_is_a_start_up_error", TABLOAD_SANITIZED ? std::vector<Mode>{} : kBoth,
     [](OutcomeTest&, Setting& run) { run.limits = {{RLIMIT_AS, 52000 * 1024}}; }, 2, {{"100"}}, "tabload-cli: ",
     std::nullopt,
     [](OutcomeTest&, const Outcome& o) { EXPECT_EQ(o.err.find("terminate called"), std::string::npos) << o.err; }},
    {"sigint_after_connecting_stops_with_130", kBoth,
     [](OutcomeTest&, Setting& run) {
         Hook(run, "isc_attach_database", "after", SIGINT);
         run.env.erase("FBHOOK_SQL");
     },
     130, {{"100"}}, "nothing was imported", std::nullopt},
    {"sigterm_after_connecting_stops_with_143", kBoth,
     [](OutcomeTest&, Setting& run) {
         Hook(run, "isc_attach_database", "after", SIGTERM);
         run.env.erase("FBHOOK_SQL");
     },
     143, {{"100"}}, "nothing was imported", std::nullopt},
    {"second_signal_ends_at_once_without_a_temporary_rejects_file", kBoth,
     [](OutcomeTest& t, Setting& run) {
         Hook(run, "isc_dsql_prepare", "before", SIGINT);
         run.env["FBHOOK_SIGNAL_TIMES"] = "2";
         RejectsTo(run, t.RejectsPath());
     },
     -SIGINT, {{"100"}}, nullptr, std::nullopt},
    {"closed_error_pipe_changes_nothing", kBoth,
     [](OutcomeTest& t, Setting& run) {
         run.closedErrorPipe = true;
         RejectsTo(run, t.RejectsPath());
     },
     3, {{"1"}, {"2"}}, nullptr, "1,dup,2\n"},
    {"csv_growing_during_the_run_fails_it", kBoth,
     [](OutcomeTest& t, Setting& run) {
         run.env["FBHOOK_CALL"] = "isc_dsql_prepare";
         run.env["FBHOOK_SQL"] = "insert into";
         run.env["FBHOOK_APPEND_FILE"] = t.Dir() + "/in.csv";
         run.env["FBHOOK_APPEND_TEXT"] = "9,z,9\n";
     },
     1, {{"100"}}, "changed during the import", std::nullopt},
    {"insert_the_server_will_not_prepare_fails_the_run", kBoth,
     [](OutcomeTest& t, Setting& run) {
         run.args.insert(run.args.end(), {"--user", t.UserWithoutInsert(run)});
         RejectsTo(run, t.RejectsPath());
     },
     1, {{"100"}}, "no permission for INSERT access", std::nullopt,
     [](OutcomeTest&, const Outcome& o) { EXPECT_EQ(o.err.find("行: "), std::string::npos) << o.err; }},
    {"rejects_is_the_database_as_localhost", kServer,
     DatabaseAs([](const std::string& f) { return std::vector<std::string>{"--database", "localhost:" + f}; }), 2,
     {{"100"}}, "Cannot use the rejects file", std::nullopt},
    {"rejects_is_the_database_as_127_0_0_1", kServer,
     DatabaseAs([](const std::string& f) { return std::vector<std::string>{"--database", "127.0.0.1:" + f}; }), 2,
     {{"100"}}, "Cannot use the rejects file", std::nullopt},
    {"rejects_is_the_database_as_inet_url", kServer,
     DatabaseAs([](const std::string& f) { return std::vector<std::string>{"--database", "inet://127.0.0.1/" + f}; }),
     2, {{"100"}}, "Cannot use the rejects file", std::nullopt},
    {"rejects_is_the_database_as_host_and_port", kServer,
     DatabaseAs([](const std::string& f) { return std::vector<std::string>{"--database", "127.0.0.1/3050:" + f}; }),
     2, {{"100"}}, "Cannot use the rejects file", std::nullopt},
    {"rejects_holding_a_database_behind_an_alias", kBoth,
     [](OutcomeTest& t, Setting& run) {
         run.args.insert(run.args.end(), {"--database", t.mode == Mode::Server ? "127.0.0.1:NO_SUCH_ALIAS" : "NO_SUCH_ALIAS"});
         RejectsTo(run, t.db->file.string());
     },
     2, {{"100"}}, "Firebird database", std::nullopt},
    {"autonomous_trigger_gets_one_insert_per_line", kServer,
     [](OutcomeTest& t, Setting&) {
         RunScript(*t.db, "alter trigger ITEMS_AUTONOMOUS active");
         t.csv = "1,a,1\n2,b,2\n2,dup,2\n3,c,3\n";
     },
     3, {{"1"}, {"2"}, {"3"}}, "行: 3 で読み込みエラーが発生しました。", std::nullopt,
     [](OutcomeTest& t, const Outcome&) { ExpectLogRows(t, "4"); }},
    {"procedure_calling_trigger_gets_one_insert_per_line", kServer,
     [](OutcomeTest& t, Setting&) {
         RunScript(*t.db, "alter trigger ITEMS_PROCEDURE active");
         t.csv = "1,a,1\n2,b,2\n2,dup,2\n3,c,3\n";
     },
     3, {{"1"}, {"2"}, {"3"}}, "行: 3 で読み込みエラーが発生しました。", std::nullopt,
     [](OutcomeTest& t, const Outcome&) { ExpectLogRows(t, "4"); }},
    // Blocks asked for on such a table: the refused line's insert runs twice, and
    // the program says what may differ.
    {"explicit_rows_per_call_says_what_may_differ", kBoth,
     [](OutcomeTest& t, Setting& run) {
         RunScript(*t.db, "alter trigger ITEMS_AUTONOMOUS active");
         t.csv = "1,a,1\n2,b,2\n2,dup,2\n3,c,3\n";
         run.args.insert(run.args.end(), {"--rows-per-call", "8"});
     },
     3, {{"1"}, {"2"}, {"3"}}, "trigger ITEMS_AUTONOMOUS (a generator, an autonomous transaction", std::nullopt,
     [](OutcomeTest& t, const Outcome&) { ExpectLogRows(t, "5"); }},
    {"rejects_folder_vanishing_fails_the_run_naming_it", kBoth,
     [](OutcomeTest& t, Setting& run) {
         fs::create_directory(t.folder.path() / "gone");
         RejectsTo(run, t.Dir() + "/gone/rej.csv");
         run.env["FBHOOK_CALL"] = "isc_dsql_prepare";
         run.env["FBHOOK_SQL"] = "insert into";
         run.env["FBHOOK_REMOVE"] = t.Dir() + "/gone";
     },
     1, {{"100"}}, "/gone/rej.csv: ", std::nullopt,
     [](OutcomeTest&, const Outcome& o) { EXPECT_EQ(o.err.find("rej.csv."), std::string::npos) << o.err; }},
    {"rejects_write_failing_part_way_reports_each_line_once", kBoth,
     [](OutcomeTest& t, Setting& run) {
         // The second refused line is longer than any file may grow: its write stops part-way.
         constexpr rlim_t kLimit = 16 << 20;
         t.csv = "1,a,1\n1,dup,1\n2,b,2\n2,dup,2," + std::string(kLimit + 4096, 'x') + "\n3,c,3\n";
         run.fileSizeLimit = kLimit;
         run.args.insert(run.args.end(), {"--rows-per-call", "2"});
         RejectsTo(run, t.RejectsPath());
     },
     1, {{"100"}}, "Cannot write the rejects file", std::nullopt,
     [](OutcomeTest&, const Outcome& o) {
         EXPECT_EQ(Count(o.err, "行: 2 "), 1u) << o.err.substr(0, 2000);
         EXPECT_EQ(Count(o.err, "行: 4 "), 1u) << o.err.substr(0, 2000);
         EXPECT_EQ(Count(o.err, "行: "), 2u) << o.err.substr(0, 2000);
     }},
};

TEST_P(OutcomeTest, ReportAgreesWithTheDatabase) {
    const OutcomeRow& row = *GetParam().row;
    Setting run = BaseSetting(*this);
    row.prepare(*this, run);
    const fs::path csvPath = folder.WriteFile("in.csv", csv);
    run.args.insert(run.args.end(), {"--csv", csvPath.string()});
    const Outcome outcome = Start(folder.path(), run);

    EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err.substr(0, 4000);
    if (row.errorPart) {
        EXPECT_NE(outcome.err.find(row.errorPart), std::string::npos) << outcome.err.substr(0, 4000);
    }
    EXPECT_EQ(QueryRows(*db, "select ID from ITEMS order by ID"), row.rows);
    if (row.rejects)
        EXPECT_EQ(FileText(RejectsPath()), *row.rejects);
    else
        EXPECT_FALSE(fs::exists(RejectsPath()));
    // Never a rejects file under its temporary name.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("rej.csv."), std::string::npos) << entry.path();
    if (row.check) row.check(*this, outcome);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutcomeTest, testing::ValuesIn(EveryRowInItsModes(kRows)), RowAndModeName());

}  // namespace
}  // namespace tabload::test
