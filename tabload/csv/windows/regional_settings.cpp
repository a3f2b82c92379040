// Regional settings on Windows: GetLocaleInfoA for the user's default locale,
// in the system's ANSI code page, as the CSV file's bytes are.
#include "regional_settings.h"

#include <windows.h>

#include <optional>
#include <string>

#include "locale_id.h"

namespace tabload {
namespace {

// '?' is what GetLocaleInfoA writes for a character the code page lacks (the
// right-to-left marks around "/" in Arabic formats, in code page 1252): never a separator.
bool IsAsciiPunctuation(char c) {
    return c > 0x20 && c < 0x7F && c != '?' && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z');
}

std::optional<std::string> LocaleText(LCID locale, LCTYPE type) {
    char text[128];
    const int length = ::GetLocaleInfoA(locale, type | LOCALE_USE_CP_ACP, text, sizeof text);
    if (length <= 0) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length - 1));  // without the NUL
}

// The system's short date pattern ("dd.MM.yyyy") as d/m/y letters
// ("dd.mm.yyyy"); quoted literals, eras and bytes outside ASCII are left out.
std::string ToShortDateFormat(const std::string& pattern) {
    std::string format;
    bool inQuote = false;
    for (const char c : pattern) {
        if (c == '\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote) continue;
        if (c == 'd' || c == 'y') {
            format.push_back(c);
        } else if (c == 'M') {
            format.push_back('m');
        } else if (c == ' ' || IsAsciiPunctuation(c)) {
            format.push_back(c);
        }
    }
    return format;
}

std::optional<char> SingleAsciiByte(const std::optional<std::string>& text) {
    if (!text || text->size() != 1 || static_cast<unsigned char>((*text)[0]) >= 0x80) return std::nullopt;
    return (*text)[0];
}

RegionalSettings SettingsOf(LCID locale) {
    RegionalSettings settings;
    if (locale == 0 || locale == LOCALE_INVARIANT) return settings;
    if (const auto name = LocaleText(locale, LOCALE_SNAME)) settings.localeName = *name;
    if (const auto decimal = SingleAsciiByte(LocaleText(locale, LOCALE_SDECIMAL))) settings.decimalSeparator = *decimal;

    const std::optional<std::string> pattern = LocaleText(locale, LOCALE_SSHORTDATE);
    const std::string format = pattern ? ToShortDateFormat(*pattern) : std::string();
    if (format.find_first_of("dmy") == std::string::npos) return settings;
    settings.shortDateFormat = format;
    // The separator the short date is written with; LOCALE_SDATE when it shows none.
    for (const char c : format) {
        if (IsAsciiPunctuation(c)) {
            settings.dateSeparator = c;
            return settings;
        }
    }
    if (const auto separator = SingleAsciiByte(LocaleText(locale, LOCALE_SDATE))) settings.dateSeparator = *separator;
    return settings;
}

}  // namespace

RegionalSettings RegionalSettings::FromLocale(std::string_view name) { return SettingsOf(LocaleIdNamed(name)); }

RegionalSettings RegionalSettings::FromSystemLocale() { return SettingsOf(LOCALE_USER_DEFAULT); }

}  // namespace tabload
