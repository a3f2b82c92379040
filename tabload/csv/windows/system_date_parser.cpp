// The system's date parser on Windows: VarDateFromStr for the settings' locale
// (the user's default when the settings are the user's), its DATE turned into
// days and the time of day.
#include "system_date_parser.h"

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "conversion_errors.h"
#include "date_time_parts.h"
#include "errors.h"
#include "locale_id.h"
#include "system_text.h"

namespace tabload {

class SystemDateParser::Forms {
public:
    explicit Forms(const RegionalSettings& settings) : locale_(LocaleIdNamed(settings.localeName)) {
        if (locale_ == 0) locale_ = LOCALE_INVARIANT;
    }

    Result Parse(std::string_view text) const {
        // The wide text would end at a NUL byte, and a prefix is not the field.
        if (text.empty() || text.find('\0') != std::string_view::npos) return {};
        const int size = static_cast<int>(text.size());
        const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
        if (length <= 0) return {};
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);

        DATE date = 0;
        const HRESULT result = ::VarDateFromStr(wide.data(), locale_, 0, &date);
        if (result == DISP_E_TYPEMISMATCH) return {};
        if (result == DISP_E_OVERFLOW) return {Outcome::OutOfRange, {}};
        if (FAILED(result)) {
            throw EConvertError(FieldForMessage(text) + " is not a valid date and time: " +
                                windows::SystemText(static_cast<DWORD>(result)));
        }
        return ToValue(date);
    }

private:
    // A DATE counts days from 30 December 1899; its fraction, taken without the
    // sign, is the time of day (-1.25 is 29 December 1899, 06:00).
    static Result ToValue(DATE date) {
        const double days = std::trunc(date);
        if (!(days >= kFirstDayNumber && days <= kLastDayNumber)) return {Outcome::OutOfRange, {}};
        auto dayNumber = static_cast<std::int32_t>(days);
        auto timeOfDay = static_cast<std::uint64_t>(std::llround(std::fabs(date - days) * kTimeUnitsPerDay));
        // Rounded up to midnight: the start of the next day, as the time runs forward.
        if (timeOfDay >= kTimeUnitsPerDay) {
            timeOfDay = 0;
            if (dayNumber == kLastDayNumber) return {Outcome::OutOfRange, {}};
            ++dayNumber;
        }
        return {Outcome::Date, {dayNumber, static_cast<std::uint32_t>(timeOfDay)}};
    }

    LCID locale_;
};

SystemDateParser::SystemDateParser(const RegionalSettings& settings, std::optional<int>)
    : forms_(std::make_shared<const Forms>(settings)) {}

SystemDateParser::Result SystemDateParser::Parse(std::string_view text) const { return forms_->Parse(text); }

}  // namespace tabload
