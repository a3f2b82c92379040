// Ctrl+C stops tabload-cli.exe while its delete waits on a row another
// transaction holds: the waiting call is cancelled, everything is rolled back,
// the exit code is 130 and the report says so. stop_test.sh starts this row and
// tabload-cli.exe with the arguments it writes, then sends the program SIGINT,
// which Wine hands to it as CTRL_C_EVENT.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "suite_database.h"

namespace tabload::windows::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitFor(const fs::path& file, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(StopByCtrlC, TheWaitingCallIsCancelledAndEverythingRolledBack) {
    const char* exchange = std::getenv("TABLOAD_TEST_STOP_DIR");
    if (!exchange || !*exchange) GTEST_SKIP() << "run by stop_test.sh, which starts tabload-cli.exe and stops it";
    if (const auto why = WhyNoServer()) FAIL() << *why;
    const fs::path dir = exchange;
    SuiteDatabase database({"create table ITEMS (ID integer not null primary key, NAME varchar(20))",
                            "insert into ITEMS values (100, 'old')"});
    TempFolder folder;
    WriteFile(folder.path() / "data.csv", "1,a\n2,b\n");

    // The old row is held by a transaction of this program until the end.
    auto holder = std::make_unique<Connection>(database.fb(), database.name(), database.login());
    auto hold = std::make_unique<Transaction>(*holder);
    {
        Status status;
        const std::string update = "update ITEMS set NAME = 'held' where ID = 100";
        database.fb().isc_dsql_execute_immediate(status.get(), holder->handle(), hold->handle(),
                                                 static_cast<unsigned short>(update.size()), update.c_str(), 3,
                                                 nullptr);
        Check(database.fb(), status, update);
    }
    {
        std::ofstream args(dir / "args.tmp", std::ios::binary);
        for (const std::string& arg :
             {std::string("--database"), database.name(), std::string("--user"), std::string("SYSDBA"),
              std::string("--table"), std::string("ITEMS"), std::string("--replace"), std::string("--csv"),
              folder / "data.csv", std::string("--rejects"), folder / "rej.csv", std::string("--report"),
              folder / "run.json"})
            args << arg << "\n";
    }
    fs::rename(dir / "args.tmp", dir / "args");

    // Waiting: its delete is under way in another attachment.
    const std::string waiting =
        "select cast(count(*) as varchar(10)) from MON$STATEMENTS where MON$STATE = 1 and "
        "MON$ATTACHMENT_ID <> current_connection and MON$SQL_TEXT containing 'delete'";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (database.Rows(waiting) != std::vector<std::string>{"1"}) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "tabload-cli.exe never waited on the held row";
        std::this_thread::sleep_for(200ms);
    }
    WriteFile(dir / "waiting", "");

    ASSERT_TRUE(WaitFor(dir / "exit", 60s)) << "tabload-cli.exe did not end after the signal";
    const std::string err = FileText(dir / "stderr.txt");
    EXPECT_EQ(std::stoi(FileText(dir / "exit")), 130) << err;
    EXPECT_NE(err.find("stopped by signal 2; nothing was imported"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(folder.path() / "rej.csv"));
    const std::string report = FileText(folder.path() / "run.json");
    EXPECT_NE(report.find("\"outcome\":\"stopped\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"exitCode\":130"), std::string::npos) << report;
    hold.reset();
    holder.reset();
    EXPECT_EQ(database.Rows("select ID || ':' || NAME from ITEMS"), std::vector<std::string>{"100:old"});
}

}  // namespace
}  // namespace tabload::windows::test
