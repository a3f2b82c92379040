// The password and the terminal: the real tabload-cli, aborted mid-run with core
// dumps allowed, or stopped to look at its memory, must leave the password nowhere;
// and bytes from the file, the database or the command line must never drive the
// terminal that shows standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "test_database.h"
#include "unique_fd.h"

extern char** environ;

namespace tabload::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A password no other bytes of a run can hold by chance.
std::string Marker() {
    std::random_device random;
    std::ostringstream text;
    text << "pw-marker-" << std::hex << random() << random() << "-" << ::getpid();
    return text.str();
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file below `folder` that holds `needle`.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && FileBytes(entry.path()).find(needle) != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

/// What a child is started with.
struct Launch {
    std::vector<std::string> args;                           ///< the program first
    std::map<std::string, std::optional<std::string>> env;  ///< over this process's; nullopt removes
    fs::path workDir;                                        ///< its working folder, where a core file lands
    std::optional<std::string> typed;                        ///< typed at the password prompt on a terminal
};

/// A started program with core dumps allowed; standard output and error go to
/// files in its working folder, standard input is /dev/null or a terminal.
/// Killed and reaped when the object goes away, if it still runs.
class Child {
public:
    explicit Child(const Launch& launch) {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto eq = text.find('='); eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
        }
        for (const auto& [name, value] : launch.env) {
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        std::vector<std::string> args = launch.args, envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::string slaveName;
        if (launch.typed) {
            terminal_.Reset(::posix_openpt(O_RDWR | O_NOCTTY));
            if (!terminal_ || ::grantpt(terminal_.Get()) != 0 || ::unlockpt(terminal_.Get()) != 0)
                throw std::runtime_error("no pseudo-terminal");
            slaveName = ::ptsname(terminal_.Get());
        }
        const std::string dir = launch.workDir.string();
        const std::string outPath = (launch.workDir / "stdout.txt").string();
        const std::string errPath = (launch.workDir / "stderr.txt").string();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start " + args.at(0));
        if (pid_ == 0) {
            // Only calls that are safe after fork until exec.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            const int in = launch.typed ? ::open(slaveName.c_str(), O_RDWR | O_NOCTTY) : ::open("/dev/null", O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            ::setrlimit(RLIMIT_CORE, &core);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (launch.typed) Type(*launch.typed);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const noexcept { return pid_; }

    /// The exit code, or the negative number of the signal that ended it; a
    /// child still running after a minute is killed, so a hung run fails the test.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (Running()) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    /// True once it is stopped (by SIGSTOP); false when it ended instead, or ran on for a minute.
    bool WaitStopped() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
                return false;
            if (info.si_pid != 0) return info.si_code == CLD_STOPPED;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    // Not ended yet; an ended child is left to be reaped.
    bool Running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // Typed once the prompt has turned echo off: it flushes what came before.
    void Type(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            termios mode{};
            if (::tcgetattr(terminal_.Get(), &mode) == 0 && (mode.c_lflag & ECHO) == 0) break;
            if (!Running() || std::chrono::steady_clock::now() > deadline)
                return;  // it ended or never asked: the test's checks say so
            std::this_thread::sleep_for(10ms);
        }
        const std::string line = text + "\n";
        if (::write(terminal_.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot type at the prompt");
    }

    pid_t pid_ = -1;
    UniqueFd terminal_;
};

const char* const kItems =
    "create table ITEMS (ID integer not null primary key, NAME varchar(20), PRICE double precision);";

// Where the password comes from, and where the run is ended.
struct SecretRow {
    const char* name;
    bool typed;                      // at the prompt, else from ISC_PASSWORD
    const char* call;                // the client call the run is ended at
    const char* sql;                 // and the statement, for a statement's call
    bool viaServer = false;          // the real password, else a marker that opens the file embedded
};

void PrintTo(const SecretRow& row, std::ostream* os) { *os << row.name; }

const SecretRow kWhileConnecting{"from_the_environment_while_connecting", false, "isc_attach_database", ""};
const SecretRow kFromTheEnvironment{"from_the_environment_mid_import", false, "isc_dsql_prepare", "insert into"};
const SecretRow kTyped{"typed_at_the_prompt_mid_import", true, "isc_dsql_prepare", "insert into"};
const SecretRow kServerFromTheEnvironment{"through_the_server_from_the_environment_mid_import", false,
                                          "isc_dsql_prepare", "insert into", true};
const SecretRow kServerTyped{"through_the_server_typed_mid_import", true, "isc_dsql_prepare", "insert into", true};

class PasswordTest : public testing::TestWithParam<SecretRow> {
protected:
    TempFolder folder;
    std::string marker = Marker();
    std::optional<TestDatabase> db;

    void SetUp() override {
        if (GetParam().viaServer) {
            if (!SysdbaPassword()) {
                if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
                GTEST_SKIP() << "no SYSDBA password handed to the tests";
            }
            marker = *SysdbaPassword();
        }
        db = CreateDatabase(folder, "secrets.fdb", 3, kItems, GetParam().viaServer);
        fs::create_directory(folder.path() / "run");
    }

    // The real tabload-cli, ended at the row's call by `signal`; embedded, any password opens the file.
    Launch CliLaunch(int signal) const {
        const SecretRow& row = GetParam();
        Launch launch{{TABLOAD_CLI_PATH, "--database", db->connectName, "--user", "SYSDBA", "--table", "ITEMS",
                       "--csv", folder.WriteFile("in.csv", "1,a,1\n2,b,2\n").string()},
                      {{"FBCLIENT_LIBRARY", TABLOAD_FBCLIENT_HOOKS},
                       {"FBHOOK_CALL", row.call},
                       {"FBHOOK_SQL", row.sql},
                       {"FBHOOK_SIGNAL", std::to_string(signal)},
                       {"ISC_PASSWORD", std::nullopt},
                       {"TABLOAD_TEST_SYSDBA_PASSWORD", std::nullopt}},
                      folder.path() / "run",
                      std::nullopt};
        if (row.typed)
            launch.typed = marker;
        else
            launch.env["ISC_PASSWORD"] = marker;
        return launch;
    }
};

// Why a core file cannot show here, if it cannot: the kernel hands it to a
// program, or a process that may dump leaves none in its working folder.
std::optional<std::string> CoreFilesCannotShow(const fs::path& folder, const std::string& marker) {
    const std::string pattern = FileBytes("/proc/sys/kernel/core_pattern");
    if (pattern.starts_with("|")) return "core_pattern hands core dumps to a program: " + pattern;
    const fs::path dir = folder / "control";
    fs::create_directory(dir);
    Child shell({{"/bin/sh", "-c", "kill -ABRT $$"}, {{"ISC_PASSWORD", marker}}, dir, std::nullopt});
    if (shell.Wait() != -SIGABRT) return "a shell could not abort itself";
    if (FilesHolding(dir, marker).empty())
        return "a process that may dump left no core file in its folder (core_pattern " + pattern +
               ", or RLIMIT_CORE's hard limit is 0)";
    return std::nullopt;
}

TEST_P(PasswordTest, AbortHoldingThePasswordLeavesNoCoreFileWithIt) {
    if (const auto why = CoreFilesCannotShow(folder.path(), marker)) GTEST_SKIP() << *why;
    Child cli(CliLaunch(SIGABRT));
    EXPECT_EQ(cli.Wait(), -SIGABRT) << FileBytes(folder.path() / "run" / "stderr.txt");

    EXPECT_EQ(FilesHolding(folder.path() / "run", marker), std::vector<std::string>{});
    EXPECT_EQ(QueryRows(*db, "select count(*) from ITEMS"), std::vector<Row>{{"0"}});
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordTest, testing::Values(kWhileConnecting, kFromTheEnvironment, kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows stopped once connected.
class ConnectedPasswordTest : public PasswordTest {};

// Stopped mid-import: neither its environment nor its memory holds the password any more.
TEST_P(ConnectedPasswordTest, RunHoldsNoCopyOfThePassword) {
    if (TABLOAD_SANITIZED && !GetParam().typed)
        GTEST_SKIP() << "the sanitizers' runtime keeps a copy of the environment it started with";
    Child cli(CliLaunch(SIGSTOP));
    ASSERT_TRUE(cli.WaitStopped()) << FileBytes(folder.path() / "run" / "stderr.txt");
    const std::string proc = "/proc/" + std::to_string(cli.Pid());
    const UniqueFd environment(::open((proc + "/environ").c_str(), O_RDONLY));
    if (!environment && errno == EACCES) GTEST_SKIP() << "another process's memory cannot be read here";
    const std::string environmentText = FileBytes(proc + "/environ");
    ASSERT_NE(environmentText.find("FBHOOK_CALL="), std::string::npos) << "the environment was read";
    EXPECT_EQ(environmentText.find(marker), std::string::npos) << "in /proc/PID/environ";

    // Every readable mapping of the process, as a debugger would see it.
    const UniqueFd memory(::open((proc + "/mem").c_str(), O_RDONLY));
    ASSERT_TRUE(memory) << std::strerror(errno);
    std::ifstream maps(proc + "/maps");
    std::string line;
    std::vector<std::string> holders;
    bool sawItsArguments = false;  // the scan reads what the process holds
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.empty() || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]") continue;
        const auto dash = range.find('-');
        const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Read a piece at a time, each overlapping the last by a text's length. A
        // sanitizer's shadow mappings run to terabytes of untouched pages, far
        // beyond anything the program holds: passed over.
        constexpr std::uint64_t kLargestHeld = std::uint64_t{1} << 32;
        if (end - begin > kLargestHeld) continue;
        constexpr std::uint64_t kPiece = 1 << 20;
        const std::size_t overlap = std::max(marker.size(), db->file.string().size());
        std::string bytes;
        bool holds = false;
        for (std::uint64_t at = begin; at < end && !holds;) {
            const std::uint64_t length = std::min(kPiece, end - at);
            bytes.resize(length);
            const ssize_t got = ::pread(memory.Get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
            if (got <= 0) break;
            bytes.resize(static_cast<std::size_t>(got));
            holds = bytes.find(marker) != std::string::npos;
            sawItsArguments = sawItsArguments || bytes.find(db->file.string()) != std::string::npos;
            if (static_cast<std::uint64_t>(got) < length || at + length >= end) break;
            at += length - overlap;
        }
        if (holds) holders.push_back(line);
    }
    ASSERT_TRUE(sawItsArguments);
    EXPECT_EQ(holders, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectedPasswordTest,
                         testing::Values(kFromTheEnvironment, kTyped, kServerFromTheEnvironment, kServerTyped),
                         [](const auto& info) { return std::string(info.param.name); });

// Text shown on standard error that came from outside: each control byte would
// reach the terminal (ESC ] sets the window's title, ESC [ 2J clears the screen).
struct TerminalRow {
    const char* name;
    std::vector<std::string> args;  // {dir} stands for the test's folder
    std::string csv;
    std::map<std::string, std::string> env;
    int exitCode;
    const char* part;  // the message, its outside text cleaned
};

const std::string kTitle = "\x1b]0;owned\x07";
const std::string kClear = "\x1b[2J";
const std::string kRed = "\x1b[31m";

const TerminalRow kTerminalRows[] = {
    {"header_names_for_match_header", {"--header", "--match-header"},
     kTitle + "ID," + kClear + "NAME" + kRed + "\n1,a,1\n", {}, 2, "--match-header: no column \"?]0;owned?ID\""},
    {"names_of_columns", {"--columns", "ID,NA" + kClear + "ME\x07"}, "1,a,1\n", {}, 2, "NA?[2JME?"},
    {"table_name", {"--table", "IT" + kTitle + "EMS"}, "1,a,1\n", {}, 2, "no user table IT?]0;owned?EMS"},
    {"missing_csv_path", {"--csv", "{dir}/no" + kRed + "such.csv"}, "", {}, 2, "no?[31msuch.csv: No such file"},
    {"csv_path_of_a_folder", {"--csv", "{dir}/folder" + kClear}, "", {}, 2, "folder?[2J"},
    {"rejects_path", {"--rejects", "{dir}/none" + kTitle + "/rejects.csv"}, "1,a,1\n", {}, 2, "none?]0;owned?"},
    {"report_path", {"--report", "{dir}/none" + kClear + "/report.json"}, "1,a,1\n", {}, 2, "none?[2J"},
    {"unknown_argument", {"--tab" + kClear + "le"}, "1,a,1\n", {}, 2, "unknown argument: --tab?[2Jle"},
    {"database_path_in_the_connect_failure", {"--database", "{dir}/no" + kClear + "such.fdb"}, "1,a,1\n", {}, 2,
     "no?[2Jsuch.fdb"},
    {"client_library_path", {}, "1,a,1\n", {{"FBCLIENT_LIBRARY", "{dir}/no" + kRed + "lib.so"}}, 2, "no?[31mlib.so"},
    {"field_quoted_in_a_refusal", {}, "\"1" + kTitle + "\",a,1\n2,b,2\n", {}, 3, "1?]0;owned?"},
    {"field_quoted_in_the_run_failure", {}, "1,a,\"" + kClear + "\tx\"\n", {}, 1, "?[2J?x"},
    {"column_name_in_the_blocks_warning", {"--table", "COUNTED", "--rows-per-call", "8"}, "1,1\n", {}, 0,
     "the identity column N?[31mO"},
};

std::string InFolder(std::string text, const fs::path& folder) {
    if (const auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, folder.string());
    return text;
}

// Each byte that would be a control to the terminal, with where it stands.
std::string ControlBytes(const std::string& text) {
    std::ostringstream found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f) found << " 0x" << std::hex << int(c) << "@" << std::dec << i;
    }
    return found.str();
}

void PrintTo(const TerminalRow& row, std::ostream* os) { *os << row.name; }

class TerminalTextTest : public testing::TestWithParam<TerminalRow> {};

TEST_P(TerminalTextTest, NoControlByteReachesStandardError) {
    const TerminalRow& row = GetParam();
    TempFolder folder;
    const TestDatabase db = CreateDatabase(
        folder, "terminal.fdb", 3,
        std::string(kItems) + "create table COUNTED (\"N" + kRed + "O\" integer generated by default as identity,"
                              " V integer);");
    fs::create_directory(folder.path() / ("folder" + kClear));
    std::vector<std::string> args{TABLOAD_CLI_PATH, "--database", db.connectName, "--user", "SYSDBA", "--table",
                                  "ITEMS", "--csv", folder.WriteFile("in.csv", row.csv).string()};
    // A later option wins over the one above.
    for (const std::string& arg : row.args) args.push_back(InFolder(arg, folder.path()));
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : row.env) env[name] = InFolder(value, folder.path());
    const ProgramOutput outcome = RunProgram(folder.path(), {args, env});

    EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find(row.part), std::string::npos) << outcome.err;
    EXPECT_EQ(ControlBytes(outcome.err), "") << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalTextTest, testing::ValuesIn(kTerminalRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
