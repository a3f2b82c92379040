#pragma once
// JSON text for tabload-cli's report: strings from bytes that need not be UTF-8.
#include <string>
#include <string_view>

namespace tabload {

/// Appends `bytes` as a JSON string, quotes included. Valid UTF-8 is kept as it
/// is; each byte that is not part of a valid UTF-8 sequence (Shift_JIS text, a
/// stray byte of a file name) becomes U+FFFD, so the document always parses.
/// The quote, the backslash and the control bytes 0x00-0x1F and 0x7F are escaped.
void AppendJsonString(std::string& out, std::string_view bytes);

/// A JSON string of `bytes` as AppendJsonString writes it.
std::string JsonString(std::string_view bytes);

}  // namespace tabload
