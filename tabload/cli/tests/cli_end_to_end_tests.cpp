// Runs of the real tabload-cli program against embedded databases.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

// Passed on to posix_spawn, so the program inherits the test's own environment. The ISC_PASSWORD
// that CliLockTest::SetUp sets with setenv reaches it this way.
extern char** environ;

namespace tabload::test {
namespace {

struct CliRun {
    // Stays -1 for a process that a signal ended. A normal exit gives 0 to 255, so no expected
    // exit code can be mistaken for it.
    int exitCode = -1;
    std::string err;
    std::string out;
};

// Starts the program and returns at once, so a test can act on the database while the import runs.
// The caller must hand the pid to WaitForCli with the same folder. The two output files have fixed
// names and are truncated here, so a folder serves one run at a time.
pid_t StartCli(const TempFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), TABLOAD_CLI_PATH);
    const std::string errPath = (folder.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a read from standard input ends at once instead of waiting for
    // someone to type.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output goes to files, not pipes: nobody reads it before the program has ended, and a full
    // pipe would block the program in the meantime.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string outPath = (folder.path() / "stdout.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno, so rc is the thing to test.
    // The file actions are released before the throw, on success and failure alike.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start tabload-cli");
    return pid;
}

// Reads in binary, so \r\n and \n stay distinguishable in comparisons. A file that cannot be
// opened gives an empty string, just like an empty file, so a test that cares about absence must
// ask for existence itself.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Blocks until the process ends and only then reads the two files, so their text is complete.
CliRun WaitForCli(const TempFolder& folder, pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The values follow the order of CliRun's fields: exit code, standard error, standard output.
    // Both texts are strings, so swapping them would still compile.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(folder.path() / "stderr.txt"),
            FileText(folder.path() / "stdout.txt")};
}

CliRun RunCli(const TempFolder& folder, std::vector<std::string> args) {
    return WaitForCli(folder, StartCli(folder, std::move(args)));
}

// Googletest builds a new fixture for each test, so no test sees another's files or rows. The
// folder must stay declared before db, because members are initialized in that order and the
// database is created inside the folder.
class CliTest : public testing::Test {
protected:
    TempFolder folder;
    // The table gives lines two ways to be refused: a repeated ID breaks the primary key, and a
    // NAME such as "toolong" (7 characters) does not fit varchar(5). Text in PRICE that is no
    // number is different: it fails the whole run.
    TestDatabase db = CreateDatabase(folder, "cli.fdb", 3,
                                     "create table ITEMS (ID integer not null primary key, NAME varchar(5),"
                                     " PRICE double precision);");

