// The progress line on a real terminal of a given width, resized during the run;
// and a connection through a server without a user name, which must say how to
// give one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_database.h"
#include "unique_fd.h"

extern char** environ;

namespace tabload::test {
namespace {

void SetColumns(int terminal, int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(terminal, TIOCSWINSZ, &size);
}

/// What a run showed on the terminal: each piece between carriage returns and
/// line ends, and how many pieces had come before the window was resized.
struct TerminalRun {
    int exitCode = -1;
    std::vector<std::string> pieces;
    std::size_t piecesBeforeResize = 0;
};

const std::regex kProgress(R"((\[#* *\] )? *\d+%)");

bool IsProgress(const std::string& piece) { return std::regex_match(piece, kProgress); }

// tabload-cli with standard error on a terminal `columns` wide, resized to
// `resizedTo` once the first progress line is there (0: never).
TerminalRun RunOnTerminal(const TempFolder& folder, std::vector<std::string> args, int columns, int resizedTo) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0)
        throw std::runtime_error("no pseudo-terminal");
    SetColumns(master.Get(), columns);
    const std::string slave = ::ptsname(master.Get());
    const std::string outPath = (folder.path() / "stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    args.insert(args.begin(), TABLOAD_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start tabload-cli");

    TerminalRun run;
    std::string piece;
    bool resized = resizedTo == 0;
    char buffer[4096];
    // Read until the terminal's last user, the child, has closed it (EIO).
    for (ssize_t got; (got = ::read(master.Get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c != '\r' && c != '\n') {
                piece += c;
                continue;
            }
            if (const auto clear = piece.find("\x1b[K"); clear != std::string::npos) piece.erase(clear, 3);
            if (!piece.empty()) run.pieces.push_back(piece);
            if (!resized && IsProgress(piece)) {
                SetColumns(master.Get(), resizedTo);
                run.piecesBeforeResize = run.pieces.size();
                resized = true;
            }
            piece.clear();
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

struct ProgressRow {
    const char* name;
    int columns;
    int resizedTo;    // 0: never
    int lines;        // in the CSV file
    bool barsDrawn;   // some progress lines show the bar, not the share alone
};

const ProgressRow kProgressRows[] = {
    {"narrow_terminal", 30, 0, 2000, true},
    {"too_narrow_for_a_bar_shows_the_share", 12, 0, 2000, false},
    {"wide_terminal_keeps_the_full_bar", 200, 0, 2000, true},
    {"narrowed_during_the_run", 80, 20, 100000, false},
};

void PrintTo(const ProgressRow& row, std::ostream* os) { *os << row.name; }

class ProgressLineTest : public testing::TestWithParam<ProgressRow> {};

TEST_P(ProgressLineTest, FitsTheTerminalsWidth) {
    const ProgressRow& row = GetParam();
    TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "progress.fdb", 3, "create table T (X integer, N varchar(10));");
    std::string csv;
    for (int i = 1; i <= row.lines; ++i) csv += std::to_string(i) + ",n\n";
    const TerminalRun run =
        RunOnTerminal(folder,
                      {"--database", db.connectName, "--user", "SYSDBA", "--table", "T", "--csv",
                       folder.WriteFile("t.csv", csv).string()},
                      row.columns, row.resizedTo);

    EXPECT_EQ(run.exitCode, 0);
    std::size_t progress = 0, bars = 0, narrowedAt = 0;
    for (std::size_t i = 0; i < run.pieces.size(); ++i) {
        const std::string& piece = run.pieces[i];
        if (!IsProgress(piece)) continue;
        ++progress;
        bars += piece.starts_with('[');
        const bool afterResize = row.resizedTo != 0 && i >= run.piecesBeforeResize;
        const int width = afterResize && narrowedAt ? row.resizedTo : row.columns;
        // One column stays free: the line never wraps.
        EXPECT_LT(static_cast<int>(piece.size()), std::min(width, 48)) << "'" << piece << "'";
        if (afterResize && !narrowedAt && static_cast<int>(piece.size()) < row.resizedTo) narrowedAt = i;
    }
    EXPECT_GE(progress, 2u);
    if (row.resizedTo != 0) {
        ASSERT_GT(run.piecesBeforeResize, 0u);
        // Redrawn for the new width while the lines went on.
        EXPECT_NE(narrowedAt, 0u);
    } else {
        EXPECT_EQ(bars > 0, row.barsDrawn);
    }
    EXPECT_EQ(QueryRows(db, "select count(*) from T").at(0).at(0), std::to_string(row.lines));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressLineTest, testing::ValuesIn(kProgressRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct UserRow {
    const char* name;
    bool throughServer;  // "localhost:" before the database
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool hinted;
};

const char* const kHint = "no user name was given, and a server needs one: --user NAME, or the variable ISC_USER";

const UserRow kUserRows[] = {
    {"server_option_without_a_user", false, {"--server", "localhost"}, {}, true},
    {"server_in_the_database_name_without_a_user", true, {}, {}, true},
    {"user_from_ISC_USER_and_a_wrong_password", true, {}, {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "wrong"}}, false},
    {"user_option_and_a_wrong_password", true, {"--user", "SYSDBA"}, {{"ISC_PASSWORD", "wrong"}}, false},
    // The embedded engine takes any user name and none.
    {"missing_local_file_without_a_user", false, {}, {}, false},
};

void PrintTo(const UserRow& row, std::ostream* os) { *os << row.name; }

class MissingUserTest : public testing::TestWithParam<UserRow> {};

TEST_P(MissingUserTest, ServerConnectionSaysWhereTheUserNameComesFrom) {
    const UserRow& row = GetParam();
    TempFolder folder;
    const std::string database = (folder.path() / "none.fdb").string();
    std::vector<std::string> args{TABLOAD_CLI_PATH, "--database", (row.throughServer ? "localhost:" : "") + database,
                                  "--table", "T", "--csv", folder.WriteFile("t.csv", "1\n").string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // This process's own ISC_USER and ISC_PASSWORD do not reach the run.
    std::map<std::string, std::string> env{{"ISC_USER", ""}, {"ISC_PASSWORD", ""}};
    for (const auto& [name, value] : row.env) env[name] = value;
    const ProgramOutput run = RunProgram(folder.path(), {args, env});

    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("データベースに接続できません"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kHint) != std::string::npos, row.hinted) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingUserTest, testing::ValuesIn(kUserRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
