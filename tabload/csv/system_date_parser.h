#pragma once
// The operating system's date and time parser for the user's regional settings,
// one file per platform: on Linux the locale's forms as Qt knows them (linux/),
// on Windows VarDateFromStr (windows/).
#include <memory>
#include <optional>
#include <string_view>

#include "param_value.h"
#include "regional_settings.h"

namespace tabload {

/// Linux accepts, with spaces (0x20) around:
/// - ISO 8601: yyyy-mm-dd, optionally followed by "T" or spaces and a time;
/// - the locale's numeric date: three numbers in the short date order with the
///   regional date separator, optionally followed by spaces and a time
///   (a year of one or two digits is placed like the short-date fallback's);
/// - a time alone: h:mm, h:mm:ss or h:mm:ss.fraction ("." or the decimal
///   separator), with an optional AM/PM text; the date is then 30 December 1899;
/// - text with letters or bytes above 0x7F: the locale's short and long date and
///   date-time forms as Qt parses them.
/// Windows accepts what VarDateFromStr accepts for the settings' locale, its
/// two-digit years placed by the system's own rule.
/// Fractions of a second are kept to 1/10000 s; further digits are cut off.
/// Copies share the prepared forms, which never change.
class SystemDateParser {
public:
    enum class Outcome { Date, NotADate, OutOfRange };
    struct Result {
        Outcome outcome = Outcome::NotADate;
        DateTimeValue value;
    };

    /// `currentYear`: empty means today's year.
    explicit SystemDateParser(const RegionalSettings& settings, std::optional<int> currentYear = std::nullopt);

    /// OutOfRange: a date by its form whose year lies outside what the system's
    /// dates hold (1 to 9999 on Linux). Another failure of the system's parser
    /// throws EConvertError.
    Result Parse(std::string_view text) const;

private:
    class Forms;  // the platform's
    std::shared_ptr<const Forms> forms_;
};

}  // namespace tabload
