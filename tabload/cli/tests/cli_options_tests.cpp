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

struct RefusedCase {
    const char* name;
    std::vector<std::string> extra;  // after a complete "--database d --table T --csv x", or instead of it
    bool replaceBase;
    const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArguments : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, SayWhy) {
    const RefusedCase& row = GetParam();
    std::vector<std::string> args{"tabload-cli"};
    if (!row.replaceBase) args.insert(args.end(), {"--database", "d", "--table", "T", "--csv", "x"});
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const auto parsed = ParseCliOptions(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, row.error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedArguments,
    testing::Values(
        RefusedCase{"no_database", {"--table", "T", "--csv", "x"}, true, "--database is required"},
        RefusedCase{"no_table", {"--database", "d", "--csv", "x"}, true, "--table is required"},
        RefusedCase{"no_csv", {"--database", "d", "--table", "T"}, true, "--csv is required"},
        RefusedCase{"value_missing", {"--database", "d", "--table", "T", "--csv"}, true, "--csv needs a value"},
        RefusedCase{"dialect_two", {"--dialect", "2"}, false, "--dialect must be 1 or 3"},
        RefusedCase{"password_flag", {"--password", "p"}, false, "unknown argument: --password"},
        RefusedCase{"flag_with_value", {"--header=yes"}, false, "--header takes no value"},
        RefusedCase{"rejects_is_the_csv", {"--rejects", "x"}, false, "--rejects must not name the CSV file"},
        RefusedCase{"lock_timeout_not_a_number", {"--lock-timeout", "soon"}, false,
                    "--lock-timeout must be a number of seconds from 0 to 32767"},
        RefusedCase{"lock_timeout_too_large", {"--lock-timeout", "32768"}, false,
                    "--lock-timeout must be a number of seconds from 0 to 32767"},
        RefusedCase{"rows_per_call_zero", {"--rows-per-call", "0"}, false, "--rows-per-call must be a number from 1 to 255"},
        RefusedCase{"rows_per_call_too_many", {"--rows-per-call", "256"}, false,
                    "--rows-per-call must be a number from 1 to 255"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliOptions, NumbersDefaultToWaitingOnLocksAndTheAutomaticChoice) {
    const auto base = std::vector<std::string>{"tabload-cli", "--database", "d", "--table", "T", "--csv", "x"};
    EXPECT_EQ(ParseCliOptions(base).options->lockTimeoutSeconds, 0);
    EXPECT_EQ(ParseCliOptions(base).options->rowsPerCall, 0u);
    auto args = base;
    args.insert(args.end(), {"--lock-timeout", "7", "--rows-per-call=1"});
    EXPECT_EQ(ParseCliOptions(args).options->lockTimeoutSeconds, 7);
    EXPECT_EQ(ParseCliOptions(args).options->rowsPerCall, 1u);
}

TEST(CliOptions, UnknownArgumentIsNamedWithoutItsValue) {
    const auto parsed = ParseCliOptions({"tabload-cli", "--passwd=hunter2"});
    EXPECT_EQ(parsed.error, "unknown argument: --passwd");
}

}  // namespace
}  // namespace tabload
