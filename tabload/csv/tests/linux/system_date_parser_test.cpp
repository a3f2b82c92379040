// The system's date parser on Linux, beyond the forms every platform reads:
// ISO date-times, fractions of a second, and two-digit years in the fallback's window.
#include "conversion_case.h"

namespace tabload::test {
namespace {

const ConversionCase kLinuxDateTimeCases[] = {
    {"iso_date_time", kComma, kTimestamp, "2024-01-05T13:45:30", At(k2024Jan05, Time(13, 45, 30))},
    {"iso_keeps_ten_thousandths_of_a_second", kDot, kTimestamp, " 2024-01-05 13:45:30.12345 ",
     At(k2024Jan05, Time(13, 45, 30, 1234))},
    {"locale_date_and_time_with_comma_fraction", kComma, kTimestamp, "5.1.2024 13:45:30,5",
     At(k2024Jan05, Time(13, 45, 30, 5000))},
    {"two_digit_year_window_end", kDot, kTimestamp, "1/5/74", At(k2074Jan05)},
    {"three_digit_year_not_windowed", kDot, kTimestamp, "1/5/075", At(k0075Jan05)},
    {"fallback_two_numbers_this_year", kDot, kTimestamp, "1/5", At(k2025Jan05)},
    {"day_first_text_in_month_first_region", kDot, kTimestamp, "13/1/2024", FailsRun()},
    {"year_zero_is_out_of_range", kDot, kTimestamp, "0000-01-01", FailsRun()},
};
INSTANTIATE_TEST_SUITE_P(SystemDateParser, Conversion, ::testing::ValuesIn(kLinuxDateTimeCases), RowName);

}  // namespace
}  // namespace tabload::test
