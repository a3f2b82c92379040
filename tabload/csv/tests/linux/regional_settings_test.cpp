// Regional settings as Qt reads the locale, named directly or by the POSIX variables.
#include "regional_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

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
    const RegionalSettings settings = RegionalSettings::FromLocale(row.locale);
    EXPECT_EQ(settings.decimalSeparator, row.decimalSeparator);
    EXPECT_EQ(settings.dateSeparator, row.dateSeparator);
    EXPECT_EQ(settings.shortDateFormat, row.shortDateFormat);
    EXPECT_EQ(settings.ShortDateOrder(), row.order);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsFromLocale, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase {
    const char* name;
    const char* lcAll;  // nullptr: unset
    const char* lcNumeric;
    const char* lcTime;
    const char* lang;
    char decimalSeparator;
    char dateSeparator;
    DateOrder order;
};

void PrintTo(const EnvironmentCase& row, std::ostream* out) { *out << row.name; }

const EnvironmentCase kEnvironmentCases[] = {
    {"lang_c_utf8_lets_lc_numeric_and_lc_time_decide", nullptr, "de_DE.UTF-8", "de_DE.UTF-8", "C.UTF-8", ',', '.',
     DateOrder::DayMonthYear},
    {"lang_en_us_lets_them_decide_alike", nullptr, "de_DE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", ',', '.',
     DateOrder::DayMonthYear},
    {"numbers_and_dates_from_different_locales", nullptr, "de_DE.UTF-8", "ja_JP.UTF-8", "C", ',', '/',
     DateOrder::YearMonthDay},
    {"lc_all_overrides_every_category", "C", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", '.', '/',
     DateOrder::MonthDayYear},
    {"lang_alone", nullptr, nullptr, nullptr, "de_DE.UTF-8", ',', '.', DateOrder::DayMonthYear},
    {"empty_variables_count_as_unset", "", "", "", "de_DE@euro", ',', '.', DateOrder::DayMonthYear},
    {"nothing_set_is_the_c_locale", nullptr, nullptr, nullptr, nullptr, '.', '/', DateOrder::MonthDayYear},
};

class SettingsFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
    std::vector<std::optional<std::string>> saved_;
    void SetUp() override {
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void Set(const char* variable, const char* value) {
        if (value) ::setenv(variable, value, 1);
        else ::unsetenv(variable);
    }
};

TEST_P(SettingsFromEnvironment, FollowsThePosixOrderOfVariables) {
    const EnvironmentCase& row = GetParam();
    Set("LC_ALL", row.lcAll);
    Set("LC_NUMERIC", row.lcNumeric);
    Set("LC_TIME", row.lcTime);
    Set("LANG", row.lang);
    const RegionalSettings settings = RegionalSettings::FromSystemLocale();
    EXPECT_EQ(settings.decimalSeparator, row.decimalSeparator);
    EXPECT_EQ(settings.dateSeparator, row.dateSeparator);
    EXPECT_EQ(settings.ShortDateOrder(), row.order);
}

INSTANTIATE_TEST_SUITE_P(Variables, SettingsFromEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run by its own ctest entry, which starts the process with LC_ALL=de_DE.UTF-8.
TEST(SystemLocale, FollowsTheEnvironment) {
    const char* lcAll = std::getenv("LC_ALL");
    if (!lcAll || std::string(lcAll) != "de_DE.UTF-8") GTEST_SKIP() << "needs LC_ALL=de_DE.UTF-8 at start";
    const RegionalSettings settings = RegionalSettings::FromSystemLocale();
    EXPECT_EQ(settings.decimalSeparator, ',');
    EXPECT_EQ(settings.dateSeparator, '.');
    EXPECT_EQ(settings.ShortDateOrder(), DateOrder::DayMonthYear);
    // The date parser reads the names of the locale the settings came from.
    EXPECT_TRUE(std::holds_alternative<DateTimeValue>(
        FieldConverter(settings).Convert("Freitag, 5. Januar 2024", TFieldType::ftDate)));
}

}  // namespace
}  // namespace tabload
