/*
 * Splits a decimal number into sign, digits and exponent without computing its value, then answers
 * questions about the digits. DigitSequence treats integer and fraction digits as one run indexed
 * from 0, so a caller applies the exponent by moving the point along that run, and no
 * floating-point rounding comes in.
 */
#include "decimal_text.h"

#include "ascii.h"

namespace tabload {
namespace {


}  // namespace

std::optional<DecimalText> ScanDecimal(std::string_view text, char decimalSeparator) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ') ++i;

    DecimalText number;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        number.negative = text[i] == '-';
        ++i;
    }
    const std::size_t integerStart = i;
    while (i < n && IsAsciiDigit(text[i])) ++i;
    number.integerDigits = text.substr(integerStart, i - integerStart);
    bool mantissaSeen = i > integerStart;

    if (i < n && text[i] == decimalSeparator) {
        mantissaSeen = true;
        ++i;
        const std::size_t fractionStart = i;
        while (i < n && IsAsciiDigit(text[i])) ++i;
        number.fractionDigits = text.substr(fractionStart, i - fractionStart);
    }
    // Digits on one side of the separator are enough, as in "5." or ".5", and a lone separator
    // passes too; blank text or a bare sign does not.
    if (!mantissaSeen) return std::nullopt;

    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        std::int64_t exponent = 0;
        for (; i < n && IsAsciiDigit(text[i]); ++i) {
            // Further digits are still consumed once the limit is reached, so a huge exponent is
            // capped rather than refused or overflowed. The last step can overshoot, hence the
            // clamp after the loop.
            if (exponent < DecimalText::kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponent > DecimalText::kExponentLimit) exponent = DecimalText::kExponentLimit;
        number.exponent = negativeExponent ? -exponent : exponent;
    }

    while (i < n && text[i] == ' ') ++i;
    if (i != n) return std::nullopt;
    return number;
}

int DigitSequence::DigitAt(std::int64_t index) const noexcept {
    // The run reads as if zeros went on without end on both sides, which lets callers index past
    // what was written.
    if (index < 0 || index >= Size()) return 0;
    const auto i = static_cast<std::size_t>(index);
    return (i < integer_.size() ? integer_[i] : fraction_[i - integer_.size()]) - '0';
}

std::int64_t DigitSequence::FirstNonZero() const noexcept {
    const std::size_t inInteger = integer_.find_first_not_of('0');
    if (inInteger != std::string_view::npos) return static_cast<std::int64_t>(inInteger);
    const std::size_t inFraction = fraction_.find_first_not_of('0');
    if (inFraction != std::string_view::npos) return static_cast<std::int64_t>(integer_.size() + inFraction);
    // Size() stands for "no non-zero digit", for an empty run as well; ValueBefore relies on it.
    return Size();
}

bool DigitSequence::AnyNonZeroAfter(std::int64_t index) const noexcept {
    // A negative index means the point of interest lies before the run, so every digit is
    // examined. For "12.05", index 2 leaves only the 5 and gives true; index 3 leaves nothing.
    const std::int64_t from = index < 0 ? 0 : index + 1;
    const auto integerSize = static_cast<std::int64_t>(integer_.size());
    if (from < integerSize &&
        integer_.find_first_not_of('0', static_cast<std::size_t>(from)) != std::string_view::npos) {
        return true;
    }
    const std::int64_t inFraction = from < integerSize ? 0 : from - integerSize;
    return inFraction < static_cast<std::int64_t>(fraction_.size()) &&
           fraction_.find_first_not_of('0', static_cast<std::size_t>(inFraction)) != std::string_view::npos;
}

std::optional<std::uint64_t> DigitSequence::ValueBefore(std::int64_t point, std::uint64_t limit) const noexcept {
    const std::int64_t first = FirstNonZero();
    if (point <= first || first == Size()) return 0;
    // Counted from the first non-zero digit, so leading zeros do not matter; it also keeps a large
    // exponent from running the loop for long.
    if (point - first > 20) return std::nullopt;  // at least 10^20: beyond any 64-bit limit
    std::uint64_t value = 0;
    for (std::int64_t i = first; i < point; ++i) {
        const auto digit = static_cast<std::uint64_t>(DigitAt(i));
        // Tested before multiplying, so the value never exceeds the limit or wraps. With limit
        // 2958465 and value 295846, digit 5 passes (2958460 / 10 = 295846) and digit 6 fails
        // (295845). The subtraction is unsigned, so the limit must be at least 9.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tabload
