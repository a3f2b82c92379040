#pragma once
// Splits one CSV line into its fields: delimiter "," unless set otherwise, quote
// '"', strict delimiting (spaces and control bytes other than the delimiter are
// content), a NUL byte ends the line.
// Also the two rules the import applies to a line: the blank test and padding.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "character_stepping.h"

namespace tabload {

/// The delimiter of the wizard and of tabload-cli unless it is told another.
inline constexpr char kDefaultDelimiter = ',';

/// The fields of one line, as byte strings. All fields are spans of one byte
/// buffer: the line itself when it holds no quote (nothing to undouble), else a
/// copy that keeps its capacity across lines, so splitting line after line does
/// not allocate once the longest line has been seen. A view from Field() is
/// valid until the list is next changed, and while the line split last lives.
class FieldList {
public:
    std::size_t Count() const noexcept { return spans_.size(); }
    /// Precondition: index < Count().
    std::string_view Field(std::size_t index) const noexcept {
        return {Base() + spans_[index].offset, spans_[index].length};
    }
    std::string_view operator[](std::size_t index) const noexcept { return Field(index); }

    /// `field` must not view this list's own bytes.
    void Append(std::string_view field);
    void Clear() noexcept;

private:
    friend void SplitFields(std::string_view line, FieldList& fields, char delimiter, CharacterStepping stepping);

    struct Span {
        std::size_t offset;
        std::size_t length;
    };
    const char* Base() const noexcept { return line_.data() ? line_.data() : bytes_.data(); }

    std::string bytes_;
    std::string_view line_;  // the line the spans are in, when they are not in bytes_
    std::vector<Span> spans_;
};

/// Replaces the content of `fields` by the fields of `line`, which must not view
/// the list's own bytes. Never fails; an empty line, or one starting with a NUL
/// byte, gives no fields. `delimiter` is one byte other than the quote, NUL, CR
/// and LF; the quote rules are the same for every delimiter. A delimiter is looked
/// for where `stepping` starts a character, so it never cuts a double-byte one.
void SplitFields(std::string_view line, FieldList& fields, char delimiter = kDefaultDelimiter,
                 CharacterStepping stepping = {});

/// Appends empty fields until the list holds at least `columnCount` fields.
void PadFields(FieldList& fields, std::size_t columnCount);

}  // namespace tabload
