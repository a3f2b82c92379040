// Ctrl+C stops tabload-cli.exe as SIGINT stops tabload-cli: the call under way is
// cancelled, everything is rolled back and the exit code is 130; a connection to
// a server that never answers is cut after the grace, and a second Ctrl+C ends the
// program at once with its files under their temporary names removed.
// stop_test.sh starts each run with the arguments its row writes and sends the
// program SIGINT, which Wine hands to it as CTRL_C_EVENT.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "suite_database.h"

namespace tabload::windows::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kSchema = {"create table ITEMS (ID integer not null primary key, NAME varchar(20))",
                                          "insert into ITEMS values (100, 'old')"};

// The exchange with stop_test.sh: a run's arguments and signals go out, its
// exit code and standard error come back.
class StopByCtrlC : public testing::Test {
protected:
    void SetUp() override {
        const char* exchange = std::getenv("TABLOAD_TEST_STOP_DIR");
        if (!exchange || !*exchange) GTEST_SKIP() << "run by stop_test.sh, which starts tabload-cli.exe and stops it";
        if (const auto why = WhyNoServer()) FAIL() << *why;
        dir = exchange;
        WriteFile(folder.path() / "data.csv", "1,a\n2,b\n");
    }

    /// Hands the run over; it is started at once.
    void Start(const std::string& database, int signals) {
        WriteFile(dir / "signals", std::to_string(signals));
        std::ofstream args(dir / "args.tmp", std::ios::binary);
        for (const std::string& arg : {std::string("--database"), database, std::string("--user"),
                                       std::string("SYSDBA"), std::string("--table"), std::string("ITEMS"),
                                       std::string("--replace"), std::string("--csv"), folder / "data.csv",
                                       std::string("--rejects"), folder / "rej.csv", std::string("--report"),
                                       folder / "run.json"})
            args << arg << "\n";
        args.close();
        fs::rename(dir / "args.tmp", dir / "args");
    }
    /// The run is where it is to be stopped: the signals go now.
    void Stop() {
        stoppedAt = Clock::now();
        WriteFile(dir / "ready", "");
    }
    /// Its exit code and standard error, once it has ended.
    std::pair<int, std::string> Ended() {
        for (const auto end = Clock::now() + 90s; !fs::exists(dir / "exit");) {
            if (Clock::now() > end) throw std::runtime_error("tabload-cli.exe never ended");
            std::this_thread::sleep_for(50ms);
        }
        endedAfter = Clock::now() - stoppedAt;
        const int exitCode = std::stoi(FileText(dir / "exit"));
        const std::string err = FileText(dir / "stderr.txt");
        fs::remove(dir / "exit");
        return {exitCode, err};
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    TempFolder folder;
    Clock::time_point stoppedAt;
    Clock::duration endedAfter{};
};

TEST_F(StopByCtrlC, TheWaitingCallIsCancelledAndEverythingRolledBack) {
    SuiteDatabase database(kSchema);
    // The old row is held by a transaction of this program until the end.
    auto held = std::make_unique<HeldRow>(database, "update ITEMS set NAME = 'held' where ID = 100");
    Start(database.name(), 1);
    // Waiting: its delete is under way in another attachment.
    for (const auto end = Clock::now() + 60s; !database.StatementUnderWay("delete");) {
        ASSERT_LT(Clock::now(), end) << "tabload-cli.exe never waited on the held row";
        std::this_thread::sleep_for(200ms);
    }
    Stop();
    const auto [exitCode, err] = Ended();
    EXPECT_EQ(exitCode, 130) << err;
    EXPECT_NE(err.find("stopped by signal 2; nothing was imported"), std::string::npos) << err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"data.csv", "run.json"}));
    const std::string report = FileText(folder.path() / "run.json");
    EXPECT_NE(report.find("\"outcome\":\"stopped\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"exitCode\":130"), std::string::npos) << report;
    held.reset();
    EXPECT_EQ(database.Rows("select ID || ':' || NAME from ITEMS"), std::vector<std::string>{"100:old"});
}

// A server that takes the connection and never answers: the link stays up, so
// only the stop can end the wait.
class SilentServer {
public:
    SilentServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (accepted_ != INVALID_SOCKET) closesocket(accepted_);
        closesocket(listener_);
        WSACleanup();
    }
    unsigned short port() const { return port_; }
    /// Waits up to a minute for the client to connect.
    bool Accept() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval limit{60, 0};
        if (select(0, &readable, nullptr, nullptr, &limit) != 1) return false;
        accepted_ = accept(listener_, nullptr, nullptr);
        return accepted_ != INVALID_SOCKET;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET accepted_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

TEST_F(StopByCtrlC, ACtrlCWhileConnectingToASilentServerEndsTheRunInSeconds) {
    if (UnderWine())
        GTEST_SKIP() << "under Wine the client forwarder's Linux library holds its socket as a Unix descriptor, "
                        "which Winsock can neither see nor cut";
    SilentServer server;
    Start("127.0.0.1/" + std::to_string(server.port()) + ":/tmp/never-answered.fdb", 1);
    ASSERT_TRUE(server.Accept()) << "tabload-cli.exe never connected";
    Stop();
    const auto [exitCode, err] = Ended();
    EXPECT_EQ(exitCode, 130) << err;
    EXPECT_NE(err.find("stopped by signal 2; nothing was imported"), std::string::npos) << err;
    // The grace of three seconds, then the connection is cut.
    EXPECT_LT(endedAfter, 15s);
    EXPECT_NE(FileText(folder.path() / "run.json").find("\"outcome\":\"stopped\""), std::string::npos);
}

TEST_F(StopByCtrlC, ASecondCtrlCEndsTheProgramAtOnceAndRemovesItsTemporaryFiles) {
    SilentServer server;
    Start("127.0.0.1/" + std::to_string(server.port()) + ":/tmp/never-answered.fdb", 2);
    ASSERT_TRUE(server.Accept()) << "tabload-cli.exe never connected";
    Stop();
    const auto [exitCode, err] = Ended();
    EXPECT_EQ(exitCode, 130) << err;
    // Ended before the grace was out, and before the run could say it stopped.
    EXPECT_LT(endedAfter, 2500ms);
    EXPECT_EQ(err.find("nothing was imported"), std::string::npos) << err;
    EXPECT_EQ(Files(), std::vector<std::string>{"data.csv"});
}

}  // namespace
}  // namespace tabload::windows::test
