// tabload-cli in bounded time whatever the server or the link do: a signal ends
// the run within seconds with the database as it was, also when the server has
// stopped or the link has been cut; a link that goes silent fails the run once its
// limit has passed; a server that is only stopped, its system still answering, is
// waited for. Real processes throughout: a Firebird server of the test's own (it
// is stopped, so never the shared one), and a network namespace whose link the
// test cuts. Both need root; the tests say why they are skipped where they cannot
// be made.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection_sockets.h"
#include "private_server.h"
#include "import_session.h"
#include "program_run.h"
#include "scripted_dialogs.h"
#include "test_database.h"
#include "unique_fd.h"

extern char** environ;

namespace tabload::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLines = 400000;
// Far beyond the few seconds a stop takes, far below the quarter of an hour of a wait without end.
constexpr auto kSignalBound = 20s;

std::string IpProgram() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

/// A network namespace joined to this one by a veth pair, each end with an
/// address of a /30 of its own; the link can be cut and mended. The namespace,
/// the pair and the route are removed at the end, on every path.
class LinkedNamespace {
public:
    LinkedNamespace() {
        if (::geteuid() != 0) throw NotHere("a network namespace needs root");
        ip_ = IpProgram();
        if (ip_.empty()) throw NotHere("no ip program (iproute2)");
        // Named and numbered by the process, so that tests running side by side never meet.
        const int pid = static_cast<int>(::getpid());
        name_ = "tlbt" + std::to_string(pid);
        hostSide_ = name_ + "h";
        const int subnet = pid % 16384;
        const std::string prefix = "10.213." + std::to_string(subnet / 64) + ".";
        network_ = prefix + std::to_string(subnet % 64 * 4) + "/30";
        hostAddress_ = prefix + std::to_string(subnet % 64 * 4 + 1);
        const std::string inside = prefix + std::to_string(subnet % 64 * 4 + 2);
        std::string why;
        if (!Shell(ip_ + " netns add " + name_, &why)) throw NotHere("ip netns add failed: " + why);
        made_ = true;
        const std::string in = ip_ + " netns exec " + name_ + " " + ip_;
        const bool linked =
            Shell(ip_ + " link add " + hostSide_ + " type veth peer name " + name_ + "n netns " + name_, &why) &&
            Shell(ip_ + " addr add " + hostAddress_ + "/30 dev " + hostSide_, &why) &&
            Shell(ip_ + " link set " + hostSide_ + " up", &why) &&
            Shell(in + " addr add " + inside + "/30 dev " + name_ + "n", &why) &&
            Shell(in + " link set " + name_ + "n up", &why) &&
            // While the link is down the server's packets would take the default
            // route out of the machine: here they are dropped.
            Shell(ip_ + " route add blackhole " + network_ + " metric 4000", &why);
        if (!linked) throw NotHere("the namespace's link cannot be made: " + why);
    }
    ~LinkedNamespace() {
        if (!made_) return;
        Shell(ip_ + " route del blackhole " + network_ + " metric 4000");
        Shell(ip_ + " link del " + hostSide_);  // both ends
        Shell(ip_ + " netns del " + name_);
    }
    LinkedNamespace(const LinkedNamespace&) = delete;
    LinkedNamespace& operator=(const LinkedNamespace&) = delete;

    const std::string& HostAddress() const { return hostAddress_; }
    /// The command words that run a program inside the namespace.
    std::vector<std::string> Inside() const { return {ip_, "netns", "exec", name_}; }
    /// Nothing passes any more, either way, and neither side is told.
    void Cut() const { ASSERT_TRUE(Shell(CutCommand())); }
    /// The same as a shell command, to be run in this machine's own namespace.
    std::string CutCommand() const { return ip_ + " link set " + hostSide_ + " down"; }
    void Mend() const {
        Shell(ip_ + " link set " + hostSide_ + " up");
        // The address comes back once the link is up again.
        const auto until = Clock::now() + 10s;
        std::string routes;
        while (Clock::now() < until && !(Shell(ip_ + " -4 route show dev " + hostSide_, &routes) &&
                                         routes.find(hostAddress_) != std::string::npos))
            std::this_thread::sleep_for(50ms);
    }

private:
    std::string ip_, name_, hostSide_, network_, hostAddress_;
    bool made_ = false;
};

