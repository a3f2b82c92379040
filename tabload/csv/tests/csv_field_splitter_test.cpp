#include "ascii.h"
#include "csv_field_splitter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tabload {
namespace {

using namespace std::string_literals;

// Rows are written with Q for the quote byte, as in the examples they come from.
std::string Q(std::string text) {
    for (char& c : text) {
        if (c == 'Q') c = '"';
    }
    return text;
}

std::vector<std::string> Fields(const FieldList& list) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < list.Count(); ++i) fields.emplace_back(list.Field(i));
    return fields;
}

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

const SplitCase kSplitCases[] = {
    {"three_plain_fields", "a,b,c", {"a", "b", "c"}},
    {"empty_middle_field", "a,,c", {"a", "", "c"}},
    {"leading_delimiter", ",a", {"", "a"}},
    {"trailing_delimiter_adds_empty_field", "a,", {"a", ""}},
    {"lone_delimiter_two_empty_fields", ",", {"", ""}},
    {"spaces_are_content", "a , b", {"a ", " b"}},
    {"quoted_field", Q("QaQ,b"), {"a", "b"}},
    {"quoted_delimiter", Q("Qa,bQ,c"), {"a,b", "c"}},
    {"empty_quoted_field", Q("QQ"), {""}},
    {"lone_quote", Q("Q"), {""}},
    {"doubled_quotes_undoubled", Q("QsayQQhiQQQ"), {Q("sayQhiQ")}},
    {"text_after_closing_quote_is_next_field", Q("QabQcd,ef"), {"ab", "cd", "ef"}},
    {"space_after_closing_quote_is_a_field", Q("QabQ ,c"), {"ab", " ", "c"}},
    {"quote_inside_unquoted_field_is_content", Q("abQcd,ef"), {Q("abQcd"), "ef"}},
    {"unterminated_quote_runs_to_line_end", Q("a,Qb"), {"a", "b"}},
    {"unterminated_quote_whole_line", Q("Qabc"), {"abc"}},
    {"unterminated_quote_keeps_delimiters", Q("Q ,a"), {" ,a"}},
    {"empty_line_no_fields", "", {}},
    {"quoted_field_then_trailing_delimiter", Q("QaQ,"), {"a", ""}},
    {"tabs_and_control_bytes_are_content", "\t a\x01,  ", {"\t a\x01", "  "}},
    {"nul_ends_the_line", "a,b\0,c"s, {"a", "b"}},
    {"nul_first_gives_no_fields", "\0a,b"s, {}},
    {"nul_inside_quotes_ends_field", Q("Qa\0b,cQ"s), {"a"}},
    {"nul_right_after_delimiter", "a,\0b"s, {"a", ""}},
    {"double_byte_characters_kept", "\x81\x40,\x82\xA0\x82\xA2", {"\x81\x40", "\x82\xA0\x82\xA2"}},
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, GivesTheFields) {
    FieldList list;
    SplitFields(GetParam().line, list);
    EXPECT_EQ(Fields(list), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(Lines, Splitting, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DelimiterCase {
    const char* name;
    char delimiter;
    std::string line;
    std::vector<std::string> fields;
};

void PrintTo(const DelimiterCase& row, std::ostream* out) { *out << row.name; }

// The quote rules hold whatever the delimiter; the comma is then content.
const DelimiterCase kDelimiterCases[] = {
    {"semicolon_splits_comma_is_content", ';', "1,5;a,b;", {"1,5", "a,b", ""}},
    {"semicolon_quoted_field_holds_it", ';', Q("Qa;bQ;QcQQdQ"), {"a;b", Q("cQd")}},
    {"pipe_splits", '|', "a||b", {"a", "", "b"}},
    {"tab_splits_and_spaces_stay", '\t', " a \t\tb ", {" a ", "", "b "}},
    {"tab_inside_quotes_is_content", '\t', Q("Qa\tbQ\tc\tQ\tQ"), {"a\tb", "c", "\t"}},
    {"tab_after_closing_quote_delimits", '\t', Q("QabQ\t"), {"ab", ""}},
    {"text_after_closing_quote_is_next_field", '|', Q("QaQb|c"), {"a", "b", "c"}},
    {"unterminated_quote_keeps_delimiters", ';', Q("x;Q;y"), {"x", ";y"}},
    {"comma_ignored_by_tab", '\t', "a,b", {"a,b"}},
};

class SplittingWithDelimiter : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(SplittingWithDelimiter, GivesTheFields) {
    FieldList list;
    SplitFields(GetParam().line, list, GetParam().delimiter);
    EXPECT_EQ(Fields(list), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(Lines, SplittingWithDelimiter, ::testing::ValuesIn(kDelimiterCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CharacterCase {
    const char* name;
    const char* charset;
    char delimiter;
    std::string line;
    std::vector<std::string> fields;
};

void PrintTo(const CharacterCase& row, std::ostream* out) { *out << row.name; }

// Bytes as iconv writes them: Shift_JIS (code page 932) ポ 83 7C, ス 83 58, ト 83 67,
// 東 93 8C, 京 8B 9E, 竹 92 7C, 掛 8A 7C, － 81 7C; GBK 億 83 7C, 亅 81 7C, 中 D6 D0,
// 文 CE C4; BIG5 四 A5 7C, 弋 A4 7C; GB18030 U+0080 81 30 81 30; UHC 가 B0 A1.
const CharacterCase kCharacterCases[] = {
    {"sjis_second_byte_is_the_delimiter", "SJIS_0208", '|', "1|\x83\x7C\x83\x58\x83\x67|\x93\x8C\x8B\x9E",
     {"1", "\x83\x7C\x83\x58\x83\x67", "\x93\x8C\x8B\x9E"}},
    {"cp943c_characters_ending_in_the_delimiter_byte", "CP943C", '|', "\x92\x7C\x8A\x7C|\x81\x7C||",
     {"\x92\x7C\x8A\x7C", "\x81\x7C", "", ""}},
    {"quoted_field_after_such_a_character", "CP943C", '|', Q("\x83\x7C|Q\x92\x7C|QQQ|x"),
     {"\x83\x7C", Q("\x92\x7C|Q"), "x"}},
    {"such_a_character_after_a_closing_quote", "SJIS_0208", '|', Q("QaQ\x83\x7C|b"), {"a", "\x83\x7C", "b"}},
    {"lone_lead_byte_at_line_end", "SJIS_0208", '|', "1|\x83", {"1", "\x83"}},
    {"half_width_katakana_is_one_byte", "CP943C", '|', "\xB1|\xDF|x", {"\xB1", "\xDF", "x"}},
    {"charset_name_in_any_case", "cp943c", '|', "\x83\x7C|x", {"\x83\x7C", "x"}},
    {"charset_alias", "Sjis", '|', "\x83\x7C|x", {"\x83\x7C", "x"}},
    {"gbk_second_byte_is_the_delimiter", "GBK", '|', "1|\x83\x7C\x81\x7C|\xD6\xD0\xCE\xC4",
     {"1", "\x83\x7C\x81\x7C", "\xD6\xD0\xCE\xC4"}},
    {"gb18030_four_bytes_then_a_character_ending_in_it", "GB18030", '|', "\x81\x30\x81\x30\x83\x7C|x",
     {"\x81\x30\x81\x30\x83\x7C", "x"}},
    {"big5_second_byte_is_the_delimiter", "BIG_5", '|', "\xA5\x7C|\xA4\x7C", {"\xA5\x7C", "\xA4\x7C"}},
    {"big5_leads_start_at_a1", "BIG_5", '|', "\x81|x", {"\x81", "x"}},
    {"no_hangul_character_ends_in_the_pipe", "KSC_5601", '|', "\xB0\xA1|\xB0|x", {"\xB0\xA1", "\xB0", "x"}},
    {"comma_is_never_a_second_byte", "SJIS_0208", ',', "\x83,\x83\x7C,x", {"\x83", "\x83\x7C", "x"}},
    {"tab_is_never_a_second_byte", "GBK", '\t', "\x83\t\x83\x7C", {"\x83", "\x83\x7C"}},
    {"utf8_splits_bytes", "UTF8", '|', "\x83|x", {"\x83", "x"}},
    {"none_splits_bytes", "NONE", '|', "\x83|x", {"\x83", "x"}},
    {"eucj_second_bytes_are_never_ascii", "EUCJ_0208", '|', "\xA4|x", {"\xA4", "x"}},
    {"unknown_set_splits_bytes", "SHIFT-JIS", '|', "\x83|x", {"\x83", "x"}},
};

class SplittingByCharacter : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(SplittingByCharacter, NeverCutsACharacter) {
    const CharacterCase& row = GetParam();
    FieldList list;
    SplitFields(row.line, list, row.delimiter, CharacterStepping::ForCharset(row.charset));
    EXPECT_EQ(Fields(list), row.fields);
}

INSTANTIATE_TEST_SUITE_P(Lines, SplittingByCharacter, ::testing::ValuesIn(kCharacterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplittingReuse, EachSplitReplacesTheWholeList) {
    FieldList list;
    SplitFields(Q("QlongQQquotedQ,second field,third,fourth"), list);
    ASSERT_EQ(list.Count(), 4u);
    SplitFields("x,", list);
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"x", ""}));
    list.Append("appended");
    EXPECT_EQ(Fields(list), (std::vector<std::string>{"x", "", "appended"}));
    SplitFields("", list);
    EXPECT_EQ(list.Count(), 0u);
}

struct BlankCase {
    const char* name;
    std::string line;
    bool blank;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const BlankCase& row, std::ostream* out) { *out << row.name; }

const BlankCase kBlankCases[] = {
    {"empty", "", true},
    {"spaces_and_tabs", " \t  \t", true},
    {"control_bytes_and_nul", "\0\x1F \x01"s, true},
    {"full_width_space_is_content", "\x81\x40", false},
    {"content_between_spaces", "  a\t", false},
    {"lone_delimiter", ",", false},
    {"del_byte_is_content", "\x7F", false},
};

class BlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankTest, TrimsBytesUpToSpace) { EXPECT_EQ(IsBlankLine(GetParam().line), GetParam().blank); }

INSTANTIATE_TEST_SUITE_P(Lines, BlankTest, ::testing::ValuesIn(kBlankCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PadCase {
    const char* name;
    std::string line;
    std::size_t columnCount;
    std::vector<std::string> fields;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const PadCase& row, std::ostream* out) { *out << row.name; }

const PadCase kPadCases[] = {
    {"short_line_gets_empty_fields", "a", 3, {"a", "", ""}},
    {"exact_count_unchanged", "a,b", 2, {"a", "b"}},
    {"surplus_fields_kept_untouched", "a,b,c,d", 2, {"a", "b", "c", "d"}},
    {"empty_line_all_empty", "", 2, {"", ""}},
    {"no_columns_nothing_added", "", 0, {}},
};

class Padding : public ::testing::TestWithParam<PadCase> {};

TEST_P(Padding, AppendsEmptyFieldsUpToColumnCount) {
    FieldList list;
    SplitFields(GetParam().line, list);
    PadFields(list, GetParam().columnCount);
    EXPECT_EQ(Fields(list), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(Lines, Padding, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload
