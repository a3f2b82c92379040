#include "csv_field_splitter.h"

#include <algorithm>
#include <cstring>

namespace tabload {
namespace {

constexpr char kQuote = '"';

const char* Find(const char* from, const char* end, char byte) noexcept {
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

}  // namespace

void FieldList::Append(std::string_view field) {
    if (line_.data() && !field.empty()) {
        bytes_.assign(line_);  // the spans keep their offsets in the copy
        line_ = {};
    }
    spans_.push_back({line_.data() ? line_.size() : bytes_.size(), field.size()});
    bytes_.append(field);
}

void FieldList::Clear() noexcept {
    bytes_.clear();
    line_ = {};
    spans_.clear();
}

void SplitFields(std::string_view line, FieldList& fields, char delimiter, CharacterStepping stepping) {
    fields.Clear();
    if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
        line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    }
    // Without a quote the fields are spans of the line itself: a line may be as
    // large as a file. Otherwise one copy of the whole line, and fields are spans
    // of it; undoubling quotes only ever shrinks a quoted field, so it is done in
    // place, inside that field.
    const bool copied = !line.empty() && std::memchr(line.data(), kQuote, line.size()) != nullptr;
    if (copied) fields.bytes_.assign(line);
    else fields.line_ = line.data() ? line : std::string_view("", 0);
    // Written through only in a quoted field, so never into the line itself.
    char* const base = copied ? fields.bytes_.data() : const_cast<char*>(fields.line_.data());
    const char* const end = base + (copied ? fields.bytes_.size() : line.size());
    char* p = base;
    while (p < end) {
        if (*p == kQuote) {
            char* const start = p + 1;
            char* out = start;
            const char* in = start;
            for (;;) {
                const char* quote = Find(in, end, kQuote);
                if (out != in) std::memmove(out, in, static_cast<std::size_t>(quote - in));
                out += quote - in;
                if (quote == end) {  // unterminated: the field runs to the line's end
                    in = end;
                    break;
                }
                if (quote + 1 < end && quote[1] == kQuote) {  // doubled quote stands for one
                    *out++ = kQuote;
                    in = quote + 2;
                    continue;
                }
                in = quote + 1;  // closing quote
                break;
            }
            fields.spans_.push_back({static_cast<std::size_t>(start - base), static_cast<std::size_t>(out - start)});
            p = base + (in - base);
        } else {
            const char* fieldEnd = stepping.FindDelimiter(p, end, delimiter);
            fields.spans_.push_back({static_cast<std::size_t>(p - base), static_cast<std::size_t>(fieldEnd - p)});
            p = base + (fieldEnd - base);
        }

        // After a quoted field, anything but a delimiter starts the next field
        // right where it stands.
        if (p < end && *p == delimiter) {
            if (p + 1 == end) fields.spans_.push_back({static_cast<std::size_t>(end - base), 0});
            ++p;
        }
    }
}

void PadFields(FieldList& fields, std::size_t columnCount) {
    while (fields.Count() < columnCount) fields.Append({});
}

}  // namespace tabload
