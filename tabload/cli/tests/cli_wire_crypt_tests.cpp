// The link to the server is as encrypted as the user asked: --wire-crypt
// required refuses a server that will not encrypt, before anything is done, and
// an unencrypted link is never taken without a word. A server of the test's own
// runs with encryption switched off (never the shared one, which encrypts).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "private_server.h"
#include "program_run.h"
#include "test_database.h"

namespace tabload::test {
namespace {

constexpr const char* kUnencrypted = "the link to the server is not encrypted";

struct WireRow {
    const char* name;
    bool serverEncrypts;             // the shared server (WireCrypt = Required); else one with Disabled
    std::vector<std::string> extra;  // the options under test
    int exitCode;
    bool saysUnencrypted;
    const char* errorPart = nullptr;
};

void PrintTo(const WireRow& row, std::ostream* os) { *os << row.name; }

const WireRow kRows[] = {
    {"unencrypting_server_by_default_is_said", false, {}, 0, true},
    {"unencrypting_server_refused_when_required", false, {"--wire-crypt", "required"}, 2, false,
     "データベースに接続できません"},
    {"encrypting_server_when_required", true, {"--wire-crypt", "required"}, 0, false},
    {"encrypting_server_by_default", true, {}, 0, false},
    // The shared server requires encryption: the option reaches the client library.
    {"disabled_on_request_against_a_server_that_requires_it", true, {"--wire-crypt", "disabled"}, 2, false,
     "Incompatible wire encryption levels"},
};

class WireCryptTest : public testing::TestWithParam<WireRow> {
protected:
    TempFolder folder;
};

TEST_P(WireCryptTest, TheLinkIsAsEncryptedAsAskedAndSaidWhenNot) {
    const WireRow& row = GetParam();
    if (!SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    std::optional<PrivateServer> server;
    std::string serverName = "127.0.0.1";
    std::string database;
    if (!row.serverEncrypts) {
        try {
            server.emplace("127.0.0.1", "WireCrypt = Disabled");
        } catch (const NotHere& e) {
            GTEST_SKIP() << e.what();
        }
        serverName = server->Server();
        database = server->DatabasePath("wire.fdb");
        RunIsql(folder.path(), "",
                "create database " + SqlString(serverName + ":" + database) + " user 'SYSDBA' password " +
                    SqlString(*SysdbaPassword()) + ";\ncreate table ITEMS (ID integer);\ncommit;\n");
    } else {
        database = CreateDatabase(folder, "wire.fdb", 3, "create table ITEMS (ID integer);", true).file.string();
    }
    const auto csv = folder.WriteFile("in.csv", "1\n2\n");
    ProgramRun run;
    run.args = {TABLOAD_CLI_PATH, "--server", serverName, "--database", database, "--user", "SYSDBA",
                "--table", "ITEMS", "--csv", csv.string(), "--report", (folder.path() / "rep.json").string()};
    run.args.insert(run.args.end(), row.extra.begin(), row.extra.end());
    run.env["ISC_PASSWORD"] = *SysdbaPassword();
    const ProgramOutput out = RunProgram(folder.path(), run);
    EXPECT_EQ(out.exitCode, row.exitCode) << out.err;
    EXPECT_EQ(out.err.find(kUnencrypted) != std::string::npos, row.saysUnencrypted) << out.err;
    if (row.errorPart) {
        EXPECT_NE(out.err.find(row.errorPart), std::string::npos) << out.err;
    }
    // The report says what standard error says; before a connection, nothing.
    const std::string said = row.exitCode != 0 ? "null" : row.saysUnencrypted ? "false" : "true";
    const std::string report = FileText(folder.path() / "rep.json");
    EXPECT_NE(report.find("\"wireEncrypted\":" + said), std::string::npos) << report;
    if (row.exitCode == 0) {
        TestDatabase db;
        db.file = database;
        db.connectName = serverName + ":" + database;
        db.viaServer = true;
        EXPECT_EQ(QueryRows(db, "select count(*) from ITEMS"), std::vector<Row>{{"2"}});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WireCryptTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
