// A Shift_JIS file from Excel imported by tabload-cli.exe where the ANSI code page
// is 932 (under Wine: LC_ALL=ja_JP.UTF-8 with the prefix's own compiled locale,
// which japanese_locale_test.sh sets for this program and so for what it starts):
// the program's arguments, a Japanese file name among them, arrive in that code
// page, '|' is never cut out of a double-byte character, and the rows are the
// ones Linux tabload-cli gives for the same file with --charset CP943C (run by
// japanese_locale_test.sh with the arguments the row writes).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "suite_database.h"

namespace tabload::windows::test {
namespace {

namespace fs = std::filesystem;

// Code page 932 bytes: 髙 (FB FC) and 﨑 (FA B1) of the IBM extensions, ① and ㈱ of
// NEC's, and ポ, 竹, 掛 (second byte 7C, the '|') and 表, ソ (second byte 5C, '\').
const std::string kShiftJisCsv =
    "ID|NAME\r\n"
    "1|\xFB\xFC\x8B\xB4\r\n"          // 髙橋
    "2|\xFA\xB1\x8E\x52\r\n"          // 﨑山
    "3|\x87\x40\x87\x8A\r\n"          // ①㈱
    "4|\x83\x7C\x92\x7C\x8A\x7C\r\n"  // ポ竹掛
    "5|\x95\x5C\x83\x5C\r\n"          // 表ソ
    "6|\"\x83\x7C|\x83\x5C\"\r\n";    // "ポ|ソ": the delimiter quoted
const std::vector<std::string> kRows = {"1:髙橋", "2:﨑山", "3:①㈱", "4:ポ竹掛", "5:表ソ", "6:ポ|ソ"};

const std::vector<std::string> kSchema = {
    "create table WIN_ITEMS (ID integer not null primary key, NAME varchar(20) character set UTF8)",
    "create table LINUX_ITEMS (ID integer not null primary key, NAME varchar(20) character set UTF8)"};

std::string Rows(SuiteDatabase& database, const std::string& table) {
    std::string text;
    for (const std::string& row : database.Rows("select ID || ':' || NAME from " + table + " order by ID"))
        text += row + "\n";
    return text;
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The Unix path Wine maps a Windows path to, for a Linux program.
std::string UnixPath(const fs::path& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* unix = toUnix(path.wstring().c_str());
    if (!unix) return {};
    std::string text(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

class ShiftJisTest : public testing::Test {
protected:
    void SetUp() override {
        if (const auto why = WhyNoServer()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        const char* locales = std::getenv("TABLOAD_TEST_LOCPATH");
        if (!locales || !*locales)
            GTEST_SKIP() << "no compiled ja_JP.UTF-8 locale handed to the tests (TABLOAD_TEST_LOCPATH, made by "
                            "scripts/wine-prefix): without it Wine's code page stays 1252";
        if (GetACP() != 932)
            FAIL() << "the ANSI code page is " << GetACP() << ", not 932: run under LC_ALL=ja_JP.UTF-8 with LOCPATH="
                   << locales << " (japanese_locale_test.sh)";
        database = std::make_unique<SuiteDatabase>(kSchema);
        // The file's own name is Japanese (商品.csv), in UTF-8 as the test writes it.
        csv = folder.path() / fs::path(u8"\u5546\u54C1.csv");
        std::ofstream(csv, std::ios::binary) << kShiftJisCsv;
    }

    CliRun Import(const std::string& csvPath, const std::string& table) const {
        CliRun run;
        run.args = {"--database", database->name(), "--user", "SYSDBA", "--charset", "CP943C", "--table", table,
                    "--csv", csvPath, "--header", "--delimiter", "|"};
        run.env = {{"ISC_PASSWORD", SysdbaPassword()}};
        return run;
    }

    TempFolder folder;
    std::unique_ptr<SuiteDatabase> database;
    fs::path csv;
};

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

TEST_F(ShiftJisTest, EveryCharacterArrivesWhole) {
    const CliOutput run = RunCli(folder.path(), Import(Utf8(csv), "WIN_ITEMS"));
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(Rows(*database, "WIN_ITEMS"), Joined(kRows));
}

TEST_F(ShiftJisTest, RowsAreThoseOfLinuxWithCp943c) {
    const char* exchange = std::getenv("TABLOAD_TEST_LINUX_RUN_DIR");
    if (!exchange || !*exchange)
        GTEST_SKIP() << "no Linux tabload-cli to compare with (configure with "
                        "-DTABLOAD_TEST_LINUX_CLI=.../tabload-cli)";
    const fs::path dir = exchange;
    const CliOutput windows = RunCli(folder.path(), Import(Utf8(csv), "WIN_ITEMS"));
    ASSERT_EQ(windows.exitCode, 0u) << windows.err;

    const std::string unixCsv = UnixPath(csv);
    ASSERT_FALSE(unixCsv.empty()) << "Wine gives no Unix path for " << csv.string();
    {
        std::ofstream args(dir / "args.tmp", std::ios::binary);
        for (const std::string& arg : Import(unixCsv, "LINUX_ITEMS").args) args << arg << "\n";
    }
    fs::rename(dir / "args.tmp", dir / "args");
    for (int waited = 0; !fs::exists(dir / "exit"); ++waited) {
        ASSERT_LT(waited, 600) << "the Linux run did not end";
        Sleep(100);
    }
    ASSERT_EQ(FileText(dir / "exit"), "0\n") << FileText(dir / "stderr.txt");
    EXPECT_EQ(Rows(*database, "LINUX_ITEMS"), Rows(*database, "WIN_ITEMS"));
}

}  // namespace
}  // namespace tabload::windows::test
