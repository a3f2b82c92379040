#pragma once
// The user's regional settings that reading numbers and dates depends on.
#include <QLocale>
#include <string>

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
    /// Month names, day names, AM/PM texts and the long forms of the date
    /// parser come from here.
    QLocale locale = QLocale::c();

    /// The first of d, m and y (or e) in the short date format decides; without
    /// any of them, month first.
    DateOrder ShortDateOrder() const noexcept;

    /// The C locale, and anything a locale cannot give as a single byte, falls
    /// back to ".", "/" and "m/d/yy" (Qt's C locale would say "d MMM yyyy").
    static RegionalSettings FromLocale(const QLocale& locale);
    /// The decimal separator from `numbers`, everything about dates from `dates`.
    static RegionalSettings FromLocales(const QLocale& numbers, const QLocale& dates);
    /// The user's settings by the POSIX rule, the same for every variable: the
    /// first of LC_ALL, then LC_NUMERIC (numbers) or LC_TIME (dates), then LANG
    /// that is set and not empty names the locale; none gives the C locale.
    static RegionalSettings FromSystemLocale();
};

}  // namespace tabload
