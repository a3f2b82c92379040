// The system's date parser on Linux: the numeric forms read here, the forms
// with names through Qt's parser for the locale.
#include "system_date_parser.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "ascii.h"
#include "date_time_parts.h"
#include "qt_locale_name.h"

namespace tabload {

class SystemDateParser::Forms {
public:
    Forms(const RegionalSettings& settings, std::optional<int> currentYear);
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
    QLocale locale_;
    std::vector<std::string> amTexts_;
    std::vector<std::string> pmTexts_;
    std::vector<QtForm> qtForms_;
};

namespace {

constexpr std::uint32_t kUnitsPerMinute = 60 * kTimeUnitsPerSecond;
constexpr std::uint32_t kUnitsPerHour = 60 * kUnitsPerMinute;

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool AtEnd() const noexcept { return pos == text.size(); }
    std::string_view Rest() const noexcept { return text.substr(pos); }
    bool Take(char c) noexcept {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::size_t SkipSpaces() noexcept {
        std::size_t skipped = 0;
        while (Take(' ')) ++skipped;
        return skipped;
    }
    /// The count of digits read (between minDigits and maxDigits), or 0 with
    /// nothing consumed when the run of digits is shorter or longer.
    int Number(int minDigits, int maxDigits, int& value) noexcept {
        const std::size_t start = pos;
        int count = 0;
        value = 0;
        while (count < maxDigits && pos < text.size() && IsAsciiDigit(text[pos])) {
            value = value * 10 + (text[pos++] - '0');
            ++count;
        }
        if (count < minDigits || (pos < text.size() && IsAsciiDigit(text[pos]))) {
            pos = start;
            return 0;
        }
        return count;
    }
};

SystemDateParser::Result MakeResult(int year, int month, int day, std::uint32_t timeOfDay) {
    using Outcome = SystemDateParser::Outcome;
    if (year < kFirstYear || year > kLastYear) return {Outcome::OutOfRange, {}};
    const std::optional<std::int32_t> days = DayNumber(year, month, day);
    if (!days) return {Outcome::NotADate, {}};
    return {Outcome::Date, {*days, timeOfDay}};
}

std::string ToLocal8Bit(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

bool HasLetterOrHighByte(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z')) return true;
    }
    return false;
}

}  // namespace

SystemDateParser::SystemDateParser(const RegionalSettings& settings, std::optional<int> currentYear)
    : forms_(std::make_shared<const Forms>(settings, currentYear)) {}

SystemDateParser::Result SystemDateParser::Parse(std::string_view text) const { return forms_->Parse(text); }

SystemDateParser::Forms::Forms(const RegionalSettings& settings, std::optional<int> currentYear)
    : dateSeparator_(settings.dateSeparator),
      decimalSeparator_(settings.decimalSeparator),
      order_(settings.ShortDateOrder()),
      currentYear_(currentYear),
      locale_(QtLocaleNamed(settings.localeName)),
      amTexts_{"AM", ToLocal8Bit(locale_.amText())},
      pmTexts_{"PM", ToLocal8Bit(locale_.pmText())} {
    const auto addForm = [this](const QString& format, bool hasTime) {
        const bool twoDigitYear = format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
        qtForms_.push_back({format, hasTime, twoDigitYear});
    };
    addForm(locale_.dateTimeFormat(QLocale::LongFormat), true);
    addForm(locale_.dateTimeFormat(QLocale::ShortFormat), true);
    addForm(locale_.dateFormat(QLocale::LongFormat), false);
    addForm(locale_.dateFormat(QLocale::ShortFormat), false);
}

SystemDateParser::Result SystemDateParser::Forms::Parse(std::string_view text) const {
    text = TrimSpaces(text);
    if (text.empty()) return {};
    for (const auto parse : {&Forms::ParseIso, &Forms::ParseLocaleNumeric, &Forms::ParseTimeOnly}) {
        const Result result = (this->*parse)(text);
        if (result.outcome != Outcome::NotADate) return result;
    }
    // Month names, AM/PM texts of other scripts and the like: Qt's own parser,
    // which is slow, so only when such text is there.
    if (!HasLetterOrHighByte(text)) return {};
    return ParseQtForms(text);
}

std::optional<std::uint32_t> SystemDateParser::Forms::ParseTime(std::string_view text, bool allowDesignator) const {
    Cursor cursor{text};
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t fraction = 0;
    if (!cursor.Number(1, 2, hour) || !cursor.Take(':') || !cursor.Number(2, 2, minute)) return std::nullopt;
    if (cursor.Take(':')) {
        if (!cursor.Number(2, 2, second)) return std::nullopt;
        if (cursor.Take('.') || cursor.Take(decimalSeparator_)) {
            // Ten-thousandths of a second; digits beyond the fourth are cut off.
            std::uint32_t scale = kTimeUnitsPerSecond / 10;
            std::size_t digits = 0;
            for (; !cursor.AtEnd() && IsAsciiDigit(cursor.text[cursor.pos]); ++cursor.pos, ++digits) {
                fraction += static_cast<std::uint32_t>(cursor.text[cursor.pos] - '0') * scale;
                scale /= 10;
            }
            if (digits == 0) return std::nullopt;
        }
    }
    cursor.SkipSpaces();

    bool pm = false;
    const bool designated = !cursor.AtEnd();
    if (designated) {
        if (!allowDesignator) return std::nullopt;
        const std::string_view rest = cursor.Rest();
        const auto matches = [rest](const std::vector<std::string>& texts) {
            for (const std::string& candidate : texts) {
                if (!candidate.empty() && EqualIgnoringAsciiCase(rest, candidate)) return true;
            }
            return false;
        };
        if (matches(pmTexts_)) {
            pm = true;
        } else if (!matches(amTexts_)) {
            return std::nullopt;
        }
    }

    if (designated) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return static_cast<std::uint32_t>(hour) * kUnitsPerHour + static_cast<std::uint32_t>(minute) * kUnitsPerMinute +
           static_cast<std::uint32_t>(second) * kTimeUnitsPerSecond + fraction;
}

SystemDateParser::Result SystemDateParser::Forms::ParseIso(std::string_view text) const {
    Cursor cursor{text};
    int year = 0;
    int month = 0;
    int day = 0;
    if (!cursor.Number(4, 4, year) || !cursor.Take('-') || !cursor.Number(1, 2, month) || !cursor.Take('-') ||
        !cursor.Number(1, 2, day)) {
        return {};
    }
    std::uint32_t timeOfDay = 0;
    if (!cursor.AtEnd()) {
        if (!cursor.Take('T') && cursor.SkipSpaces() == 0) return {};
        const std::optional<std::uint32_t> time = ParseTime(cursor.Rest(), false);
        if (!time) return {};
        timeOfDay = *time;
    }
    return MakeResult(year, month, day, timeOfDay);
}

SystemDateParser::Result SystemDateParser::Forms::ParseLocaleNumeric(std::string_view text) const {
    Cursor cursor{text};
    int numbers[3] = {};
    int lengths[3] = {};
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && !cursor.Take(dateSeparator_)) return {};
        lengths[k] = cursor.Number(1, 4, numbers[k]);
        if (lengths[k] == 0) return {};
    }
    int yearIndex = 2;
    int monthIndex = 0;
    int dayIndex = 1;
    if (order_ == DateOrder::DayMonthYear) {
        dayIndex = 0;
        monthIndex = 1;
    } else if (order_ == DateOrder::YearMonthDay) {
        yearIndex = 0;
        monthIndex = 1;
        dayIndex = 2;
    }
    if (lengths[monthIndex] > 2 || lengths[dayIndex] > 2) return {};

    std::uint32_t timeOfDay = 0;
    if (!cursor.AtEnd()) {
        if (cursor.SkipSpaces() == 0) return {};
        const std::optional<std::uint32_t> time = ParseTime(cursor.Rest(), true);
        if (!time) return {};
        timeOfDay = *time;
    }
    int year = numbers[yearIndex];
    if (lengths[yearIndex] <= 2) year = WindowTwoDigitYear(year, CurrentYear(currentYear_));
    return MakeResult(year, numbers[monthIndex], numbers[dayIndex], timeOfDay);
}

