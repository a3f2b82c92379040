// Connecting, the login prompt, the SQL dialect and listing the user tables.
#include <cstdlib>

#include "errors.h"
#include "result_row.h"
#include "session_fixture.h"

namespace tabload::test {
namespace {

const ShownMessage kConnectFailed{"データベースに接続できません", "エラー", MessageIcon::Error, MessageOwner::None};

const char* const kTables = R"(
create table ZETA (a integer);
create table ALPHA (a integer primary key, b varchar(10));
create table "Mixed" (x integer);
create view ALPHA_VIEW as select a from ALPHA;
)";

TEST_F(SessionTest, EmbeddedPathIsTheDatabaseNameAndLoginIsAskedWithAnEmptyUser) {
    const TestDatabase db = CreateDatabase(folder, "a.fdb", 3, kTables);
    Connect(db);
    ASSERT_EQ(dialogs.loginRequests.size(), 1u);
    EXPECT_EQ(dialogs.loginRequests[0].databaseName, db.connectName);
    EXPECT_EQ(dialogs.loginRequests[0].userName, "");
    EXPECT_TRUE(dm->Connected());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SessionTest, EmptyServerAndDatabaseFailWithoutPrompt) {
    EXPECT_FALSE(dm->ConnectDatabase({"", "", "NONE"}));
    EXPECT_TRUE(dialogs.loginRequests.empty());
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kConnectFailed});
    EXPECT_FALSE(dm->Connected());
}

TEST_F(SessionTest, CancelledLoginAndMissingFileGiveOneMessageEach) {
    const TestDatabase db = CreateDatabase(folder, "a.fdb", 3, kTables);
    dialogs.loginAnswers.push_back(std::nullopt);
    EXPECT_FALSE(dm->ConnectDatabase({"", db.connectName, ""}));
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kConnectFailed});

    // Beside the test's database, named as it is.
    const std::string missing = db.connectName.substr(0, db.connectName.rfind("a.fdb")) + "missing.fdb";
    dialogs.loginAnswers.push_back(LoginFor(db));
    EXPECT_FALSE(dm->ConnectDatabase({"", missing, ""}));
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_FALSE(dm->Connected());
}

TEST_F(SessionTest, AlreadyConnectedFailsAndSecondConnectionAsksAnEmptyLoginAgain) {
    const TestDatabase db = CreateDatabase(folder, "a.fdb", 3, kTables);
    Connect(db);
    EXPECT_FALSE(dm->ConnectDatabase({"", db.connectName, "NONE"}));  // no prompt: refused before it
    EXPECT_EQ(dialogs.loginRequests.size(), 1u);
    EXPECT_TRUE(dm->Connected());
    dm->DisconnectDatabase();
    EXPECT_FALSE(dm->Connected());
    Connect(db);
    ASSERT_EQ(dialogs.loginRequests.size(), 2u);
    EXPECT_EQ(dialogs.loginRequests[1].userName, "");
}

TEST_F(SessionTest, CharacterSetIsSentOnlyWhenGiven) {
    const TestDatabase db = CreateDatabase(folder, "a.fdb", 3, kTables);
    const std::string charsetQuery =
        "select cast(c.RDB$CHARACTER_SET_NAME as varchar(31)) from MON$ATTACHMENTS a "
        "join RDB$CHARACTER_SETS c on c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID "
        "where a.MON$ATTACHMENT_ID = current_connection";
    Connect(db, "UTF8");
    EXPECT_EQ(dm->ConnectionParams(), std::vector<std::string>({"lc_ctype=UTF8", "user_name=SYSDBA"}));
    EXPECT_EQ(dm->ClientCharset(), "UTF8");
    auto rows = QueryRows(dm->attachment(), charsetQuery, dm->SQLDialect());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(RightTrimmed(*rows[0][0]), "UTF8");
    dm->DisconnectDatabase();

    Connect(db, "");
    EXPECT_EQ(dm->ConnectionParams(), std::vector<std::string>({"user_name=SYSDBA"}));
    EXPECT_EQ(dm->ClientCharset(), "");
    rows = QueryRows(dm->attachment(), charsetQuery, dm->SQLDialect());
    EXPECT_EQ(RightTrimmed(*rows[0][0]), "NONE");
}

