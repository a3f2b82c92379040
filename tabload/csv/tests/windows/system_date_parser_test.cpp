// The system's date parser on Windows: VarDateFromStr for the settings' locale,
// its DATE as days and time of day, its two-digit years by the system's rule.
#include <windows.h>

#include <ctime>
#include <string>

#include "conversion_case.h"
#include "date_time_parts.h"

namespace tabload::test {
namespace {

std::int32_t Day(int year, int month, int day) { return *DayNumber(year, month, day); }

const ConversionCase kWindowsDateTimeCases[] = {
    {"iso_date_and_time", kDot, kTimestamp, "2024-01-05 13:45:30", At(k2024Jan05, Time(13, 45, 30))},
    {"german_date_and_time", kComma, kTimestamp, "5.1.2024 13:45:30", At(k2024Jan05, Time(13, 45, 30))},
    {"german_month_name", kComma, kDate, "5. Januar 2024", At(k2024Jan05)},
    {"english_month_name_first", kDot, kDate, "Jan 5 2024", At(k2024Jan05)},
    // A negative DATE keeps its fraction as the time of day.
    {"date_before_1899_keeps_its_time", kDot, kTimestamp, "1/5/1800 6:00", At(Day(1800, 1, 5), Time(6, 0, 0))},
    {"last_second_of_9999", kDot, kTimestamp, "12/31/9999 23:59:59", At(Day(9999, 12, 31), Time(23, 59, 59))},
    {"year_10000_fails_the_run", kDot, kTimestamp, "1/1/10000", FailsRun()},
    {"dots_are_not_the_us_separator", kDot, kTimestamp, "5.1.2024 13:45", FailsRun()},
};
INSTANTIATE_TEST_SUITE_P(SystemDateParser, Conversion, ::testing::ValuesIn(kWindowsDateTimeCases), RowName);

// The system puts a month and day alone in its own current year, whatever the
// converter's year is.
TEST(SystemDateParserYear, MonthAndDayAloneAreInTheSystemsYear) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    const FieldConverter converter(SettingsFor(Region::Dot), kThisYear);
    EXPECT_EQ(converter.Convert("1/5", TFieldType::ftDate), ParamValue(DateTimeValue{Day(local.tm_year + 1900, 1, 5), 0}));
}

// Two-digit years lie in the hundred years that end with the calendar's
// two-digit year max, the system's setting.
TEST(SystemDateParserYear, TwoDigitYearsEndAtTheCalendarsTwoDigitYearMax) {
    DWORD yearMax = 0;
    ASSERT_NE(::GetCalendarInfoA(LOCALE_USER_DEFAULT, CAL_GREGORIAN, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER,
                                 nullptr, 0, &yearMax),
              0);
    const int last = static_cast<int>(yearMax);
    const auto twoDigits = [](int year) { return (year % 100 < 10 ? "0" : "") + std::to_string(year % 100); };
    const FieldConverter converter(SettingsFor(Region::Dot), kThisYear);
    EXPECT_EQ(converter.Convert("1/5/" + twoDigits(last), TFieldType::ftDate), ParamValue(DateTimeValue{Day(last, 1, 5), 0}));
    EXPECT_EQ(converter.Convert("1/5/" + twoDigits(last + 1), TFieldType::ftDate),
              ParamValue(DateTimeValue{Day(last - 99, 1, 5), 0}));
}

}  // namespace
}  // namespace tabload::test
