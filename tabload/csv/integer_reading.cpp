/*
 * Reads a field as a 32-bit integer by trimming spaces, taking off a sign and then a hexadecimal
 * prefix, and accumulating the remaining digits in 64 bits. The range is checked after each digit,
 * and the sign is applied last, in unsigned arithmetic.
 */
#include "integer_reading.h"

namespace tabload {
namespace {

int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> ReadInteger(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return 0;

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign is refused, although a blank field counts as 0.
    if (text.empty()) return std::nullopt;

    bool hex = false;
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
        hex = true;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;

    if (hex) {
        std::uint64_t value = 0;
        for (const char c : text) {
            const int digit = HexDigitValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
            // Checking inside the loop keeps value below 2^36, so a long run of digits cannot wrap
            // it, and leading zeros do not count against the range.
            if (value > 0xFFFF'FFFFu) return std::nullopt;
        }
        // A 32-bit pattern: $FFFFFFFF is -1, and a minus sign negates the pattern.
        const auto pattern = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }

    // The extra step lets -2147483648 through: negated as unsigned, 2147483648 keeps its bit
    // pattern, which is the lowest int32_t.
    const std::uint64_t limit = negative ? 2'147'483'648u : 2'147'483'647u;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? 0u - static_cast<std::uint32_t>(value)
                                              : static_cast<std::uint32_t>(value));
}

}  // namespace tabload
