// ISC_PASSWORD leaves tabload-cli.exe's environment once read: while the run is
// connected (its delete waits on a row this test holds), the process's
// environment block, which other programs can read and programs it starts
// inherit, holds no such variable, and the password's characters are nowhere in
// the memory around it, where an older block may lie.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// The process parameters as far as the environment block, which follows the
// command line in every Windows since NT.
struct ParametersToEnvironment {
    RTL_USER_PROCESS_PARAMETERS known;
    PVOID environment;
};

// The memory of the environment block of `process`: the block and what follows
// it in its allocation, where a shortened block leaves the bytes it lost.
std::wstring EnvironmentRoom(HANDLE process) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    ParametersToEnvironment parameters{};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        !ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr))
        throw std::runtime_error("the process's parameters cannot be read");
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQueryEx(process, parameters.environment, &region, sizeof region))
        throw std::runtime_error("the environment block's memory cannot be looked at");
    const auto begin = static_cast<const char*>(parameters.environment);
    const std::size_t size = std::min<std::size_t>(
        static_cast<const char*>(region.BaseAddress) + region.RegionSize - begin, 1 << 20);
    std::wstring room(size / sizeof(wchar_t), L'\0');
    SIZE_T read = 0;
    ReadProcessMemory(process, begin, room.data(), room.size() * sizeof(wchar_t), &read);
    room.resize(read / sizeof(wchar_t));
    return room;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(ProgramEnvironment, HoldsNoPasswordOnceItIsRead) {
    if (const auto why = WhyNoServer()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    SuiteDatabase database({"create table ITEMS (ID integer not null primary key, NAME varchar(20))",
                            "insert into ITEMS values (100, 'old')"});
    TempFolder folder;
    WriteFile(folder.path() / "data.csv", "1,a\n");
    auto held = std::make_unique<HeldRow>(database, "update ITEMS set NAME = 'held' where ID = 100");
    CliRun run;
    run.args = {"--database", database.name(), "--user", "SYSDBA", "--table", "ITEMS", "--replace", "--csv",
                folder / "data.csv"};
    // The password in ISC_PASSWORD alone; a mark shows that the block was read.
    run.env = {{"ISC_PASSWORD", SysdbaPassword()}, {"TABLOAD_TEST_SYSDBA_PASSWORD", ""},
               {"TABLOAD_TEST_MARK", "in-the-block"}};
    const auto cli = StartCli(folder.path(), run);
    for (const auto end = std::chrono::steady_clock::now() + 60s; !database.StatementUnderWay("delete");) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "tabload-cli.exe never waited on the held row";
        ASSERT_EQ(WaitForSingleObject(cli->process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << cli->Wait().err;
        std::this_thread::sleep_for(100ms);
    }

    const std::wstring room = EnvironmentRoom(cli->process());
    ASSERT_NE(room.find(L"TABLOAD_TEST_MARK=in-the-block"), std::wstring::npos);
    std::wstring upper = room;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    // The block as it stands ends at its first empty entry.
    EXPECT_EQ(upper.substr(0, upper.find(std::wstring(2, L'\0'))).find(L"ISC_PASSWORD="), std::wstring::npos);
    EXPECT_EQ(room.find(Wide(SysdbaPassword())), std::wstring::npos);

    held.reset();
    const CliOutput output = cli->Wait();
    EXPECT_EQ(output.exitCode, 0u) << output.err;
    EXPECT_EQ(database.Rows("select ID || ':' || NAME from ITEMS"), std::vector<std::string>{"1:a"});
}

}  // namespace
}  // namespace tabload::windows::test
