#pragma once
// Where characters start in the bytes of a client character set. The field
// splitter and the record reader look for the delimiter only there: in the
// double-byte sets whose second bytes reach into ASCII, a '|' may be the second
// half of a character (ポ is 83 7C in Shift_JIS). The quote, ',', ';' and tab
// lie below every second byte, and no byte of a UTF-8 sequence is ASCII.
#include <array>
#include <cstring>
#include <string_view>

namespace tabload {

/// The bytes of one double-byte character set: a lead byte takes the next byte
/// with it, and the second byte of a character is one of `second`.
struct DoubleByteCode {
    std::array<bool, 256> lead;
    std::array<bool, 256> second;
};

/// How the lines of one client character set are stepped through: by bytes, or
/// by characters of one or two bytes. A small value; the default steps by bytes.
class CharacterStepping {
public:
    constexpr CharacterStepping() noexcept = default;

    /// The stepping of the client character set `name` as Firebird 3 names it or
    /// one of its aliases (SJIS, BIG5, WIN_949, ...), letter case ignored.
    /// Single-byte sets, UTF8, the double-byte sets whose second bytes are never
    /// ASCII (EUCJ_0208, GB_2312) and unknown names step by bytes.
    static CharacterStepping ForCharset(std::string_view name) noexcept;

    /// True when a byte equal to `delimiter` can be the second half of a
    /// character: only then must a search for it step by characters.
    bool StepsByCharacterFor(char delimiter) const noexcept {
        return code_ && code_->second[static_cast<unsigned char>(delimiter)];
    }

    /// The first `delimiter` in [from, end) that is a character of its own, or
    /// `end`; `from` must start a character. A lead byte just before `end` is a
    /// character of its own.
    const char* FindDelimiter(const char* from, const char* end, char delimiter) const noexcept {
        if (StepsByCharacterFor(delimiter)) return FindDelimiterByCharacter(from, end, delimiter);
        const void* found = std::memchr(from, delimiter, static_cast<std::size_t>(end - from));
        return found ? static_cast<const char*>(found) : end;
    }

private:
    explicit constexpr CharacterStepping(const DoubleByteCode* code) noexcept : code_(code) {}
    const char* FindDelimiterByCharacter(const char* from, const char* end, char delimiter) const noexcept;

    const DoubleByteCode* code_ = nullptr;  // none: bytes
};

}  // namespace tabload
