// Windows database names: a drive letter's colon, "server:C:\path", "\\server\path",
// and the file a connection opens on this machine, by loopback or by this machine's name.
#include <windows.h>

#include <gtest/gtest.h>

#include "ascii.h"
#include "database_location.h"

namespace tabload {
namespace {

std::string OwnName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    EXPECT_TRUE(GetComputerNameExA(ComputerNameNetBIOS, name, &size));
    return std::string(name, size);
}

TEST(OpensEmbedded, ADrivePathOrARelativeOneIsALocalFile) {
    const struct {
        const char* server;
        const char* database;
        bool embedded;
    } rows[] = {
        {"", "C:\\data\\x.fdb", true},
        {"", "c:/data/x.fdb", true},
        {"", "data\\x.fdb", true},
        {"", "x.fdb", true},
        {"dbhost", "C:\\data\\x.fdb", false},
        {"", "dbhost:C:\\data\\x.fdb", false},
        {"", "dbhost/3051:C:\\data\\x.fdb", false},
        {"", "\\\\dbhost\\C:\\data\\x.fdb", false},
        {"", "\\\\dbhost\\share\\x.fdb", false},
        {"", "inet://dbhost/C:\\data\\x.fdb", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OpensEmbedded({row.server, row.database, ""}), row.embedded) << row.server << " " << row.database;
}

TEST(LocalDatabaseFile, ThisMachinesDrivePathsInEveryFormAndNothingForSharesAliasesOrOtherHosts) {
    const std::string own = OwnName();
    ASSERT_FALSE(own.empty());
    const struct {
        std::string server;
        std::string database;
        std::optional<std::string> file;
    } rows[] = {
        {"", "C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", "localhost:C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", "127.0.0.1/3050:D:/x.fdb", "D:/x.fdb"},
        {"", "inet://localhost/C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"localhost", "C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"localhost/3051", "C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", own + ":C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", AsciiLower(own) + ":C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", "\\\\" + own + "\\C:\\data\\x.fdb", "C:\\data\\x.fdb"},
        {"", "\\\\" + own + "\\share\\x.fdb", std::nullopt},  // a share: no database file the engine opens
        {"", "\\\\dbhost\\share\\x.fdb", std::nullopt},
        {"", "\\\\dbhost\\C:\\data\\x.fdb", std::nullopt},
        {"", "localhost:\\data\\x.fdb", std::nullopt},  // no drive: the server's current one
        {"", "localhost:/srv/x.fdb", std::nullopt},
        {"", "localhost:shop", std::nullopt},  // an alias
        {"", "dbhost:C:\\data\\x.fdb", std::nullopt},
        {"dbhost", "C:\\data\\x.fdb", std::nullopt},
        {"", "xnet://shop", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LocalDatabaseFile({row.server, row.database, ""}), row.file) << row.server << " " << row.database;
}

}  // namespace
}  // namespace tabload
