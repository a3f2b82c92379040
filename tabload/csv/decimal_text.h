#pragma once
// The reading rules shared by fixed-point, double precision and day-count
// fields: spaces, sign, digits, the regional decimal separator, an exponent.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tabload {

/// A decimal number as written: (integerDigits . fractionDigits) x 10^exponent.
/// The digit views point into the scanned text; nothing is rounded yet.
struct DecimalText {
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    /// Clamped to +-kExponentLimit; any value that far out is zero or overflows.
    std::int64_t exponent = 0;

    static constexpr std::int64_t kExponentLimit = 1'000'000'000;
};

/// Leading and trailing spaces (0x20 only), one optional sign, digits, then
/// optionally `decimalSeparator` and digits, then optionally "E" or "e" with an
/// optional sign and digits (none counts as 0). After the sign at least a digit
/// or the separator must stand; a lone separator is 0. Empty result when the
/// text does not follow these rules.
std::optional<DecimalText> ScanDecimal(std::string_view text, char decimalSeparator) noexcept;

/// The mantissa digits of a DecimalText as one sequence (integer digits, then
/// fraction digits), indexed from its first digit.
class DigitSequence {
public:
    explicit DigitSequence(const DecimalText& number) noexcept
        : integer_(number.integerDigits), fraction_(number.fractionDigits) {}

    std::int64_t Size() const noexcept { return static_cast<std::int64_t>(integer_.size() + fraction_.size()); }
    /// Digits outside the sequence read as 0.
    int DigitAt(std::int64_t index) const noexcept;
    /// Size() when every digit is 0.
    std::int64_t FirstNonZero() const noexcept;
    bool AnyNonZeroAfter(std::int64_t index) const noexcept;
    /// The value of the digits before `point` (an index into the sequence), when
    /// it is at most `limit`.
    std::optional<std::uint64_t> ValueBefore(std::int64_t point, std::uint64_t limit) const noexcept;

private:
    std::string_view integer_;
    std::string_view fraction_;
};

}  // namespace tabload
