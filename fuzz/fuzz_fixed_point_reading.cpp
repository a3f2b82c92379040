// Fixed-point reading: no crash; the exact currency rounding agrees with the
// double reading of the same text (two independent ways to the value): a
// currency value is within half a ten-thousandth of the double, and every
// double well inside the currency range is accepted as currency.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fixed_point_reading.h"
#include "float_reading.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char separator = (data[0] & 1) ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::optional<tabload::Currency> currency = tabload::ReadCurrency(text, separator);
    const std::optional<double> number = tabload::ReadDouble(text, separator);

    if (currency) {
        FUZZ_CHECK(number.has_value());
        const double units = *number * 10'000.0;
        const double tolerance = 0.5 + std::fabs(units) * 1e-15;
        FUZZ_CHECK(std::fabs(units - static_cast<double>(currency->tenThousandths)) <= tolerance);
    }
    if (number && std::fabs(*number) < 9e14) FUZZ_CHECK(currency.has_value());
    return 0;
}
