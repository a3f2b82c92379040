// Regional settings on Linux: the locale as Qt reads it, named by the POSIX
// variables.
#include "regional_settings.h"

#include <QLocale>
#include <QString>

#include "qt_locale_name.h"

namespace tabload {
namespace {

bool IsAsciiPunctuation(char16_t c) {
    return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z');
}

// Qt's short date pattern ("dd.MM.yy") as d/m/y letters ("dd.mm.yy"); quoted
// literals and characters outside ASCII are left out.
std::string ToShortDateFormat(const QString& qtFormat) {
    std::string format;
    bool inQuote = false;
    for (const QChar qc : qtFormat) {
        const char16_t c = qc.unicode();
        if (c == '\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote) continue;
        if (c == 'd' || c == 'y') {
            format.push_back(static_cast<char>(c));
        } else if (c == 'M') {
            format.push_back('m');
        } else if (c == ' ' || IsAsciiPunctuation(c)) {
            format.push_back(static_cast<char>(c));
        }
    }
    return format;
}

// The decimal separator from `numbers`, everything about dates from `dates`.
// Qt's C locale would say "d MMM yyyy": the defaults stay.
RegionalSettings FromLocales(const QLocale& numbers, const QLocale& dates) {
    RegionalSettings settings;
    settings.localeName = NameOfQtLocale(dates);

    const QString decimalPoint = numbers.decimalPoint();
    if (numbers.language() != QLocale::C && decimalPoint.size() == 1 && decimalPoint[0].unicode() < 0x80) {
        settings.decimalSeparator = static_cast<char>(decimalPoint[0].unicode());
    }
    if (dates.language() == QLocale::C) return settings;

    const std::string format = ToShortDateFormat(dates.dateFormat(QLocale::ShortFormat));
    if (format.find_first_of("dmy") == std::string::npos) return settings;
    settings.shortDateFormat = format;
    for (const char c : format) {
        if (IsAsciiPunctuation(static_cast<unsigned char>(c))) {
            settings.dateSeparator = c;
            break;
        }
    }
    return settings;
}

}  // namespace

RegionalSettings RegionalSettings::FromLocale(std::string_view name) {
    const QLocale locale = QtLocaleNamed(name);
    return FromLocales(locale, locale);
}

RegionalSettings RegionalSettings::FromSystemLocale() {
    // Read through Qt's system locale, LANG=C.UTF-8 made the whole locale C
    // whatever LC_NUMERIC and LC_TIME said, while LANG=en_US let them through;
    // the C library's rule, applied here, gives one answer for both.
    auto named = [](const char* category) {
        for (const char* variable : {"LC_ALL", category, "LANG"}) {
            const QString value = qEnvironmentVariable(variable);
            if (!value.isEmpty()) {
                // "de_DE.UTF-8@euro": the code set and modifier say nothing about the formats.
                const QString name = value.section(u'@', 0, 0).section(u'.', 0, 0);
                return name == u"POSIX" ? QLocale::c() : QLocale(name);
            }
        }
        return QLocale::c();
    };
    return FromLocales(named("LC_NUMERIC"), named("LC_TIME"));
}

}  // namespace tabload
