// Regional settings from GetLocaleInfoA, for a named locale and for the user's
// default one that Wine takes from LC_ALL.
#include "regional_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <variant>

#include "field_conversion.h"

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

void PrintTo(const LocaleCase& row, std::ostream* out) { *out << row.name; }

const LocaleCase kLocaleCases[] = {
    {"invariant_falls_back", "", '.', '/', "m/d/yy", DateOrder::MonthDayYear},
    {"unknown_name_falls_back", "xx-YY", '.', '/', "m/d/yy", DateOrder::MonthDayYear},
    {"us_english", "en-US", '.', '/', "m/d/yyyy", DateOrder::MonthDayYear},
    {"german_by_its_linux_name", "de_DE", ',', '.', "d.m.yyyy", DateOrder::DayMonthYear},
    {"british_day_first", "en-GB", '.', '/', "dd/mm/yyyy", DateOrder::DayMonthYear},
    {"japanese", "ja-JP", '.', '/', "yyyy/m/d", DateOrder::YearMonthDay},
    {"hungarian_separator_with_spaces", "hu-HU", ',', '.', "yyyy. mm. dd.", DateOrder::YearMonthDay},
    // The right-to-left marks around "/" come as "?" in code page 1252.
    {"marks_the_code_page_lacks_are_no_separator", "ar-EG", '.', '/', "d/m/yyyy", DateOrder::DayMonthYear},
};

class SettingsFromLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SettingsFromLocale, TakesSeparatorsAndDateOrder) {
    const LocaleCase& row = GetParam();
    const RegionalSettings settings = RegionalSettings::FromLocale(row.locale);
    EXPECT_EQ(settings.decimalSeparator, row.decimalSeparator);
    EXPECT_EQ(settings.dateSeparator, row.dateSeparator);
    EXPECT_EQ(settings.shortDateFormat, row.shortDateFormat);
    EXPECT_EQ(settings.ShortDateOrder(), row.order);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsFromLocale, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run by ctest entries of their own, each starting Wine with LC_ALL set (and
// the C library's locale built for it): Wine makes it the user's default locale.
TEST(SystemLocale, FollowsTheUsersDefaultLocale) {
    const char* lcAll = std::getenv("LC_ALL");
    const std::string locale = lcAll ? lcAll : "";
    const RegionalSettings settings = RegionalSettings::FromSystemLocale();
    if (locale == "de_DE.UTF-8") {
        EXPECT_EQ(settings.decimalSeparator, ',');
        EXPECT_EQ(settings.dateSeparator, '.');
        EXPECT_EQ(settings.shortDateFormat, "d.m.yyyy");
        // The date parser reads the names of the user's locale.
        EXPECT_EQ(FieldConverter(settings).Convert("5. Januar 2024", TFieldType::ftDate),
                  ParamValue(DateTimeValue{45'296, 0}));
    } else if (locale == "ja_JP.UTF-8") {
        EXPECT_EQ(settings.decimalSeparator, '.');
        EXPECT_EQ(settings.dateSeparator, '/');
        EXPECT_EQ(settings.shortDateFormat, "yyyy/m/d");
        EXPECT_EQ(FieldConverter(settings).Convert("2024/1/5 13:45", TFieldType::ftTimeStamp),
                  ParamValue(DateTimeValue{45'296, (13 * 60 + 45) * 60 * 10'000}));
    } else {
        GTEST_SKIP() << "needs LC_ALL=de_DE.UTF-8 or ja_JP.UTF-8 at start";
    }
}

}  // namespace
}  // namespace tabload
