/*
 * Rounds decimal digits to ten-thousandths in integer arithmetic: the digits before the shifted
 * point form the magnitude, and those after it decide the rounding.
 */
#include "fixed_point_reading.h"

#include <cstdint>

#include "decimal_text.h"

namespace tabload {

std::optional<Currency> ReadCurrency(std::string_view text, char decimalSeparator) noexcept {
    const std::optional<DecimalText> number = ScanDecimal(text, decimalSeparator);
    if (!number) return std::nullopt;

    const DigitSequence digits(*number);
    // Index of the point of the value in ten-thousandths.
    const std::int64_t point = static_cast<std::int64_t>(number->integerDigits.size()) + number->exponent + 4;
    // Two's complement reaches one step further below zero, so a negative magnitude may be 2^63.
    const std::uint64_t limit = number->negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;

    std::optional<std::uint64_t> magnitude = digits.ValueBefore(point, limit);
    if (!magnitude) return std::nullopt;
    const int firstDropped = digits.DigitAt(point);
    // 0.00015 gives magnitude 1 and drops an exact half; 1 is odd, so it becomes 2, while 0.00005
    // stays 0.
    const bool roundUp = firstDropped > 5 ||
                         (firstDropped == 5 && (digits.AnyNonZeroAfter(point) || (*magnitude & 1) != 0));
    if (roundUp) {
        if (*magnitude == limit) return std::nullopt;
        ++*magnitude;
    }
    const std::uint64_t bits = number->negative ? 0 - *magnitude : *magnitude;
    return Currency{static_cast<std::int64_t>(bits)};
}

}  // namespace tabload
