#pragma once
// Reading a field of a DATE, TIME or TIMESTAMP column.
#include <optional>
#include <string_view>

#include "param_value.h"
#include "regional_settings.h"
#include "system_date_parser.h"

namespace tabload {

/// The short-date fallback: two or three unsigned numbers separated by
/// `dateSeparator`, spaces allowed before each number and separator, an
/// optional separator after the last number, spaces at the end. A number ends
/// at a non-digit or once its value reaches 1000. Two numbers are month and day
/// (day and month when the day comes first) of the current year; a year of one
/// or two digits lies within the hundred years from 50 years before the current
/// year. Time of day 0. Empty when not such a date or the date does not exist.
/// `currentYear`: empty means today's year.
std::optional<DateTimeValue> ReadShortDate(std::string_view text, DateOrder order, char dateSeparator,
                                           std::optional<int> currentYear) noexcept;

/// A day count since 30 December 1899 by the decimal reading rules, with the
/// time of day as the fraction, rounded to 1/10000 s. As for the platform's
/// date-time numbers, a negative count keeps its fraction as the time of day:
/// -1.25 is 29 December 1899, 06:00. Empty when unreadable or outside the years
/// 1 to 9999.
std::optional<DateTimeValue> ReadDayCount(std::string_view text, char decimalSeparator) noexcept;

/// The readings in their order: the system parser, the short-date fallback,
/// the day count. Built once per run: it prepares the locale's forms.
class DateTimeReader {
public:
    explicit DateTimeReader(const RegionalSettings& settings, std::optional<int> currentYear = std::nullopt);

    /// Empty when the field is blank (nothing left after trimming bytes 0x00 to
    /// 0x20): it binds NULL. Throws EConvertError when no reading accepts it.
    std::optional<DateTimeValue> Read(std::string_view field) const;

private:
    SystemDateParser systemParser_;
    DateOrder order_;
    char dateSeparator_;
    char decimalSeparator_;
    std::optional<int> currentYear_;
};

}  // namespace tabload
