#pragma once
// Reading a field as a 32-bit signed integer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tabload {

/// Leading and trailing spaces (0x20) are skipped; an empty or all-space text
/// is 0. Then an optional sign and either decimal digits in the 32-bit range,
/// or hexadecimal digits after "$", "x", "X", "0x" or "0X" up to FFFFFFFF,
/// taken as a 32-bit pattern and negated after a minus sign. Anything else is
/// not an integer: empty result.
std::optional<std::int32_t> ReadInteger(std::string_view text) noexcept;

}  // namespace tabload