TEST_F(SessionTest, DialectOneDatabaseLowersTheDialectSilentlyAndForLaterConnections) {
    const TestDatabase db = CreateDatabase(folder, "d1.fdb", 1, "create table ITEMS (a integer);");
    Connect(db);
    EXPECT_EQ(dm->SQLDialect(), 1);
    EXPECT_THROW(dm->SetSQLDialect(3), EDatabaseError);
    EXPECT_EQ(dm->SQLDialect(), 1);
    EXPECT_EQ(dm->BeginImport("items").Columns().size(), 1u);  // upper-cased in dialect 1
    dm->DisconnectDatabase();
    EXPECT_EQ(dm->SQLDialect(), 1);
    dm->SetSQLDialect(3);
    EXPECT_EQ(dm->SQLDialect(), 3);
}

TEST_F(SessionTest, DialectBelowOneFails) {
    EXPECT_THROW(dm->SetSQLDialect(0), EDatabaseError);
    EXPECT_EQ(dm->SQLDialect(), 3);
}

TEST_F(SessionTest, TableListHoldsUserTablesSortedWithoutViewsOrSystemTables) {
    const TestDatabase db = CreateDatabase(folder, "a.fdb", 3, kTables);
    Connect(db);
    EXPECT_EQ(dm->TableNames(), std::vector<std::string>({"ALPHA", "Mixed", "ZETA"}));
    EXPECT_FALSE(dm->InTransaction());
}

TEST_F(SessionTest, TableListOfADatabaseWithoutTablesIsEmpty) {
    const TestDatabase db = CreateDatabase(folder, "empty.fdb", 3, "");
    Connect(db);
    EXPECT_TRUE(dm->TableNames().empty());
}

// Through the server on 127.0.0.1: names of the form "server:path" and passwords.
class ServerSessionTest : public SessionTest {
protected:
    void SetUp() override {
        if (SysdbaPassword()) return;
        // The test script starts a server and asks for these tests: never skip them there.
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
};

TEST_F(ServerSessionTest, ServerAndPathFormTheNameAndThePasswordIsChecked) {
    const TestDatabase db = CreateDatabase(folder, "srv.fdb", 3, kTables, /*viaServer=*/true);
    const std::string path = db.file.string();

    dialogs.loginAnswers.push_back(Login("SYSDBA", "wrong-password"));
    EXPECT_FALSE(dm->ConnectDatabase({"localhost", path, "NONE"}));
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kConnectFailed});

    dialogs.loginAnswers.push_back(Login("SYSDBA", *SysdbaPassword()));
    ASSERT_TRUE(dm->ConnectDatabase({"localhost", path, "NONE"}));
    EXPECT_EQ(dialogs.loginRequests.back().databaseName, "localhost:" + path);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    for (const std::string& line : dm->ConnectionParams()) EXPECT_EQ(line.find(*SysdbaPassword()), std::string::npos);
    EXPECT_EQ(dm->TableNames(), std::vector<std::string>({"ALPHA", "Mixed", "ZETA"}));
}

TEST_F(ServerSessionTest, EmptyPasswordIsRefusedByTheServer) {
    const TestDatabase db = CreateDatabase(folder, "srv.fdb", 3, "", /*viaServer=*/true);
    dialogs.loginAnswers.push_back(Login("SYSDBA", ""));
    EXPECT_FALSE(dm->ConnectDatabase({"localhost", db.file.string(), ""}));
    EXPECT_EQ(dialogs.messages, std::vector<ShownMessage>{kConnectFailed});
}

}  // namespace
}  // namespace tabload::test