/// tabload-cli started in the background, its standard error kept in a file;
/// killed and reaped at the end if it is still running.
class CliProcess {
public:
    CliProcess(const TempFolder& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix = {})
        : errPath_(folder.path() / "stderr.txt") {
        std::vector<std::string> words = prefix;
        words.push_back(TABLOAD_CLI_PATH);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<std::string> envText;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("ISC_PASSWORD=")) envText.emplace_back(*entry);
        envText.push_back("ISC_PASSWORD=" + SysdbaPassword().value_or(""));
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) throw std::runtime_error("cannot start " + words[0]);
    }
    ~CliProcess() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (exitCode_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    /// The exit code (minus the signal that ended it), or nothing when it is still
    /// running after `limit`.
    std::optional<int> EndWithin(Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (Running() && Clock::now() < until) std::this_thread::sleep_for(20ms);
        return exitCode_;
    }
    std::string Err() const { return FileText(errPath_); }

private:
    fs::path errPath_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

std::string Seconds(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 1000.0) + " s";
}

/// A database on the server with the table ITEMS and its one old row, and a
/// CSV file of kLines new ones, long enough to be cut in the middle.
class ImportOverServer : public testing::Test {
protected:
    TempFolder folder;
    std::optional<LinkedNamespace> link;
    std::optional<PrivateServer> server;
    TestDatabase db;

    // Through the namespace's link, or on the loopback address.
    bool throughNamespace_ = false;

    void SetUp() override {
        if (!SysdbaPassword()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
            GTEST_SKIP() << "no SYSDBA password handed to the tests";
        }
        try {
            if (throughNamespace_) link.emplace();
            server.emplace(link ? link->HostAddress() : "127.0.0.1");
        } catch (const NotHere& e) {
            GTEST_SKIP() << e.what();
        }
        db.file = server->DatabasePath("items.fdb");
        db.connectName = server->Server() + ":" + db.file.string();
        db.viaServer = true;
        RunIsql(folder.path(), "",
                "create database " + SqlString(db.connectName) + " user 'SYSDBA' password " +
                    SqlString(*SysdbaPassword()) +
                    ";\ncreate table ITEMS (ID integer not null primary key, NAME varchar(20));\n"
                    "insert into ITEMS values (-1, 'old');\ncommit;\n");
        std::string csv;
        for (int i = 0; i < kLines; ++i) csv += std::to_string(i) + ",name" + std::to_string(i) + "\n";
        folder.WriteFile("items.csv", csv);
    }

