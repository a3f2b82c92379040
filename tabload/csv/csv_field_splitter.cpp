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
    spans_.push_back({bytes_.size(), field.size()});
    bytes_.append(field);
}

void FieldList::Clear() noexcept {
    bytes_.clear();
    spans_.clear();
}

void SplitFields(std::string_view line, FieldList& fields, char delimiter) {
    fields.Clear();
    if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
        line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    }
    // One copy of the whole line; fields are spans of it. Undoubling quotes only
    // ever shrinks a quoted field, so it is done in place, inside that field.
    fields.bytes_.assign(line);
    char* const base = fields.bytes_.data();
    const char* const end = base + fields.bytes_.size();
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
            const char* fieldEnd = Find(p, end, delimiter);
            fields.spans_.push_back({static_cast<std::size_t>(p - base), static_cast<std::size_t>(fieldEnd - p)});
            p = base + (fieldEnd - base);
        }

        // After a quoted field, anything but a delimiter starts the next field
        // right where it stands.
        if (p < end && *p == delimiter) {
            if (p + 1 == end) fields.spans_.push_back({fields.bytes_.size(), 0});
            ++p;
        }
    }
}

void PadFields(FieldList& fields, std::size_t columnCount) {
    while (fields.Count() < columnCount) fields.Append({});
}

}  // namespace tabload
