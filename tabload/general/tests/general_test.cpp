// The command-line switches and the page-1 presets taken from them.
#include "command_line_switches.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tabload {
namespace {

using Args = std::vector<std::string>;

// --- FindCmdLineSwitchIndex with the parameters page 1 does not use -----------

struct LookupCase {
    const char* name;
    Args args;
    const char* switchText;
    const char* switchChars;
    bool ignoreCase;
    int expected;
};

// Rows print as their names in test listings.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class FindCmdLineSwitchIndexTest : public testing::TestWithParam<LookupCase> {};

TEST_P(FindCmdLineSwitchIndexTest, FindsFirstCarryingArgument) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(FindCmdLineSwitchIndex(c.args, c.switchText, c.switchChars, c.ignoreCase),
              c.expected);
}

const LookupCase kLookupCases[] = {
    {"program_name_never_examined", {"-s:host"}, "s:", "-/", true, -1},
    {"no_arguments_at_all", {}, "s:", "-/", true, -1},
    {"index_counts_the_program", {"tabload", "x", "-s:host"}, "s:", "-/", true, 2},
    {"empty_switch_chars_accept_any_first_char", {"tabload", "+s:host"}, "s:", "", true, 1},
    {"first_char_outside_the_set", {"tabload", "+s:host"}, "s:", "-/", true, -1},
    {"exact_case_skips_upper", {"tabload", "-S:a", "-s:b"}, "s:", "-/", false, 2},
    {"ignore_case_takes_upper", {"tabload", "-S:a", "-s:b"}, "s:", "-/", true, 1},
    {"argument_shorter_than_switch", {"tabload", "-s"}, "s:", "-/", true, -1},
    {"lone_switch_char", {"tabload", "/"}, "s:", "-/", true, -1},
    {"empty_argument_with_any_first_char", {"tabload", "", "xs:"}, "s:", "", true, 2},
    {"switch_text_exactly_fills_argument", {"tabload", "/d:"}, "d:", "-/", true, 1},
    // Only ASCII letters fold: upper-case A-umlaut does not match the lower-case one.
    {"non_ascii_letters_compare_exactly",
     {"tabload", "-\xC3\x84:x", "-\xC3\xA4:y"}, "\xC3\xA4:", "-", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindCmdLineSwitchIndexTest, testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Presets of page 1 from whole argument lists -----------------------------

// NONE sits in the middle so that "first entry" and "NONE" differ.
const std::vector<std::string> kCharsets = {"ASCII", "SJIS_0208", "NONE", "UTF8", "WIN1252"};

struct PresetCase {
    const char* name;
    Args args;
    std::optional<std::string> server;
    std::optional<std::string> database;
    std::optional<std::string> charsetEntry;  ///< entry selected; empty when "c:" is absent
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }

class CmdLinePresetsTest : public testing::TestWithParam<PresetCase> {};

TEST_P(CmdLinePresetsTest, FillsPageOne) {
    const PresetCase& c = GetParam();
    const CmdLinePresets presets = ReadCmdLinePresets(c.args);
    EXPECT_EQ(presets.server, c.server);
    EXPECT_EQ(presets.database, c.database);

    std::optional<std::string> selected;
    if (presets.charset) {
        const int index = SelectCharsetIndex(kCharsets, *presets.charset);
        ASSERT_GE(index, 0);
        selected = kCharsets[static_cast<std::size_t>(index)];
    }
    EXPECT_EQ(selected, c.charsetEntry);
}

const PresetCase kPresetCases[] = {
    {"no_switches", {"tabload"}, std::nullopt, std::nullopt, std::nullopt},
    {"all_three_with_dash",
     {"tabload", "-s:dbhost", "-d:/srv/db/sales.fdb", "-c:SJIS_0208"},
     "dbhost", "/srv/db/sales.fdb", "SJIS_0208"},
    {"slash_and_upper_case_switch_keeps_value_case",
     {"tabload", "/S:DbHost"}, "DbHost", std::nullopt, std::nullopt},
    {"switch_without_colon_is_ignored", {"tabload", "-s", "-dX"}, std::nullopt, std::nullopt,
     std::nullopt},
    {"double_dash_carries_no_switch",
     {"tabload", "--s:host", "--d:x.fdb", "--c:UTF8"}, std::nullopt, std::nullopt, std::nullopt},
    {"repeated_switch_first_wins",
     {"tabload", "-s:first", "/s:second", "-c:UTF8", "-c:ASCII"}, "first", std::nullopt, "UTF8"},
    {"empty_values",
     {"tabload", "-s:", "-d:", "-c:"}, "", "", "NONE"},
    {"value_with_blanks",
     {"tabload", "-d:/srv/my data/sales db.fdb"}, std::nullopt, "/srv/my data/sales db.fdb",
     std::nullopt},
    {"value_that_looks_like_a_switch",
     {"tabload", "-d:-s:x"}, std::nullopt, "-s:x", std::nullopt},
    {"multibyte_value_kept_as_bytes",
     {"tabload", "-d:/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/a.fdb"}, std::nullopt,
     "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/a.fdb", std::nullopt},
    {"lower_case_utf8_selects_utf8", {"tabload", "-c:utf8"}, std::nullopt, std::nullopt, "UTF8"},
    {"mixed_case_selects_first_equal", {"tabload", "/C:sjis_0208"}, std::nullopt, std::nullopt,
     "SJIS_0208"},
    {"unknown_charset_selects_none", {"tabload", "-c:KOI9"}, std::nullopt, std::nullopt, "NONE"},
    {"charset_with_trailing_blank_selects_none", {"tabload", "-c:UTF8 "}, std::nullopt,
     std::nullopt, "NONE"},
    {"other_arguments_ignored",
     {"tabload", "data.csv", "-x:1", "-s:h", "-platform", "offscreen"}, "h", std::nullopt,
     std::nullopt},
    {"program_name_is_not_a_switch", {"-s:prog"}, std::nullopt, std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, CmdLinePresetsTest, testing::ValuesIn(kPresetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelectCharsetIndexTest, WithoutNoneEntryUnknownSelectsNothing) {
    const std::vector<std::string> entries = {"ASCII", "UTF8"};
    EXPECT_EQ(SelectCharsetIndex(entries, "utf8"), 1);
    EXPECT_EQ(SelectCharsetIndex(entries, "KOI9"), -1);
}

TEST(SelectCharsetIndexTest, NoneIsMatchedLikeAnyEntry) {
    EXPECT_EQ(SelectCharsetIndex(kCharsets, "none"), 2);
}

}  // namespace
}  // namespace tabload
