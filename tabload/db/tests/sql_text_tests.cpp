// The parameter block, the database names and the writing of table names.
#include <gtest/gtest.h>
#include <ibase.h>

#include "dpb.h"
#include "errors.h"
#include "import_session.h"
#include "sql_names.h"

namespace tabload {
namespace {

TEST(Dpb, BuildsItemsInOrderWithThePasswordLast) {
    const std::string dpb = BuildDpb({"lc_ctype=UTF8", "user_name=SYSDBA"}, Secret("pw"));
    const std::string expected = std::string{char(isc_dpb_version1), char(isc_dpb_lc_ctype), 4} + "UTF8" +
                                 std::string{char(isc_dpb_user_name), 6} + "SYSDBA" +
                                 std::string{char(isc_dpb_password), 2} + "pw";
    EXPECT_EQ(dpb, expected);
}

TEST(Dpb, EmptyPasswordSendsNoPasswordItemAndPrefixIsIgnored) {
    const std::string dpb = BuildDpb({"isc_dpb_user_name=a"}, Secret());
    EXPECT_EQ(dpb, (std::string{char(isc_dpb_version1), char(isc_dpb_user_name), 1} + "a"));
}

TEST(Dpb, UnknownParameterFails) { EXPECT_THROW(BuildDpb({"role=x"}, Secret()), EDatabaseError); }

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

TEST(ColumnNamedInMessage, TheLastOfTheDottedQuotedNames) {
    EXPECT_EQ(ColumnNamedInMessage("validation error for column \"ITEMS\".\"ID\", value \"*** null ***\""), "ID");
    EXPECT_EQ(ColumnNamedInMessage("validation error for column \"T\".\"Say \"\"hi\"\"\", value \"1\""),
              "Say \"hi\"");
    EXPECT_EQ(ColumnNamedInMessage("validation error for column \"NAME\", value \"x\""), "NAME");
    EXPECT_EQ(ColumnNamedInMessage("violation of PRIMARY or UNIQUE KEY constraint \"PK\" on table \"T\""), "");
    EXPECT_EQ(ColumnNamedInMessage("validation error for column \"T\".\"unclosed"), "");
}

TEST(TableNameForSql, WritesByDialect) {
    EXPECT_EQ(TableNameForSql("Mixed\"Name", 3), "\"Mixed\"\"Name\"");
    EXPECT_EQ(TableNameForSql("items", 3), "\"items\"");
    EXPECT_EQ(TableNameForSql(" items ", 1), "ITEMS");
}

}  // namespace
}  // namespace tabload
