#include "field_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "conversion_case.h"
#include "errors.h"

namespace tabload {
namespace {

using namespace std::string_literals;
using namespace test;

TEST_P(Conversion, GivesValueOrFails) {
    const ConversionCase& row = GetParam();
    const FieldConverter converter(SettingsFor(row.region), kThisYear);
    switch (row.expected.failure) {
    case Failure::None: {
        const ParamValue value = converter.Convert(row.field, row.type);
        EXPECT_EQ(value, row.expected.value) << ToString(value) << " instead of " << ToString(row.expected.value);
        break;
    }
    case Failure::InvalidInteger:
        EXPECT_THROW(converter.Convert(row.field, row.type), EInvalidInteger);
        break;
    case Failure::ConvertError:
        EXPECT_THROW(converter.Convert(row.field, row.type), EConvertError);
        break;
    }
}

const ConversionCase kIntegerCases[] = {
    {"decimal", kDot, kInt, "42", Is(42)},
    {"leading_spaces", kDot, kInt, "  42", Is(42)},
    {"trailing_spaces_skipped", kDot, kInt, "42   ", Is(42)},
    {"plus_sign", kDot, kInt, "+7", Is(7)},
    {"leading_zeros", kDot, kInt, "-007", Is(-7)},
    {"dollar_hex", kDot, kInt, "$1F", Is(31)},
    {"x_hex", kDot, kInt, "x1f", Is(31)},
    {"upper_x_hex", kDot, kInt, "X1F", Is(31)},
    {"zero_x_hex", kDot, kInt, "0x1F", Is(31)},
    {"zero_upper_x_hex", kDot, kInt, "0XaB", Is(171)},
    {"negated_hex", kDot, kInt, "-$10", Is(-16)},
    {"hex_is_a_32_bit_pattern", kDot, kInt, "$FFFFFFFF", Is(-1)},
    {"negated_hex_pattern_wraps", kDot, kInt, "-$80000000", Is(std::numeric_limits<std::int32_t>::min())},
    {"largest", kDot, kInt, "2147483647", Is(2147483647)},
    {"smallest", kDot, kInt, "-2147483648", Is(std::numeric_limits<std::int32_t>::min())},
    {"empty_is_zero", kDot, kInt, "", Is(0)},
    {"spaces_only_is_zero", kDot, kInt, "   ", Is(0)},
    {"null_text", kDot, kInt, "<null>", Null()},
    {"above_range", kDot, kInt, "2147483648", RefusesLine()},
    {"below_range", kDot, kInt, "-2147483649", RefusesLine()},
    {"hex_above_32_bits", kDot, kInt, "$100000000", RefusesLine()},
    {"decimal_fraction", kDot, kInt, "1.5", RefusesLine()},
    {"sign_alone", kDot, kInt, "-", RefusesLine()},
    {"hex_prefix_alone", kDot, kInt, "$", RefusesLine()},
    {"zero_x_prefix_alone", kDot, kInt, "0x", RefusesLine()},
    {"tab_is_not_a_space", kDot, kInt, "\t5", RefusesLine()},
    {"space_inside", kDot, kInt, "1 2", RefusesLine()},
    {"space_after_sign", kDot, kInt, "- 5", RefusesLine()},
    {"trailing_letter", kDot, kInt, "12a", RefusesLine()},
    {"null_text_other_case", kDot, kInt, "<NULL>", RefusesLine()},
    {"null_text_with_space", kDot, kInt, "<null> ", RefusesLine()},
};
INSTANTIATE_TEST_SUITE_P(Integer, Conversion, ::testing::ValuesIn(kIntegerCases), RowName);

constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinUnits = std::numeric_limits<std::int64_t>::min();

const ConversionCase kFixedPointCases[] = {
    {"rounds_to_four_places", kDot, kCurrency, "1.23456", Units(12346)},
    {"exact_half_to_even_zero", kDot, kCurrency, "0.00005", Units(0)},
    {"exact_half_to_even_up", kDot, kCurrency, "0.00015", Units(2)},
    {"exact_half_to_even_down", kDot, kCurrency, "0.00025", Units(2)},
    {"negative_half_to_even", kDot, kCurrency, "-0.00015", Units(-2)},
    {"just_above_half_rounds_up", kDot, kCurrency, "0.000050000000000000000001", Units(1)},
    {"just_above_whole_rounds_down", kDot, kCurrency, "1.000000000000000000000000001", Units(10000)},
    {"exponent", kDot, kCurrency, "1e3", Units(10'000'000)},
    {"negative_exponent", kDot, kCurrency, "15E-4", Units(15)},
    {"exponent_without_digits_is_zero", kDot, kCurrency, "1E", Units(10000)},
    {"spaces_around", kDot, kCurrency, "  2.5  ", Units(25000)},
    {"lone_separator_is_zero", kDot, kCurrency, ".", Units(0)},
    {"sign_and_fraction_only", kDot, kCurrency, "+.5", Units(5000)},
    {"largest", kDot, kCurrency, "922337203685477.5807", Units(kMaxUnits)},
    {"smallest", kDot, kCurrency, "-922337203685477.5808", Units(kMinUnits)},
    {"smallest_after_half_to_even", kDot, kCurrency, "-922337203685477.58085", Units(kMinUnits)},
    {"tiny_exponent_is_zero", kDot, kCurrency, "1e-999999999999", Units(0)},
    {"zero_with_huge_exponent", kDot, kCurrency, "0e999999999999", Units(0)},
    {"regional_comma", kComma, kCurrency, "2,5", Units(25000)},
    {"null_text", kDot, kCurrency, "<null>", Null()},
    {"above_range", kDot, kCurrency, "922337203685477.5808", FailsRun()},
    {"half_to_even_above_range", kDot, kCurrency, "922337203685477.58075", FailsRun()},
    {"huge_exponent", kDot, kCurrency, "1e999999999999", FailsRun()},
    {"group_separator", kDot, kCurrency, "1,000", FailsRun()},
    {"dot_under_comma_settings", kComma, kCurrency, "2.5", FailsRun()},
    {"empty", kDot, kCurrency, "", FailsRun()},
    {"spaces_only", kDot, kCurrency, "   ", FailsRun()},
    {"sign_alone", kDot, kCurrency, "-", FailsRun()},
    {"exponent_alone", kDot, kCurrency, "e5", FailsRun()},
    {"two_separators", kDot, kCurrency, "1.2.3", FailsRun()},
    {"tab_before", kDot, kCurrency, "\t1", FailsRun()},
    {"space_inside", kDot, kCurrency, "1 2", FailsRun()},
    {"letters", kDot, kCurrency, "abc", FailsRun()},
    {"null_text_with_space", kDot, kCurrency, " <null>", FailsRun()},
};
INSTANTIATE_TEST_SUITE_P(FixedPoint, Conversion, ::testing::ValuesIn(kFixedPointCases), RowName);

const ConversionCase kFloatCases[] = {
    {"keeps_all_places", kDot, kFloat, "1.23456", Is(1.23456)},
    {"nearest_double", kDot, kFloat, "0.1", Is(0.1)},
    {"beyond_currency_range", kDot, kFloat, "92233720368547758080", Is(92233720368547758080.0)},
    {"large_exponent", kDot, kFloat, "-1.5e300", Is(-1.5e300)},
    {"many_digits", kDot, kFloat, "123456789012345678901234567890", Is(1.2345678901234568e29)},
    {"longer_than_the_small_buffer", kDot, kFloat, "1" + std::string(150, '0') + ".5", Is(1e150)},
    {"leading_fraction_zeros", kDot, kFloat, "0." + std::string(200, '0') + "25", Is(2.5e-201)},
    {"too_small_is_zero", kDot, kFloat, "1e-400", Is(0.0)},
    {"lone_separator_is_zero", kDot, kFloat, ".", Is(0.0)},
    {"spaces_around", kDot, kFloat, " 2.5 ", Is(2.5)},
    {"regional_comma", kComma, kFloat, "1,5", Is(1.5)},
    {"too_large", kDot, kFloat, "1e400", FailsRun()},
    {"comma_under_dot_settings", kDot, kFloat, "1,5", FailsRun()},
    {"empty", kDot, kFloat, "", FailsRun()},
    {"hex_is_not_read", kDot, kFloat, "0x10", FailsRun()},
    {"infinity_text", kDot, kFloat, "inf", FailsRun()},
};
INSTANTIATE_TEST_SUITE_P(Float, Conversion, ::testing::ValuesIn(kFloatCases), RowName);

const ConversionCase kDateTimeCases[] = {
    {"empty_is_null", kDot, kTimestamp, "", Null()},
    {"blank_bytes_are_null", kDot, kTimestamp, " \t\0\x1F "s, Null()},
    {"null_text", kDot, kTimestamp, "<null>", Null()},
    {"iso_date", kDot, kTimestamp, "2024-01-05", At(k2024Jan05)},
    {"locale_month_first", kDot, kTimestamp, "1/5/2024", At(k2024Jan05)},
    {"locale_day_first", kComma, kTimestamp, "5.1.2024", At(k2024Jan05)},
    {"locale_date_and_pm_time", kDot, kTimestamp, "1/5/2024 1:02 PM", At(k2024Jan05, Time(13, 2, 0))},
    {"twelve_am_is_midnight", kDot, kTimestamp, "12:30 am", At(0, Time(0, 30, 0))},
    {"time_alone_is_day_zero", kDot, kTimestamp, "13:45:30", At(0, Time(13, 45, 30))},
    {"long_form_english", kDot, kDate, "Friday, January 5, 2024", At(k2024Jan05)},
    {"long_form_german", kComma, kDate, "Freitag, 5. Januar 2024", At(k2024Jan05)},
    {"two_digit_year_window_start", kDot, kTimestamp, "1/5/75", At(k1975Jan05)},
    {"fallback_day_first_trailing_separator", kComma, kTimestamp, "5.1.", At(k2025Jan05)},
    {"fallback_spaces_before_numbers_and_separators", kDot, kTimestamp, " 1 /5 / 2024  ", At(k2024Jan05)},
    {"fallback_trailing_separator_windowed_year", kDot, kTimestamp, "1/5/74/", At(k2074Jan05)},
    {"day_count", kDot, kTimestamp, "45296", At(k2024Jan05)},
    {"day_count_fraction_is_time", kDot, kTimestamp, "45296.5", At(k2024Jan05, Time(12, 0, 0))},
    {"day_count_regional_comma", kComma, kTimestamp, "45296,25", At(k2024Jan05, Time(6, 0, 0))},
    {"day_count_with_exponent", kDot, kTimestamp, "4.5296e4", At(k2024Jan05)},
    {"day_count_negative_keeps_fraction_as_time", kDot, kTimestamp, "-1.25", At(-1, Time(6, 0, 0))},
    {"day_count_rounds_to_ten_thousandths", kDot, kTimestamp, "0.000011574074074", At(0, Time(0, 0, 1))},
    {"day_count_rounding_carries_into_next_day", kDot, kTimestamp, "1.99999999999999", At(2)},
    // A negative count's time runs forward too: the carry moves toward the later day.
    {"negative_day_count_carry_moves_forward", kDot, kTimestamp, "-1.99999999999", At(0)},
    {"negative_day_count_below_one_carries_to_next_day", kDot, kTimestamp, "-0.99999999999", At(1)},
    {"negative_day_count_carry_at_the_bottom_of_the_range", kDot, kTimestamp, "-693593.99999999999",
     At(-693592)},
    {"date_types_all_read_dates", kDot, TFieldType::ftTime, "2024-01-05", At(k2024Jan05)},
    {"date_that_does_not_exist", kDot, kTimestamp, "2/30/2024", FailsRun()},
    {"day_count_beyond_year_9999", kDot, kTimestamp, "1e9", FailsRun()},
    {"hour_out_of_range", kDot, kTimestamp, "24:00", FailsRun()},
    {"letters", kDot, kTimestamp, "abc", FailsRun()},
    {"null_text_with_space", kDot, kTimestamp, " <null>", FailsRun()},
    {"nul_byte_is_not_cut_short", kDot, kTimestamp, "1/5/2024\0x"s, FailsRun()},
};
INSTANTIATE_TEST_SUITE_P(DateTime, Conversion, ::testing::ValuesIn(kDateTimeCases), RowName);

const ConversionCase kTextCases[] = {
    {"varchar_bytes_unchanged", kDot, TFieldType::ftString, "  \x82\xA0 x,\"y\" ", Is("  \x82\xA0 x,\"y\" "s)},
    {"empty_stays_empty_text", kDot, TFieldType::ftString, "", Is(""s)},
    {"smallint_is_sent_as_text", kComma, TFieldType::ftSmallint, "12", Is("12"s)},
    {"bigint_is_sent_as_text", kDot, TFieldType::ftLargeint, "9223372036854775807", Is("9223372036854775807"s)},
    {"numeric_is_sent_as_text", kComma, TFieldType::ftBCD, "1.5", Is("1.5"s)},
    {"empty_blob_is_text_not_null", kDot, TFieldType::ftBlob, "", Is(""s)},
    {"null_text", kDot, TFieldType::ftMemo, "<null>", Null()},
    {"null_text_other_case_is_text", kDot, TFieldType::ftString, "<NULL>", Is("<NULL>"s)},
};
INSTANTIATE_TEST_SUITE_P(Text, Conversion, ::testing::ValuesIn(kTextCases), RowName);

TEST(ConversionInto, ReplacesWhateverTheParameterHeld) {
    const FieldConverter converter(SettingsFor(Region::Dot), kThisYear);
    ParamValue value = std::string("a longer text from the line before");
    converter.Convert("x", TFieldType::ftString, value);
    EXPECT_EQ(value, ParamValue(std::string("x")));
    converter.Convert(" ", TFieldType::ftDateTime, value);
    EXPECT_EQ(value, ParamValue(NullValue{}));
    converter.Convert("7", TFieldType::ftInteger, value);
    EXPECT_EQ(value, ParamValue(7));
}

TEST(ConversionErrors, MessageNamesTheField) {
    try {
        ConvertField("12abc", TFieldType::ftCurrency, RegionalSettings{});
        FAIL() << "converted";
    } catch (const EConvertError& error) {
        EXPECT_NE(std::string(error.what()).find("\"12abc\""), std::string::npos) << error.what();
    }
    try {
        ConvertField("1.5", TFieldType::ftInteger, RegionalSettings{});
        FAIL() << "converted";
    } catch (const EInvalidInteger& error) {
        EXPECT_EQ(error.kind(), "EInvalidInteger");
        EXPECT_NE(std::string(error.what()).find("\"1.5\""), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tabload
