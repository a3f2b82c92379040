// Date-time reading in four regional settings (picked by the first byte): no
// crash or hang; a value is always a date of the years 1 to 9999 with a time
// of day below one day; only EConvertError escapes; the short-date fallback
// and the day count on their own keep to the same bounds.
#include <cstdint>
#include <string_view>

#include "date_time_parts.h"
#include "date_time_reading.h"
#include "errors.h"
#include "fuzz_check.h"

namespace {

void CheckValue(const tabload::DateTimeValue& value) {
    FUZZ_CHECK(value.days >= tabload::kFirstDayNumber && value.days <= tabload::kLastDayNumber);
    FUZZ_CHECK(value.timeOfDay < tabload::kTimeUnitsPerDay);
}

const tabload::DateTimeReader& ReaderFor(std::uint8_t selector) {
    static const tabload::DateTimeReader readers[] = {
        tabload::DateTimeReader(tabload::RegionalSettings{}, 2025),
        tabload::DateTimeReader(tabload::RegionalSettings::FromLocale("en_US"), 2025),
        tabload::DateTimeReader(tabload::RegionalSettings::FromLocale("de_DE"), 2025),
        tabload::DateTimeReader(tabload::RegionalSettings::FromLocale("ja_JP"), 1),
    };
    return readers[selector % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (const auto value = ReaderFor(data[0]).Read(text)) CheckValue(*value);
    } catch (const tabload::EConvertError&) {
    }
    const auto order = static_cast<tabload::DateOrder>(data[0] % 3);
    if (const auto value = tabload::ReadShortDate(text, order, (data[0] & 4) ? '.' : '/', 9999)) CheckValue(*value);
    if (const auto value = tabload::ReadDayCount(text, (data[0] & 8) ? ',' : '.')) CheckValue(*value);
    return 0;
}
