// Which client library a Windows session loads: gds32.dll beside the program, else
// fbclient.dll, else a failure that names both. The program runs from three folders
// (see CMakeLists.txt), each holding one of those cases, and judges by what lies
// beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "errors.h"
#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(std::string(path, length)).parent_path();
}

bool Has(const std::string& what, const std::string& text) { return what.find(text) != std::string::npos; }

TEST(ClientLibraryLoading, TheSystemsNamesInTurnAndTheOneFoundServesTheSession) {
    ASSERT_EQ(std::getenv("FBCLIENT_LIBRARY"), nullptr);
    ASSERT_EQ(FbClient::DefaultLibraryName(), "gds32.dll");
    const bool gds32 = fs::exists(ProgramFolder() / "gds32.dll");
    const bool fbclient = fs::exists(ProgramFolder() / "fbclient.dll");
    ScriptedDialogs dialogs;
    if (!gds32 && !fbclient) {
        try {
            TDM1 session(dialogs);
            FAIL() << "a session was created without a client library";
        } catch (const EClientLibraryError& e) {
            EXPECT_TRUE(Has(e.what(), "gds32.dll cannot be loaded: ")) << e.what();
            EXPECT_TRUE(Has(e.what(), "nor can fbclient.dll: ")) << e.what();
        }
        return;
    }
    TDM1 session(dialogs);
    EXPECT_EQ(GetModuleHandleA("gds32.dll") != nullptr, gds32);
    EXPECT_EQ(GetModuleHandleA("fbclient.dll") != nullptr, !gds32);
    if (!SysdbaPassword()) {
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
    TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "loaded.fdb", 3, "create table LOADED (a integer);");
    dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(*SysdbaPassword())});
    ASSERT_TRUE(session.ConnectDatabase({"127.0.0.1", db.file.string(), ""})) << session.ConnectFailureCause();
    EXPECT_EQ(session.TableNames(), std::vector<std::string>{"LOADED"});
}

TEST(ClientLibraryLoading, ALibraryNamedByItsPathIsTheOnlyOneTried) {
    ScriptedDialogs dialogs;
    try {
        TDM1 session(dialogs, "C:\\nowhere\\gds32.dll");
        FAIL() << "the session was created without its client library";
    } catch (const EClientLibraryError& e) {
        EXPECT_TRUE(Has(e.what(), "C:\\nowhere\\gds32.dll cannot be loaded: ")) << e.what();
        EXPECT_FALSE(Has(e.what(), "fbclient.dll")) << e.what();
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(ClientLibraryLoading, TheEnvironmentNamesTheLibrary) {
    ASSERT_EQ(_putenv_s("FBCLIENT_LIBRARY", "D:\\firebird\\fbclient.dll"), 0);
    const std::string named = FbClient::DefaultLibraryName();
    ASSERT_EQ(_putenv_s("FBCLIENT_LIBRARY", ""), 0);
    EXPECT_EQ(named, "D:\\firebird\\fbclient.dll");
    EXPECT_EQ(FbClient::DefaultLibraryName(), "gds32.dll");
}

}  // namespace
}  // namespace tabload::test
