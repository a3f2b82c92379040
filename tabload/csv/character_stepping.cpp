#include "character_stepping.h"

#include <initializer_list>
#include <utility>

#include "ascii.h"

namespace tabload {
namespace {

constexpr std::array<bool, 256> Bytes(std::initializer_list<std::pair<int, int>> ranges) {
    std::array<bool, 256> bytes{};
    for (const auto& [first, last] : ranges)
        for (int byte = first; byte <= last; ++byte) bytes[static_cast<std::size_t>(byte)] = true;
    return bytes;
}

// SJIS_0208 and CP943C (code page 932): half-width katakana A1-DF are single bytes.
constexpr DoubleByteCode kShiftJis{Bytes({{0x81, 0x9F}, {0xE0, 0xFC}}), Bytes({{0x40, 0x7E}, {0x80, 0xFC}})};
constexpr DoubleByteCode kGbk{Bytes({{0x81, 0xFE}}), Bytes({{0x40, 0x7E}, {0x80, 0xFE}})};
// A four-byte character (lead, digit, lead, digit) steps as two pairs.
constexpr DoubleByteCode kGb18030{Bytes({{0x81, 0xFE}}), Bytes({{0x30, 0x39}, {0x40, 0x7E}, {0x80, 0xFE}})};
// Firebird's BIG_5 takes lead bytes from A1 only.
constexpr DoubleByteCode kBig5{Bytes({{0xA1, 0xFE}}), Bytes({{0x40, 0x7E}, {0xA1, 0xFE}})};
// Firebird's KSC_5601 is the unified Hangul code; its second bytes are letters
// or above 0x80, never a delimiter the programs offer.
constexpr DoubleByteCode kUnifiedHangul{Bytes({{0x81, 0xFE}}), Bytes({{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}})};

struct NamedCode {
    std::string_view name;
    const DoubleByteCode* code;
};

// Firebird 3's names and aliases (RDB$TYPES) of the sets whose second bytes can be ASCII.
constexpr NamedCode kDoubleByteSets[] = {
    {"SJIS_0208", &kShiftJis}, {"SJIS", &kShiftJis},     {"CP943C", &kShiftJis},
    {"GBK", &kGbk},            {"GB18030", &kGb18030},   {"BIG_5", &kBig5},
    {"BIG5", &kBig5},          {"DOS_950", &kBig5},      {"WIN_950", &kBig5},
    {"KSC_5601", &kUnifiedHangul}, {"KSC5601", &kUnifiedHangul}, {"DOS_949", &kUnifiedHangul},
    {"WIN_949", &kUnifiedHangul},
};

}  // namespace

CharacterStepping CharacterStepping::ForCharset(std::string_view name) noexcept {
    for (const NamedCode& set : kDoubleByteSets)
        if (EqualIgnoringAsciiCase(set.name, name)) return CharacterStepping(set.code);
    return {};
}

const char* CharacterStepping::FindDelimiterByCharacter(const char* from, const char* end,
                                                        char delimiter) const noexcept {
    while (from < end) {
        const auto byte = static_cast<unsigned char>(*from);
        if (*from == delimiter) return from;
        from += code_->lead[byte] && end - from > 1 ? 2 : 1;
    }
    return end;
}

}  // namespace tabload