    std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"--server", server->Server(), "--database", db.file.string(),
                                      "--user",   "SYSDBA",         "--table",    "ITEMS",
                                      "--csv",    (folder.path() / "items.csv").string(), "--replace"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Returns once the server has taken some of the run's rows, the run still going.
    void WaitUntilInserting(CliProcess& cli) {
        const auto until = Clock::now() + 30s;
        while (cli.Running() && Clock::now() < until) {
            const auto rows = QueryRows(db,
                                        "select coalesce(sum(r.MON$RECORD_INSERTS), 0) from MON$ATTACHMENTS a"
                                        " join MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID"
                                        " where a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
            if (rows.at(0).at(0) != "0") break;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(cli.Running()) << "the run ended before it could be interrupted:\n" << cli.Err();
    }

    std::vector<Row> Items() { return QueryRows(db, "select ID, NAME from ITEMS order by ID"); }
};

class StoppedServer : public ImportOverServer, public testing::WithParamInterface<int> {};

TEST_P(StoppedServer, ASignalEndsTheRunInSecondsAndTheServerRollsItBack) {
    CliProcess cli(folder, Args());
    ASSERT_NO_FATAL_FAILURE(WaitUntilInserting(cli));
    server->Stop();
    const auto sent = Clock::now();
    ::kill(cli.Pid(), GetParam());
    const auto exitCode = cli.EndWithin(kSignalBound);
    const auto took = Clock::now() - sent;
    server->Resume();
    ASSERT_TRUE(exitCode) << "still running " << Seconds(kSignalBound) << " after the signal:\n" << cli.Err();
    EXPECT_EQ(*exitCode, 128 + GetParam()) << cli.Err();
    EXPECT_NE(cli.Err().find("stopped by signal " + std::to_string(GetParam())), std::string::npos) << cli.Err();
    EXPECT_EQ(Items(), (std::vector<Row>{{"-1", "old"}}));
    std::cout << "ended " << Seconds(took) << " after the signal\n";
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedServer, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("sigterm") : std::string("sigint");
                         });

TEST_F(ImportOverServer, ASignalWhileConnectingToAStoppedServerEndsTheRunInSeconds) {
    // Its system takes the connection; the server never answers it.
    server->Stop();
    CliProcess cli(folder, Args());
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(cli.Running()) << cli.Err();
    const auto sent = Clock::now();
    ::kill(cli.Pid(), SIGTERM);
    const auto exitCode = cli.EndWithin(kSignalBound);
    const auto took = Clock::now() - sent;
    server->Resume();
    ASSERT_TRUE(exitCode) << "still running " << Seconds(kSignalBound) << " after the signal:\n" << cli.Err();
    EXPECT_EQ(*exitCode, 143) << cli.Err();
    EXPECT_EQ(Items(), (std::vector<Row>{{"-1", "old"}}));
    std::cout << "ended " << Seconds(took) << " after the signal\n";
}

TEST_F(ImportOverServer, AStoppedServerWhoseSystemStillAnswersIsWaitedFor) {
    // Three times the limit: a server that is busy or waits on a lock looks the same.
    CliProcess cli(folder, Args({"--network-timeout", "2"}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilInserting(cli));
    server->Stop();
    std::this_thread::sleep_for(6s);
    server->Resume();
    const auto exitCode = cli.EndWithin(60s);
    ASSERT_TRUE(exitCode) << cli.Err();
    EXPECT_EQ(*exitCode, 0) << cli.Err();
    EXPECT_EQ(QueryRows(db, "select count(*), min(ID), max(ID) from ITEMS"),
              (std::vector<Row>{{std::to_string(kLines), "0", std::to_string(kLines - 1)}}));
}

class CutLink : public ImportOverServer {
protected:
    CutLink() { throughNamespace_ = true; }
};

TEST_F(CutLink, ASignalAfterTheCutEndsTheRunInSeconds) {
    CliProcess cli(folder, Args(), link->Inside());
    ASSERT_NO_FATAL_FAILURE(WaitUntilInserting(cli));
    ASSERT_NO_FATAL_FAILURE(link->Cut());
    std::this_thread::sleep_for(500ms);
    const auto sent = Clock::now();
    ::kill(cli.Pid(), SIGINT);
    const auto exitCode = cli.EndWithin(kSignalBound);
    const auto took = Clock::now() - sent;
    link->Mend();
    ASSERT_TRUE(exitCode) << "still running " << Seconds(kSignalBound) << " after the signal:\n" << cli.Err();
    EXPECT_EQ(*exitCode, 130) << cli.Err();
    EXPECT_EQ(Items(), (std::vector<Row>{{"-1", "old"}}));
    std::cout << "ended " << Seconds(took) << " after the signal\n";
}

TEST_F(CutLink, ASilentLinkFailsTheRunOnceItsLimitHasPassed) {
    CliProcess cli(folder, Args({"--network-timeout", "5"}), link->Inside());
    ASSERT_NO_FATAL_FAILURE(WaitUntilInserting(cli));
    ASSERT_NO_FATAL_FAILURE(link->Cut());
    const auto cut = Clock::now();
    const auto exitCode = cli.EndWithin(60s);
    const auto took = Clock::now() - cut;
    link->Mend();
    ASSERT_TRUE(exitCode) << "still running a minute after the cut:\n" << cli.Err();
    EXPECT_EQ(*exitCode, 1) << cli.Err();
    const std::string err = cli.Err();
    EXPECT_NE(err.find("CSVファイルのインポートに失敗しました。"), std::string::npos) << err;
    EXPECT_NE(err.find("data from the connection"), std::string::npos) << err;
    EXPECT_EQ(Items(), (std::vector<Row>{{"-1", "old"}}));
    std::cout << "failed " << Seconds(took) << " after the cut\n";
}

// The link cut just as the commit goes out: whether it was committed only the
// server knows. The run says so (exit 4), names the lost connection as the
// cause (not the earlier refused line's), and keeps the refused lines.
TEST_F(CutLink, ALinkCutAtTheCommitLeavesItsOutcomeUnknown) {
    const auto csv = folder.WriteFile("few.csv", "1,a\n2,b\n1,dup\n3,c\n");
    const std::string rejects = (folder.path() / "rej.csv").string();
    const std::map<std::string, std::string> hook{
        {"FBCLIENT_LIBRARY", TABLOAD_FBCLIENT_HOOKS},
        {"FBHOOK_CALL", "isc_commit_transaction"},
        {"FBHOOK_SQL", "insert into"},
        {"FBHOOK_RUN", "nsenter --net=/proc/" + std::to_string(::getpid()) + "/ns/net " + link->CutCommand()}};
    for (const auto& [name, value] : hook) ::setenv(name.c_str(), value.c_str(), 1);
    CliProcess cli(folder,
                   {"--server", server->Server(), "--database", db.file.string(), "--user", "SYSDBA", "--table",
                    "ITEMS", "--csv", csv.string(), "--replace", "--rejects", rejects, "--network-timeout", "5"},
                   link->Inside());
    for (const auto& [name, value] : hook) ::unsetenv(name.c_str());
    const auto exitCode = cli.EndWithin(60s);
    link->Mend();
    ASSERT_TRUE(exitCode) << "still running a minute after the cut:\n" << cli.Err();
    const std::string err = cli.Err();
    EXPECT_EQ(*exitCode, 4) << err;
    const std::size_t said = err.find("tabload-cli: the connection was lost while committing");
    ASSERT_NE(said, std::string::npos) << err;
    const std::string cause = err.substr(0, said).substr(err.rfind("コミット中", said) == std::string::npos
                                                              ? 0
                                                              : err.rfind("コミット中", said));
    EXPECT_NE(cause.find("connection"), std::string::npos) << err;
    EXPECT_EQ(cause.find("PRIMARY or UNIQUE"), std::string::npos) << err;
    EXPECT_EQ(FileText(rejects), "1,dup\n");
}

// What the wizard gets too: the session sets the limit on the connection it makes.
struct LimitRow {
    const char* name;
    std::optional<int> setSeconds;  ///< nothing: the session's default
    int userTimeoutMs;              ///< 0: the system's own
};

void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

class SessionLimit : public testing::TestWithParam<LimitRow> {};

TEST_P(SessionLimit, TheConnectionToTheServerCarriesTheLimit) {
    if (!SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "limit.fdb", 3, "", /*viaServer=*/true);
    ScriptedDialogs dialogs;
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(*SysdbaPassword())});
    ImportSession session(dialogs);
    if (GetParam().setSeconds) session.SetNetworkTimeout(*GetParam().setSeconds);
    const SocketSnapshot before = SocketSnapshot::Take();
    ASSERT_TRUE(session.ConnectDatabase({"127.0.0.1", db.file.string(), ""})) << session.ConnectFailureCause();
    std::vector<int> tcp;
    for (const int fd : before.OpenedSince()) {
        int domain = 0;
        socklen_t length = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_INET) tcp.push_back(fd);
    }
    ASSERT_EQ(tcp.size(), 1u);
    int userTimeout = -1, keepAlive = -1;
    socklen_t length = sizeof userTimeout;
    ASSERT_EQ(::getsockopt(tcp[0], IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, &length), 0);
    length = sizeof keepAlive;
    ASSERT_EQ(::getsockopt(tcp[0], SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length), 0);
    EXPECT_EQ(userTimeout, GetParam().userTimeoutMs);
    if (GetParam().userTimeoutMs > 0) {
        EXPECT_EQ(keepAlive, 1);
    }
}

const LimitRow kLimitRows[] = {
    {"by_default_two_minutes", std::nullopt, 120000},
    {"as_set", 7, 7000},
    {"zero_leaves_it_to_the_system", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, SessionLimit, testing::ValuesIn(kLimitRows),
                         [](const testing::TestParamInfo<LimitRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
