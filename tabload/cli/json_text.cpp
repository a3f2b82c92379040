/*
 * Builds JSON string literals from bytes in any encoding. AppendJsonString walks through the
 * input: ASCII is copied or escaped, and for a higher byte Utf8SequenceLength decides whether a
 * whole sequence can be copied or a single byte must be replaced. JsonString does the same into a
 * new string.
 */
#include "json_text.h"

#include <cstdio>

namespace tabload {

namespace {

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the range
    // checks. `bytes` must not be empty, as the first byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the final 0, as does
    // a continuation byte without a lead.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
    out.push_back('"');
    while (!bytes.empty()) {
        const unsigned char c = static_cast<unsigned char>(bytes.front());
        std::size_t length = 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if ((length = Utf8SequenceLength(bytes)) > 0) {
                out.append(bytes.substr(0, length));
            } else {
                out += "\xEF\xBF\xBD";  // U+FFFD for this one byte
                // The failed check left 0 in length; without this the loop would remove nothing
                // and never end.
                length = 1;
            }
        }
        bytes.remove_prefix(length);
    }
    out.push_back('"');
}

std::string JsonString(std::string_view bytes) {
    std::string out;
    AppendJsonString(out, bytes);
    return out;
}

}  // namespace tabload
