/*
 * Turns the text of a field into a day number and a time of day. Read tries the readings in a
 * fixed order and takes the first that accepts the field, so text that several could read gets the
 * earliest meaning. ReadShortDate and ReadDayCount must use up the whole text to accept it and
 * report failure by an empty result, which Read turns into an EConvertError once both have
 * refused.
 */
#include "date_time_reading.h"

#include <cstdint>

#include "conversion_errors.h"
#include "ascii.h"
#include "date_time_parts.h"
#include "decimal_text.h"
#include "errors.h"

namespace tabload {
namespace {


// Fraction digits that take part in the time of day; further ones cannot move
// it by a measurable amount.
constexpr int kFractionDigits = 27;

}  // namespace

std::optional<DateTimeValue> ReadShortDate(std::string_view text, DateOrder order, char dateSeparator,
                                           std::optional<int> currentYear) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < n && text[i] == ' ') ++i;
    };
    // The value is tested before a digit is taken, so it stays at or below 9999 and cannot
    // overflow. "20240115" stops after 2024, and the 0 that follows is no separator, so the text
    // is refused.
    const auto readNumber = [&](int& value, int& digits) {
        value = 0;
        digits = 0;
        while (i < n && IsAsciiDigit(text[i]) && value < 1000) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        return digits > 0;
    };
    const auto takeSeparator = [&] {
        skipSpaces();
        if (i < n && text[i] == dateSeparator) {
            ++i;
            return true;
        }
        return false;
    };

    int numbers[3] = {};
    int digits[3] = {};
    int count = 0;
    skipSpaces();
    if (!readNumber(numbers[0], digits[0]) || !takeSeparator()) return std::nullopt;
    skipSpaces();
    if (!readNumber(numbers[1], digits[1])) return std::nullopt;
    count = 2;
    if (takeSeparator()) {
        skipSpaces();
        // A separator not followed by a number is the optional one after the last.
        if (i < n && IsAsciiDigit(text[i])) {
            readNumber(numbers[2], digits[2]);
            count = 3;
            takeSeparator();
        }
    }
    skipSpaces();
    if (i != n) return std::nullopt;

    int year = 0;
    int month = 0;
    int day = 0;
    int yearDigits = 0;
    if (count == 2) {
        year = CurrentYear(currentYear);
        // Keeps the current year out of the two-digit window below.
        yearDigits = 4;
        if (order == DateOrder::DayMonthYear) {
            day = numbers[0];
            month = numbers[1];
        } else {
            month = numbers[0];
            day = numbers[1];
        }
    } else if (order == DateOrder::DayMonthYear) {
        day = numbers[0];
        month = numbers[1];
        year = numbers[2];
        yearDigits = digits[2];
    } else if (order == DateOrder::MonthDayYear) {
        month = numbers[0];
        day = numbers[1];
        year = numbers[2];
        yearDigits = digits[2];
    } else {
        year = numbers[0];
        yearDigits = digits[0];
        month = numbers[1];
        day = numbers[2];
    }
    // The number of digits written decides, not the value: "0024" stays the year 24. With 2024 as
    // the current year the window starts at 1974, so 74 becomes 1974 and 73 becomes 2073.
    if (yearDigits <= 2) year = WindowTwoDigitYear(year, CurrentYear(currentYear));
    const std::optional<std::int32_t> days = DayNumber(year, month, day);
    if (!days) return std::nullopt;
    return DateTimeValue{*days, 0};
}

std::optional<DateTimeValue> ReadDayCount(std::string_view text, char decimalSeparator) noexcept {
    const std::optional<DecimalText> number = ScanDecimal(text, decimalSeparator);
    if (!number) return std::nullopt;
    const DigitSequence digits(*number);
    // Index of the first fraction digit once the exponent has moved the decimal point: "12.5E1"
    // gives 2 + 1 = 3, so 125 whole days, and "125E-2" gives 3 - 2 = 1, so 1.25.
    const std::int64_t point = static_cast<std::int64_t>(number->integerDigits.size()) + number->exponent;

    // The sign is put back only later, so each end of the calendar needs its own limit on the
    // unsigned count.
    const std::uint64_t dayLimit = number->negative ? -std::int64_t{kFirstDayNumber} : kLastDayNumber;
    std::optional<std::uint64_t> wholeDays = digits.ValueBefore(point, dayLimit);
    if (!wholeDays) return std::nullopt;

    // The fraction times the units of a day, rounded half up.
    unsigned __int128 fraction = 0;
    unsigned __int128 scale = 1;
    // DigitAt gives 0 outside the written digits, so a short fraction is padded: .25 becomes 25
    // followed by 25 zeros, over a scale of 10^27.
    for (int k = 0; k < kFractionDigits; ++k) {
        fraction = fraction * 10 + static_cast<unsigned>(digits.DigitAt(point + k));
        scale *= 10;
    }
    const unsigned __int128 scaled = fraction * kTimeUnitsPerDay;
    std::uint64_t timeOfDay = static_cast<std::uint64_t>(scaled / scale);
    if ((scaled % scale) * 2 >= scale) ++timeOfDay;
    std::int64_t days = static_cast<std::int64_t>(*wholeDays);
    if (number->negative) days = -days;
    if (timeOfDay == kTimeUnitsPerDay) {
        // The time of day runs forward whatever the sign of the count, so a time
        // rounded up to midnight is the start of the next day: -1.99999999999 is
        // 1899-12-29 24:00, that is 1899-12-30 00:00.
        timeOfDay = 0;
        ++days;
        // Rounding up can step past the last day that the limit above let through:
        // 2958465.99999999999 ends here. A negative count only moves towards zero, so the lower
        // end needs no second check.
        if (days > static_cast<std::int64_t>(kLastDayNumber)) return std::nullopt;
    }
    return DateTimeValue{static_cast<std::int32_t>(days), static_cast<std::uint32_t>(timeOfDay)};
}

DateTimeReader::DateTimeReader(const RegionalSettings& settings, std::optional<int> currentYear)
    : systemParser_(settings, currentYear),
      order_(settings.ShortDateOrder()),
      dateSeparator_(settings.dateSeparator),
      decimalSeparator_(settings.decimalSeparator),
      currentYear_(currentYear) {}

std::optional<DateTimeValue> DateTimeReader::Read(std::string_view field) const {
    if (IsBlankLine(field)) return std::nullopt;

    const SystemDateParser::Result parsed = systemParser_.Parse(field);
    if (parsed.outcome == SystemDateParser::Outcome::Date) return parsed.value;
    // A date recognised but out of range stops here, so the later readings cannot give the same
    // text another meaning.
    if (parsed.outcome == SystemDateParser::Outcome::OutOfRange) {
        throw EConvertError(FieldForMessage(field) + " is a date outside the years 1 to 9999");
    }
    // Must come before the day count: with a point as both separators and the day first, "1.5" is
    // 1 May, while "45.5" is no date and falls through to 45.5 days.
    if (const auto date = ReadShortDate(field, order_, dateSeparator_, currentYear_)) return date;
    if (const auto dayCount = ReadDayCount(field, decimalSeparator_)) return dayCount;
    throw EConvertError(FieldForMessage(field) + " is not a valid date and time");
}

}  // namespace tabload
