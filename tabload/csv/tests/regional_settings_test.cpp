#include "regional_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace tabload {
namespace {

struct LocaleCase {
    const char* name;
    const char* locale;
    char decimalSeparator;
    char dateSeparator;
    const char* shortDateFormat;
    DateOrder order;
};

// Test names and failure output show the row name, not its bytes.
void PrintTo(const LocaleCase& row, std::ostream* out) { *out << row.name; }

const LocaleCase kLocaleCases[] = {
    {"c_locale_falls_back", "C", '.', '/', "m/d/yy", DateOrder::MonthDayYear},
    {"us_english", "en_US", '.', '/', "m/d/yy", DateOrder::MonthDayYear},
    {"german", "de_DE", ',', '.', "dd.mm.yy", DateOrder::DayMonthYear},
    {"japanese", "ja_JP", '.', '/', "yyyy/mm/dd", DateOrder::YearMonthDay},
    {"hungarian_separator_with_spaces", "hu_HU", ',', '.', "yyyy. mm. dd.", DateOrder::YearMonthDay},
    {"quoted_literal_left_out", "bg_BG", ',', '.', "d.mm.yy .", DateOrder::DayMonthYear},
    {"multibyte_decimal_point_falls_back", "ar_EG", '.', '/', "d/m/yyyy", DateOrder::DayMonthYear},
};

class SettingsFromLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SettingsFromLocale, TakesSeparatorsAndDateOrder) {
    const LocaleCase& row = GetParam();
    const RegionalSettings settings = RegionalSettings::FromLocale(QLocale(QString::fromLatin1(row.locale)));
    EXPECT_EQ(settings.decimalSeparator, row.decimalSeparator);
    EXPECT_EQ(settings.dateSeparator, row.dateSeparator);
    EXPECT_EQ(settings.shortDateFormat, row.shortDateFormat);
    EXPECT_EQ(settings.ShortDateOrder(), row.order);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsFromLocale, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run by its own ctest entry, which starts the process with LC_ALL=de_DE.UTF-8.
TEST(SystemLocale, FollowsTheEnvironment) {
    const char* lcAll = std::getenv("LC_ALL");
    if (!lcAll || std::string(lcAll) != "de_DE.UTF-8") GTEST_SKIP() << "needs LC_ALL=de_DE.UTF-8 at start";
    const RegionalSettings settings = RegionalSettings::FromSystemLocale();
    EXPECT_EQ(settings.decimalSeparator, ',');
    EXPECT_EQ(settings.dateSeparator, '.');
    EXPECT_EQ(settings.ShortDateOrder(), DateOrder::DayMonthYear);
}

}  // namespace
}  // namespace tabload
