#pragma once
// Reading a field as a double precision number (DOUBLE PRECISION and FLOAT
// columns keep the full value instead of a currency rounded to four places).
#include <optional>
#include <string_view>

namespace tabload {

/// Reads `text` by the decimal reading rules (see ScanDecimal) and converts it
/// to the nearest double. A value too small for a double is 0; empty result
/// when the text cannot be read or the value is too large for a double.
std::optional<double> ReadDouble(std::string_view text, char decimalSeparator);

}  // namespace tabload
