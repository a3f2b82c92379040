#pragma once
// The user's regional settings that reading numbers and dates depends on. Where
// they come from is the platform's: Qt's reading of the locale on Linux
// (linux/), GetLocaleInfoA on Windows (windows/).
#include <string>
#include <string_view>

namespace tabload {

/// Which of day, month and year the short date format puts first.
enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

/// Plain values so tests can set them directly. Separators are single bytes:
/// the CSV file holds bytes of the system's code page.
struct RegionalSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    /// Day, month and year as the letters d, m and y (for example "dd.mm.yyyy"),
    /// with the separators between them.
    std::string shortDateFormat = "m/d/yy";
    /// The locale whose month and day names, AM/PM texts and long forms the
    /// system's date parser knows, as this platform names it ("de_DE" on
    /// Linux, "de-DE" on Windows); empty for the C locale (on Windows the
    /// invariant one).
    std::string localeName;

    /// The first of d, m and y (or e) in the short date format decides; without
    /// any of them, month first.
    DateOrder ShortDateOrder() const noexcept;

    /// The settings of the locale `name` as this platform gives them ("de_DE";
    /// Windows takes "de-DE" alike). The C locale, an unknown name, and anything
    /// a locale cannot give as a single byte fall back to ".", "/" and "m/d/yy".
    static RegionalSettings FromLocale(std::string_view name);
    /// The user's settings as they are now. Linux: by the POSIX rule, the same
    /// for every variable: the first of LC_ALL, then LC_NUMERIC (numbers) or
    /// LC_TIME (dates), then LANG that is set and not empty names the locale;
    /// none gives the C locale. Windows: the user's default locale.
    static RegionalSettings FromSystemLocale();
};

}  // namespace tabload