SystemDateParser::Result SystemDateParser::Forms::ParseTimeOnly(std::string_view text) const {
    const std::optional<std::uint32_t> time = ParseTime(text, true);
    if (!time) return {};
    return {Outcome::Date, {0, *time}};
}

SystemDateParser::Result SystemDateParser::Forms::ParseQtForms(std::string_view text) const {
    const QString qtText = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    for (const QtForm& form : qtForms_) {
        QDate date;
        QTime time(0, 0);
        if (form.hasTime) {
            const QDateTime dateTime = locale_.toDateTime(qtText, form.format);
            if (!dateTime.isValid()) continue;
            date = dateTime.date();
            time = dateTime.time();
        } else {
            date = locale_.toDate(qtText, form.format);
            if (!date.isValid()) continue;
        }
        int year = date.year();
        // Qt puts "yy" in the 1900s; place it like every other two-digit year.
        if (form.twoDigitYear) year = WindowTwoDigitYear(((year % 100) + 100) % 100, CurrentYear(currentYear_));
        const auto timeOfDay = static_cast<std::uint32_t>(time.msecsSinceStartOfDay()) * (kTimeUnitsPerSecond / 1000);
        return MakeResult(year, date.month(), date.day(), timeOfDay);
    }
    return {};
}

}  // namespace tabload
