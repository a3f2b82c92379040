// Double reading: no crash; never infinite or NaN; the shortest decimal form
// of an accepted value reads back to the same double; the text read with ","
// as separator (after swapping "." for ",") gives the same result.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "float_reading.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> value = tabload::ReadDouble(text, '.');
    if (value) {
        FUZZ_CHECK(std::isfinite(*value));
        char shortest[64];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest, *value);
        const std::optional<double> again = tabload::ReadDouble(std::string_view(shortest, written.ptr - shortest), '.');
        FUZZ_CHECK(again && *again == *value);
    }
    if (text.find(',') == std::string_view::npos) {
        std::string swapped(text);
        for (char& c : swapped) {
            if (c == '.') c = ',';
        }
        const std::optional<double> withComma = tabload::ReadDouble(swapped, ',');
        FUZZ_CHECK(withComma.has_value() == value.has_value());
        if (value) FUZZ_CHECK(*withComma == *value);
    }
    return 0;
}
