#pragma once
// Text from outside (a file's bytes, the database's names and messages, paths and
// arguments) on its way to standard error, which may be a terminal now or later
// (a log read with cat, a pipe into tee): its control bytes must not drive it.
#include <string>
#include <string_view>

namespace tabload {

/// `text` with each control byte but the line break (0x00-0x1F, 0x7F) shown as '?'.
/// Other bytes pass as they are: a Shift_JIS or UTF-8 name stays readable.
inline std::string TerminalText(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f) c = '?';
    }
    return shown;
}

}  // namespace tabload
