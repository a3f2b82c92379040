#pragma once
// The date parser that stands in for the operating system's: what a user of
// the locale would type as a date, a time, or both.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "param_value.h"
#include "regional_settings.h"

namespace tabload {

/// Accepts, with spaces (0x20) around:
/// - ISO 8601: yyyy-mm-dd, optionally followed by "T" or spaces and a time;
/// - the locale's numeric date: three numbers in the short date order with the
///   regional date separator, optionally followed by spaces and a time
///   (a year of one or two digits is placed like the short-date fallback's);
/// - a time alone: h:mm, h:mm:ss or h:mm:ss.fraction ("." or the decimal
///   separator), with an optional AM/PM text; the date is then 30 December 1899;
/// - text with letters or bytes above 0x7F: the locale's short and long date and
///   date-time forms as Qt parses them.
/// Fractions of a second are kept to 1/10000 s; further digits are cut off.
class SystemDateParser {
public:
    enum class Outcome { Date, NotADate, OutOfRange };
    struct Result {
        Outcome outcome = Outcome::NotADate;
        DateTimeValue value;
    };

    explicit SystemDateParser(const RegionalSettings& settings, std::optional<int> currentYear = std::nullopt);

    /// OutOfRange: a date by its form whose year lies outside 1 to 9999.
    Result Parse(std::string_view text) const;

private:
    struct QtForm {
        QString format;
        bool hasTime;
        bool twoDigitYear;
    };

    Result ParseIso(std::string_view text) const;
    Result ParseLocaleNumeric(std::string_view text) const;
    Result ParseTimeOnly(std::string_view text) const;
    Result ParseQtForms(std::string_view text) const;
    /// A time from `text` to its end; empty when it is none.
    std::optional<std::uint32_t> ParseTime(std::string_view text, bool allowDesignator) const;

    char dateSeparator_;
    char decimalSeparator_;
    DateOrder order_;
    std::optional<int> currentYear_;
    std::vector<std::string> amTexts_;
    std::vector<std::string> pmTexts_;
    QLocale locale_;
    std::vector<QtForm> qtForms_;
};

}  // namespace tabload
