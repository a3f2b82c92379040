#include "float_reading.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "decimal_text.h"

namespace tabload {
namespace {

// Decimal exponents past which a double surely overflows or underflows.
constexpr std::int64_t kOverflowExponent = 400;
constexpr std::int64_t kUnderflowExponent = -400;

// Writes "-d.ddddde<exp>" for from_chars, which knows no locale and no "+".
template <typename Out>
void WriteNormalised(Out& out, const DecimalText& number, const DigitSequence& digits, std::int64_t first,
                     std::int64_t magnitude) {
    if (number.negative) out.push_back('-');
    std::int64_t last = digits.Size() - 1;
    while (last > first && digits.DigitAt(last) == 0) --last;
    out.push_back(static_cast<char>('0' + digits.DigitAt(first)));
    if (last > first) {
        out.push_back('.');
        for (std::int64_t i = first + 1; i <= last; ++i) out.push_back(static_cast<char>('0' + digits.DigitAt(i)));
    }
    out.push_back('e');
    std::array<char, 24> exponent{};
    const auto written = std::to_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
    for (const char* p = exponent.data(); p != written.ptr; ++p) out.push_back(*p);
}

// A fixed buffer for the usual short field; the rare long one goes to a string.
struct SmallText {
    std::array<char, 96> data{};
    std::size_t size = 0;
    void push_back(char c) { data[size++] = c; }
};

double Parse(const char* begin, const char* end, bool negative, std::int64_t magnitude, bool& ok) {
    double value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    ok = ptr == end && (error == std::errc() || (error == std::errc::result_out_of_range && magnitude < 0));
    if (error == std::errc::result_out_of_range) value = negative ? -0.0 : 0.0;
    return value;
}

}  // namespace

std::optional<double> ReadDouble(std::string_view text, char decimalSeparator) {
    const std::optional<DecimalText> number = ScanDecimal(text, decimalSeparator);
    if (!number) return std::nullopt;

    // Usual case: with "." as separator the text itself is what from_chars reads.
    // Forms it reads differently ("+1", ".", "1E") do not end at the text's end
    // and go the long way.
    if (decimalSeparator == '.') {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        double value = 0;
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && ptr == text.data() + text.size()) return value;
    }

    const DigitSequence digits(*number);
    const std::int64_t first = digits.FirstNonZero();
    if (first == digits.Size()) return number->negative ? -0.0 : 0.0;

    // Power of ten of the leading significant digit.
    const std::int64_t magnitude =
        static_cast<std::int64_t>(number->integerDigits.size()) - 1 - first + number->exponent;
    if (magnitude > kOverflowExponent) return std::nullopt;
    if (magnitude < kUnderflowExponent) return number->negative ? -0.0 : 0.0;

    bool ok = false;
    double value;
    const std::int64_t significant = digits.Size() - first;
    if (significant + 32 <= static_cast<std::int64_t>(SmallText{}.data.size())) {
        SmallText small;
        WriteNormalised(small, *number, digits, first, magnitude);
        value = Parse(small.data.data(), small.data.data() + small.size, number->negative, magnitude, ok);
    } else {
        std::string large;
        large.reserve(static_cast<std::size_t>(significant) + 32);
        WriteNormalised(large, *number, digits, first, magnitude);
        value = Parse(large.data(), large.data() + large.size(), number->negative, magnitude, ok);
    }
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace tabload
