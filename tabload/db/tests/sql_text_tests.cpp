// The parameter block, the names in error messages and the writing of table names.
#include <gtest/gtest.h>
#include <ibase.h>

#include "dpb.h"
#include "errors.h"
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
