// Names picking the table's columns: the rule per dialect and every way a list
// of names can fail, over one column list such as opening a table gives.
#include <gtest/gtest.h>

#include "column_choice.h"

namespace tabload::test {
namespace {

const ColumnList kColumns{
    {"ID", TFieldType::ftInteger},       {"NAME", TFieldType::ftString},
    {"Note", TFieldType::ftString},      {"NOTE", TFieldType::ftString},
    {"TOTAL", TFieldType::ftFloat, 0, 0, /*computed=*/true},
    {"ORDER", TFieldType::ftInteger},    {"Größe", TFieldType::ftInteger},
};

struct ChoiceCase {
    const char* name;
    std::vector<std::string> names;
    int dialect;
    std::vector<std::size_t> chosen;  // when it succeeds
    const char* errorPart;            // nullptr: succeeds
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

const ChoiceCase kCases[] = {
    {"exact_names_in_any_order", {"NAME", "ID"}, 3, {1, 0}, nullptr},
    {"case_blind_when_one_column_fits", {"name", " id "}, 3, {1, 0}, nullptr},
    {"exact_case_before_case_blind", {"Note", "NOTE"}, 3, {2, 3}, nullptr},
    {"case_blind_fitting_two_columns", {"note"}, 3, {}, "\"note\" matches more than one column (\"Note\", \"NOTE\")"},
    {"bytes_beyond_ascii_compared_exactly", {"Größe"}, 3, {6}, nullptr},
    {"case_of_bytes_beyond_ascii_not_folded", {"GRÖSSE"}, 3, {}, "no column \"GRÖSSE\""},
    {"dialect_1_upper_cases", {"name", "Id"}, 1, {1, 0}, nullptr},
    {"dialect_1_upper_cases_before_comparing", {"Note"}, 1, {3}, nullptr},
    {"dialect_1_never_names_a_mixed_case_column", {"größe"}, 1, {}, "column \"Größe\": dialect 1 cannot name it"},
    {"dialect_1_never_names_a_reserved_word", {"order"}, 1, {}, "column \"ORDER\": dialect 1 cannot name it"},
    {"dialect_3_names_a_reserved_word", {"order"}, 3, {5}, nullptr},
    {"unknown_name_lists_what_can_be_filled", {"ID", "PRYCE"}, 3, {},
     "no column \"PRYCE\" (the columns a field can fill: ID, NAME, Note, NOTE, ORDER, Größe)"},
    {"computed_column", {"total"}, 3, {}, "column \"TOTAL\" is computed"},
    {"named_twice_in_two_spellings", {"ID", "NAME", "id"}, 3, {}, "column \"ID\" is named twice (names 1 and 3)"},
    {"empty_name", {"ID", " "}, 3, {}, "name 2 is empty"},
    {"no_names", {}, 3, {}, "no column is named"},
    {"every_problem_at_once", {"X", "TOTAL", "ID", "ID"}, 3, {},
     "no column \"X\"; column \"TOTAL\" is computed: no value can be given to it; column \"ID\" is named twice"},
};

class ChooseColumnsTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseColumnsTest, PicksOrRefusesWithEveryProblem) {
    const ChoiceCase& c = GetParam();
    if (!c.errorPart) {
        EXPECT_EQ(ChooseColumns(kColumns, c.names, c.dialect), c.chosen);
        return;
    }
    try {
        ChooseColumns(kColumns, c.names, c.dialect);
        ADD_FAILURE() << "no failure";
    } catch (const EColumnChoice& e) {
        EXPECT_NE(std::string(e.what()).find(c.errorPart), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseColumnsTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnNamesOf, QuotedNamesMayHoldTheDelimiter) {
    EXPECT_EQ(ColumnNamesOf("\"Name, first\",B,"), (std::vector<std::string>{"Name, first", "B", ""}));
    EXPECT_TRUE(ColumnNamesOf("").empty());
}

}  // namespace
}  // namespace tabload::test
