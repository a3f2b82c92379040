#pragma once
// Reading a field as a currency value (fixed point, four decimal places).
#include <optional>
#include <string_view>

#include "param_value.h"

namespace tabload {

/// Reads `text` by the decimal reading rules (see ScanDecimal) and rounds it to
/// ten-thousandths, an exact half to the even neighbour. The digits are used
/// exactly as written, never through a double. Empty result when the text
/// cannot be read or the value lies outside -922337203685477.5808 ..
/// 922337203685477.5807.
std::optional<Currency> ReadCurrency(std::string_view text, char decimalSeparator) noexcept;

}  // namespace tabload
