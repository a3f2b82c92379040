#include "file_mask.h"

#include <string>

#include "host_path.h"

namespace patchrunner {
namespace {

// Decodes UTF-8 leniently: a byte that does not start a well-formed sequence stands for itself.
std::u32string Decode(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        bool wellFormed = length > 1 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        if (length > 1 && !wellFormed) {
            result += lead;
            ++i;
        } else {
            result += value;
            i += length;
        }
    }
    return result;
}

char32_t Fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

// At an opening bracket: whether the set matches c; `end` gets the position after "]".
// An unclosed bracket is no set.
bool MatchSet(const std::u32string& mask, std::size_t open, char32_t c, std::size_t& end, bool& isSet) {
    std::size_t i = open + 1;
    const bool negated = i < mask.size() && mask[i] == U'!';
    if (negated) ++i;
    bool found = false;
    const std::size_t first = i;
    for (; i < mask.size() && (mask[i] != U']' || i == first); ++i) {
        if (i + 2 < mask.size() && mask[i + 1] == U'-' && mask[i + 2] != U']') {
            found = found || (Fold(c) >= Fold(mask[i]) && Fold(c) <= Fold(mask[i + 2]));
            i += 2;
        } else {
            found = found || Fold(c) == Fold(mask[i]);
        }
    }
    isSet = i < mask.size();
    end = i + 1;
    return found != negated;
}

}  // namespace

bool IsInvalidMask(std::string_view mask) {
    return host_path::IsBlank(mask) || mask.find('/') != std::string_view::npos ||
           mask.find('\0') != std::string_view::npos;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*") return true;
    const std::u32string n = Decode(name);
    const std::u32string m = Decode(mask);
    // Iterative matching that returns to the last "*" on a mismatch.
    std::size_t ni = 0, mi = 0;
    std::size_t starMask = std::u32string::npos, starName = 0;
    while (ni < n.size()) {
        if (mi < m.size() && m[mi] == U'*') {
            starMask = mi++;
            starName = ni;
            continue;
        }
        if (mi < m.size()) {
            bool isSet = false;
            std::size_t next = mi + 1;
            bool matched;
            if (m[mi] == U'[') {
                matched = MatchSet(m, mi, n[ni], next, isSet);
                if (!isSet) {
                    matched = n[ni] == U'[';
                    next = mi + 1;
                }
            } else {
                matched = m[mi] == U'?' || Fold(m[mi]) == Fold(n[ni]);
            }
            if (matched) {
                mi = next;
                ++ni;
                continue;
            }
        }
        if (starMask == std::u32string::npos) return false;
        mi = starMask + 1;
        ni = ++starName;
    }
    while (mi < m.size() && m[mi] == U'*') ++mi;
    return mi == m.size();
}

}  // namespace patchrunner
