// The command line of tabload-cli.
#include <gtest/gtest.h>

#include "cli_options.h"

namespace tabload {
namespace {

TEST(CliOptions, ReadsEveryOptionInBothForms) {
    const auto parsed = ParseCliOptions({"tabload-cli", "--database", "/d.fdb", "--server=db1", "--charset", "UTF8",
                                         "--dialect", "1", "--user", "ME", "--table", "T", "--csv=/x.csv",
                                         "--header", "--replace", "--rejects", "/r.csv"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const CliOptions& o = *parsed.options;
    EXPECT_EQ(o.database, "/d.fdb");
    EXPECT_EQ(o.server, "db1");
    EXPECT_EQ(o.charset, "UTF8");
    EXPECT_EQ(o.dialect, 1);
    EXPECT_EQ(o.user, "ME");
    EXPECT_EQ(o.table, "T");
    EXPECT_EQ(o.csvPath, "/x.csv");
    EXPECT_TRUE(o.header);
    EXPECT_TRUE(o.replace);
    EXPECT_EQ(o.rejectsPath, "/r.csv");
}

TEST(CliOptions, DefaultsAreDialectThreeAppendWithoutHeader) {
    const auto parsed = ParseCliOptions({"tabload-cli", "--database", "d", "--table", "T", "--csv", "x"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->dialect, 3);
    EXPECT_FALSE(parsed.options->header);
    EXPECT_FALSE(parsed.options->replace);
    EXPECT_FALSE(parsed.options->user);
}

TEST(CliOptions, RefusesIncompleteOrUnknownArguments) {
    const std::vector<std::vector<std::string>> refused = {
        {"tabload-cli", "--table", "T", "--csv", "x"},
        {"tabload-cli", "--database", "d", "--csv", "x"},
        {"tabload-cli", "--database", "d", "--table", "T"},
        {"tabload-cli", "--database", "d", "--table", "T", "--csv"},
        {"tabload-cli", "--database", "d", "--table", "T", "--csv", "x", "--dialect", "2"},
        {"tabload-cli", "--database", "d", "--table", "T", "--csv", "x", "--password", "p"},
        {"tabload-cli", "--database", "d", "--table", "T", "--csv", "x", "--header=yes"},
        {"tabload-cli", "--database", "d", "--table", "T", "--csv", "x", "--rejects", "x"},
    };
    for (const auto& args : refused) {
        const auto parsed = ParseCliOptions(args);
        EXPECT_FALSE(parsed.options) << args.back();
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(CliOptions, UnknownArgumentIsNamedWithoutItsValue) {
    const auto parsed = ParseCliOptions({"tabload-cli", "--passwd=hunter2"});
    EXPECT_EQ(parsed.error, "unknown argument: --passwd");
}

}  // namespace
}  // namespace tabload
