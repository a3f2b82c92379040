// Linux database names: where a connection leads and the file it opens on this machine.
#include <gtest/gtest.h>

#include "database_location.h"

namespace tabload {
namespace {

TEST(OpensEmbedded, APathWithoutServerOrHostIsALocalFile) {
    const struct {
        const char* server;
        const char* database;
        bool embedded;
    } rows[] = {
        {"", "/srv/db/shop.fdb", true},       {"", "shop.fdb", true},
        {"", "/srv/a:b/shop.fdb", true},      {"", "./a:b.fdb", true},
        {"dbhost", "/srv/db/shop.fdb", false}, {"", "localhost:/srv/db/shop.fdb", false},
        {"", "dbhost/3051:/srv/shop.fdb", false}, {"", "inet://dbhost/srv/shop.fdb", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OpensEmbedded({row.server, row.database, ""}), row.embedded) << row.server << " " << row.database;
}

TEST(LocalDatabaseFile, ThisMachinesFileInEveryFormAndNothingForAliasesOrOtherHosts) {
    const struct {
        const char* server;
        const char* database;
        std::optional<std::string> file;
    } rows[] = {
        {"", "/srv/db/shop.fdb", "/srv/db/shop.fdb"},
        {"", "localhost:/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "LOCALHOST:/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "127.0.0.1:/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "127.0.0.1/3050:/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "[::1]:/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "inet://127.0.0.1//srv/shop.fdb", "/srv/shop.fdb"},
        {"", "inet://localhost:3050//srv/shop.fdb", "/srv/shop.fdb"},
        {"", "inet:///srv/shop.fdb", "/srv/shop.fdb"},
        {"localhost", "/srv/shop.fdb", "/srv/shop.fdb"},
        {"localhost/3051", "/srv/shop.fdb", "/srv/shop.fdb"},
        {"", "localhost:shop", std::nullopt},  // an alias
        {"", "inet://127.0.0.1/shop", std::nullopt},
        {"", "dbhost:/srv/shop.fdb", std::nullopt},
        {"dbhost", "/srv/shop.fdb", std::nullopt},
        {"", "inet://dbhost//srv/shop.fdb", std::nullopt},
        {"", "xnet://shop", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LocalDatabaseFile({row.server, row.database, ""}), row.file) << row.server << " " << row.database;
}

}  // namespace
}  // namespace tabload