    // Writes the CSV text to in.csv as a side effect and returns the arguments for importing it
    // into ITEMS. The extra arguments come last, so a test can repeat an option given here and
    // have its own value win.
    std::vector<std::string> Args(const std::string& csv, std::vector<std::string> extra = {}) {
        const auto path = folder.WriteFile("in.csv", csv);
        std::vector<std::string> args{"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS",
                                      "--csv", path.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_F(CliTest, CleanRunExitsZeroAndSaysCompleted) {
    const CliRun run = RunCli(folder, Args("1,a,1\n2,b,2\n"));
    EXPECT_EQ(run.exitCode, 0);
    // Compared as a whole, so a clean run may print nothing else to standard error.
    EXPECT_EQ(run.err, "完了しました。\n");
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS").size(), 2u);
}

TEST_F(CliTest, RefusedLinesGoToTheRejectsFileAndExitThree) {
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("ID,NAME,PRICE\r\n1,a,1\r\n1,dup,2\r\n3,toolong,3\r\n4,d,4\r\n",
                                           {"--header", "--rejects", rejects}));
    EXPECT_EQ(run.exitCode, 3);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // line break and two spaces at the end require an indented cause below the message.
    EXPECT_EQ(run.err.rfind("行: 2 で読み込みエラーが発生しました。\n  ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n行: 3 で読み込みエラーが発生しました。\n  "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n完了しました。\n")) << run.err;
    std::ifstream in(rejects, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The header is repeated and the refused lines keep their order. They end in \n although the
    // input had \r\n.
    EXPECT_EQ(content.str(), "ID,NAME,PRICE\n1,dup,2\n3,toolong,3\n");
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS").size(), 2u);
}

TEST_F(CliTest, RecordsAcrossLinesReachTheRejectsFileAsRead) {
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("\xEF\xBB\xBFID,NAME,PRICE\r\n1,\"a\r\nb\",1\r\n1,\"dup\nx\",2\r\n2,c,3\r\n",
                                           {"--header", "--rejects", rejects}));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.err.rfind("行: 3 で読み込みエラーが発生しました。\n  ", 0), 0u) << run.err;
    // The byte order mark of the input is not carried over to the header, and the quotes and the
    // break inside the field come out as they were read.
    EXPECT_EQ(FileText(rejects), "ID,NAME,PRICE\n1,\"dup\nx\",2\n");
    EXPECT_EQ(QueryRows(db, "select ID, NAME from ITEMS order by ID"), (std::vector<Row>{{"1", "a\r\nb"}, {"2", "c"}}));
}

TEST_F(CliTest, RowsPerCallChangesNothingButTheCalls) {
    const std::string csv = "1,a,1\n1,dup,2\n2,b,2\n3,toolong,3\n4,d,4\n5,e,5\n5,f,6\n";
    std::vector<std::string> outputs;
    for (const char* rows : {"1", "2", "255"}) {
        SCOPED_TRACE(rows);
        const std::string rejects = (folder.path() / (std::string("rejects") + rows + ".csv")).string();
        // --replace clears what the previous pass left in the table. Without it, the second pass
        // would find its keys taken and refuse lines that should go in.
        const CliRun run = RunCli(folder, Args(csv, {"--replace", "--rejects", rejects, "--rows-per-call", rows}));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(FileText(rejects), "1,dup,2\n3,toolong,3\n5,f,6\n");
        EXPECT_EQ(QueryRows(db, "select ID, NAME from ITEMS order by ID"),
                  (std::vector<Row>{{"1", "a"}, {"2", "b"}, {"4", "d"}, {"5", "e"}}));
        outputs.push_back(run.err);
    }
    // The whole error text must match the one-row-per-call run, so line numbers, causes and their
    // order may not depend on the block size.
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    const CliRun help = RunCli(folder, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    EXPECT_EQ(help.out.rfind("usage: tabload-cli", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
    EXPECT_NE(help.out.find("Shift_JIS from Excel/Windows: CP943C"), std::string::npos) << help.out;
    // --version answers although the other required options, such as --table, are not given.
    const CliRun version = RunCli(folder, {"--database", "d", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tabload-cli " TABLOAD_VERSION "\n");
}

TEST_F(CliTest, RunFailureNamesTheLineAndTheColumn) {
    // The last field is a digit one followed by the letter O. "1.5e1" above it is a valid floating
    // point value, so the run gets as far as the bad field before it fails.
    const CliRun run = RunCli(folder, Args("ID,NAME,PRICE\n1,a,1\n\n2,b,1.5e1\n3,c,1O\n", {"--header"}));
    EXPECT_EQ(run.exitCode, 1);
    // Data line 4 (the header is not counted, the blank line is), column PRICE.
    EXPECT_NE(run.err.find("CSVファイルのインポートに失敗しました。\n  行: 4, 列 PRICE: \"1O\""), std::string::npos)
        << run.err;
}

// The old row 100 makes both halves of --replace visible. If the delete were kept, 100 would be
// gone; if the insert were kept, 1 would be there. Exit code, messages and rejects file are those
// of a real run with one refused line.
TEST_F(CliTest, DryRunReportsAsARealRunAndCommitsNothing) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("1,a,1\n1,dup,2\n", {"--replace", "--dry-run", "--rejects", rejects}));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("行: 2 で読み込みエラーが発生しました。"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dry run"), std::string::npos) << run.err;
    EXPECT_EQ(FileText(rejects), "1,dup,2\n");
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS"), (std::vector<Row>{{"100"}}));
}

TEST_F(CliTest, NoRejectsFileWithoutRefusedLines) {
    const std::string rejects = (folder.path() / "rejects.csv").string();
    EXPECT_EQ(RunCli(folder, Args("1,a,1\n", {"--rejects", rejects})).exitCode, 0);
    // An empty file would not do: its mere existence would tell a script that lines were refused.
    EXPECT_FALSE(std::filesystem::exists(rejects));
}

TEST_F(CliTest, FailedRunRollsBackExitsOneAndLeavesNoRejectsFile) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("1,a,1\n1,dup,2\n2,b,x\n", {"--replace", "--rejects", rejects}));
    EXPECT_FALSE(std::filesystem::exists(rejects));
    // Looks for "rejects" anywhere in a name, so a leftover under a longer, temporary name is
    // found as well as the final one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("rejects"), std::string::npos) << entry.path();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("CSVファイルのインポートに失敗しました。\n  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("x"), std::string::npos);
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS"), (std::vector<Row>{{"100"}}));
}

TEST_F(CliTest, ConnectionFailureAndUsageErrorExitTwo) {
    const CliRun missing = RunCli(folder, {"--database", (folder.path() / "none.fdb").string(), "--table", "T",
                                           "--csv", folder.WriteFile("x.csv", "1\n").string()});
    EXPECT_EQ(missing.exitCode, 2);
    // The server's cause follows the message.
    EXPECT_EQ(missing.err.rfind("データベースに接続できません\n  ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("none.fdb"), std::string::npos) << missing.err;
    // Neither --database nor --csv is given, so the usage text is expected along with the same
    // exit code as for a failed connection.
    const CliRun usage = RunCli(folder, {"--table", "T"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: tabload-cli"), std::string::npos);
}

// Each row runs with --replace over one old row: a run that loses data would show.
struct GuardCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    // Prepares the folder and gives the extra arguments (and the CSV text through `csv`).
    std::function<std::vector<std::string>(const TempFolder&, const TestDatabase&, std::string& csv)> prepare;
    int exitCode;
    // The IDs left in ITEMS afterwards. {{"100"}} means that the old row survived and nothing was
    // imported; {{"1"}} means that the replacement went through.
    std::vector<Row> rows;
    const char* errorPart;
    // Looks at files after the run. Rows without a check leave it null, and the test skips it.
    std::function<void(const TempFolder&)> check = nullptr;
};

// Googletest finds this by argument type and prints the name in its messages; without it, it would
// dump the struct's bytes.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

std::string Path(const TempFolder& folder, const char* name) { return (folder.path() / name).string(); }

// Exit code 2 stands for runs that are turned down before they change anything, 1 for a failed
// import and 3 for one completed with refused lines. Each row gives only what differs from a plain
// import of "1,a,1" with --replace.
const GuardCase kGuardCases[] = {
    {"fifo_as_csv",
     [](const TempFolder& f, const TestDatabase&, std::string&) {
         ::mkfifo(Path(f, "pipe.csv").c_str(), 0600);
         // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
         // program that did not look at the file type first would hang the test.
         return std::vector<std::string>{"--csv", Path(f, "pipe.csv")};
     },
     2, {{"100"}}, "regular file"},
    {"missing_csv", [](const TempFolder& f, const TestDatabase&, std::string&) {
         return std::vector<std::string>{"--csv", Path(f, "missing.csv")};
     },
     2, {{"100"}}, "missing.csv: No such file or directory"},
    {"csv_below_a_file", [](const TempFolder& f, const TestDatabase&, std::string&) {
         // The path goes through in.csv as if it were a folder. Args writes that regular file
         // after this function has returned but before the program starts, which gives "Not a
         // directory" rather than a missing file.
         return std::vector<std::string>{"--csv", Path(f, "in.csv") + "/data.csv"};
     },
     2, {{"100"}}, "in.csv/data.csv: Not a directory"},
    {"device_as_csv", [](const TempFolder&, const TestDatabase&, std::string&) {
         // /dev/zero can be opened and never ends, so reading it as CSV would never finish.
         return std::vector<std::string>{"--csv", "/dev/zero"};
     },
     2, {{"100"}}, "regular file"},
    {"rejects_is_a_link",
     [](const TempFolder& f, const TestDatabase&, std::string&) {
         // The target has known content so that the check can tell apart two kinds of damage: the
         // link replaced by a plain file, and the target written through the link.
         f.WriteFile("target.txt", "keep");
         std::filesystem::create_symlink(Path(f, "target.txt"), Path(f, "link.csv"));
         return std::vector<std::string>{"--rejects", Path(f, "link.csv")};
     },
     2, {{"100"}}, "symbolic link",
     [](const TempFolder& f) {
         EXPECT_TRUE(std::filesystem::is_symlink(Path(f, "link.csv")));
         EXPECT_EQ(FileText(Path(f, "target.txt")), "keep");
     }},
    {"rejects_is_the_database",
     [](const TempFolder&, const TestDatabase& db, std::string&) {
         return std::vector<std::string>{"--rejects", db.file.string()};
     },
     2, {{"100"}}, "cli.fdb"},
    {"rejects_is_the_csv_under_another_name",
     [](const TempFolder& f, const TestDatabase&, std::string& csv) {
         // The text has a refused line, so the run would have something to write over its own
         // input. The hard link has a different path but is the same file, which comparing names
         // alone would not show. in.csv is written here already because a hard link needs an
         // existing file.
         csv = "1,a,1\n1,dup,2\n";
         f.WriteFile("in.csv", csv);
         std::filesystem::create_hard_link(Path(f, "in.csv"), Path(f, "alias.csv"));
         return std::vector<std::string>{"--rejects", Path(f, "alias.csv")};
     },
     2, {{"100"}}, "the CSV file", [](const TempFolder& f) { EXPECT_EQ(FileText(Path(f, "in.csv")), "1,a,1\n1,dup,2\n"); }},
    {"rejects_in_a_missing_folder",
     [](const TempFolder& f, const TestDatabase&, std::string& csv) {
         csv = "1,a,1\n1,dup,2\n";
         return std::vector<std::string>{"--rejects", Path(f, "missing/rejects.csv")};
     },
     2, {{"100"}}, "No such file or directory"},
    {"rejects_to_dev_null_written_in_place",
     [](const TempFolder&, const TestDatabase&, std::string& csv) {
         // The one row here whose run completes. The check asks whether /dev/null is still a
         // character device, because moving a finished file over that name would replace the
         // device itself.
         csv = "1,a,1\n1,dup,2\n";
         return std::vector<std::string>{"--rejects", "/dev/null"};
     },
     3, {{"1"}}, "行: 2 で読み込みエラーが発生しました。",
     [](const TempFolder&) {
         struct stat info {};
         ASSERT_EQ(::stat("/dev/null", &info), 0);
         EXPECT_TRUE(S_ISCHR(info.st_mode));
     }},
    {"monitoring_table", [](const TempFolder&, const TestDatabase&, std::string&) {
         // This --table comes after the one from Args and wins over it.
         return std::vector<std::string>{"--table", "MON$ATTACHMENTS"};
     },
     2, {{"100"}}, "no user table"},
    {"system_table", [](const TempFolder&, const TestDatabase&, std::string&) {
         return std::vector<std::string>{"--table", "RDB$RELATIONS"};
     },
     2, {{"100"}}, "no user table"},
    {"read_only_database_fails_once",
     [](const TempFolder&, const TestDatabase& db, std::string& csv) {
         // Each of the three lines would fail on a read-only database. The test's search for "行:
         // 3" shows that the run stops at the first failure instead of reporting every line.
         csv = "1,a,1\n2,b,2\n3,c,3\n";
         MakeReadOnly(db);
         return std::vector<std::string>{};
     },
     1, {{"100"}}, "CSVファイルのインポートに失敗しました。\n  attempted update on read-only database",
     nullptr},
};

class CliGuardTest : public CliTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(CliGuardTest, NothingIsLostAndTheExitCodeTellsWhy) {
    const GuardCase& row = GetParam();
    // Must come before prepare, since one row makes the database read-only there and this insert
    // would then fail.
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    std::string csv = "1,a,1\n";
    const std::vector<std::string> extra = row.prepare(folder, db, csv);
    // Called after prepare, which may have replaced the CSV text.
    std::vector<std::string> args = Args(csv, {"--replace"});
    args.insert(args.end(), extra.begin(), extra.end());  // a later --csv wins
    const CliRun run = RunCli(folder, args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(row.errorPart), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("行: 3"), std::string::npos) << run.err;
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS order by ID"), row.rows);
    if (row.check) row.check(folder);
}

// The suffix generator names each test after its row, so a failing case can be picked out and run
// alone by name.
INSTANTIATE_TEST_SUITE_P(Rows, CliGuardTest, testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the server, with a row another connection has inserted and not committed.
class CliLockTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the open transaction goes before its session, and
    // the session before the dialogs and the database. The database is optional because SetUp may
    // skip before it creates one.
    TempFolder folder;
    std::optional<TestDatabase> db;
    ScriptedDialogs dialogs;
    std::unique_ptr<ImportSession> holder;
    std::optional<ImportTransaction> held;

    void SetUp() override {
        if (!SysdbaPassword()) {
            // A missing password normally skips these tests. With TABLOAD_REQUIRE_SERVER set it is
            // a failure, so a run that is meant to cover the server cannot pass by skipping.
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
            GTEST_SKIP() << "no SYSDBA password handed to the tests";
        }
        db = CreateDatabase(folder, "lock.fdb", 3,
                            "create table ITEMS (ID integer not null primary key, NAME varchar(5));"
                            "insert into ITEMS values (100, 'old');",
                            /*viaServer=*/true);
        ::setenv("ISC_PASSWORD", SysdbaPassword()->c_str(), 1);
        holder = std::make_unique<ImportSession>(dialogs);
        dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(*SysdbaPassword())});
        ASSERT_TRUE(holder->ConnectDatabase({"127.0.0.1", db->file.string(), ""}));
        held.emplace(holder->BeginImport("ITEMS"));
        // ID 2 is also the key of the second line that Start imports. As long as this insert is
        // neither committed nor rolled back, the server cannot decide whether the key is taken,
        // and the import's own insert has to wait.
        held->SetStatement({"insert into ITEMS values (2, 'held')"});
        held->Execute();
    }

    void TearDown() override {
        // Runs after a skipped or failed SetUp too; resetting an empty optional then does nothing.
        held.reset();  // rolled back
        ::unsetenv("ISC_PASSWORD");
    }

    pid_t Start(std::vector<std::string> extra) {
        std::vector<std::string> args{"--server", "127.0.0.1", "--database", db->file.string(), "--user", "SYSDBA",
                                      "--table", "ITEMS", "--csv",
                                      folder.WriteFile("in.csv", "1,a\n2,b\n3,c\n").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return StartCli(folder, args);
    }

    // Waits until the import's insert waits for the held row.
    void WaitUntilBlocked() {
        // 600 rounds of 50 ms give the import about 30 seconds to get stuck. State 1 is a
        // statement being executed; the query's own connection is left out because it would always
        // count itself. The holder's session is idle, so what remains is the import.
        for (int i = 0; i < 600; ++i) {
            const auto rows = QueryRows(*db,
                                        "select count(*) from MON$STATEMENTS where MON$STATE = 1 "
                                        "and MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
            if (rows.at(0).at(0) != "0") return;
            ::usleep(50'000);
        }
        // FAIL returns only from this helper. The calling test is marked as failed but goes on to
        // its next step, and so still collects the process it started.
        FAIL() << "the import never waited for the held row";
    }
};

TEST_F(CliLockTest, LockedRowIsRefusedAfterTheLockTimeout) {
    const CliRun run = WaitForCli(folder, Start({"--lock-timeout", "1"}));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("行: 2 で読み込みエラーが発生しました。\n  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PRIMARY"), std::string::npos) << run.err;
    // With the held row rolled back, a 2 in the result could only have come from the import.
    held.reset();
    EXPECT_EQ(QueryRows(*db, "select ID from ITEMS order by ID"), (std::vector<Row>{{"1"}, {"3"}, {"100"}}));
}

TEST_F(CliLockTest, ByDefaultTheImportWaitsUntilTheHolderRollsBack) {
    const pid_t pid = Start({});
    WaitUntilBlocked();
    // -1: the waiting transaction waits without a time limit.
    EXPECT_EQ(QueryRows(*db, "select t.MON$LOCK_TIMEOUT from MON$TRANSACTIONS t join MON$STATEMENTS s"
                             " on s.MON$TRANSACTION_ID = t.MON$TRANSACTION_ID"
                             " where s.MON$STATE = 1 and s.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
              (std::vector<Row>{{"-1"}}));
    held.reset();  // rolled back
    const CliRun run = WaitForCli(folder, pid);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(QueryRows(*db, "select ID from ITEMS order by ID"), (std::vector<Row>{{"1"}, {"2"}, {"3"}, {"100"}}));
}

TEST_F(CliLockTest, AHolderThatCommitsAnUpdateGivesTheServersUpdateConflict) {
    // Row 100 is one that --replace must delete, so this time the delete is what waits, before any
    // line of the file can be inserted.
    held->SetStatement({"update ITEMS set NAME = 'held' where ID = 100"});
    held->Execute();
    const pid_t pid = Start({"--replace"});
    WaitUntilBlocked();
    // The commit also keeps the row with ID 2 from SetUp, since both statements belong to one
    // transaction. The expected rows are therefore all the holder's, with nothing from the CSV
    // file.
    held->Commit();
    const CliRun run = WaitForCli(folder, pid);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("update conflicts with concurrent update"), std::string::npos) << run.err;
    EXPECT_EQ(QueryRows(*db, "select ID, NAME from ITEMS order by ID"),
              (std::vector<Row>{{"2", "held"}, {"100", "held"}}));
}

// A lock that stops an insert costs one line and exit code 3. A lock that stops the delete of
// --replace leaves the table's old content undecided, so the whole run fails with exit code 1.
TEST_F(CliLockTest, WithALockTimeoutALockedRowThatReplaceMustDeleteFailsTheRun) {
    held->SetStatement({"update ITEMS set NAME = 'held' where ID = 100"});
    held->Execute();
    const CliRun run = WaitForCli(folder, Start({"--lock-timeout", "1", "--replace"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("CSVファイルのインポートに失敗しました。\n  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a row is locked by another transaction"), std::string::npos) << run.err;
    held.reset();
    EXPECT_EQ(QueryRows(*db, "select ID, NAME from ITEMS order by ID"), (std::vector<Row>{{"100", "old"}}));
}

TEST_F(CliLockTest, SignalsCancelTheWaitingCallAndRollBack) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The held row stays locked through both passes, so the second import blocks just as the
        // first did.
        const pid_t pid = Start({"--lock-timeout", "0", "--replace"});
        WaitUntilBlocked();
        ::kill(pid, signal);
        const CliRun run = WaitForCli(folder, pid);
        // 130 for SIGINT (2) and 143 for SIGTERM (15). The program has to exit by itself with this
        // code: had the signal killed it, WaitForCli would give -1.
        EXPECT_EQ(run.exitCode, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("CSVファイルのインポートに失敗しました。"), std::string::npos) << run.err;
        EXPECT_EQ(QueryRows(*db, "select ID from ITEMS order by ID"), (std::vector<Row>{{"100"}}));
    }
}

}  // namespace
}  // namespace tabload::test
