#include "csv_field_splitter.h"

#include <algorithm>
#include <cstring>

namespace tabload {
namespace {

constexpr char kDelimiter = ',';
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

void SplitFields(std::string_view line, FieldList& fields) {
    fields.Clear();
    if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
        line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    }
    // Fields only ever lose bytes (quotes), so one reservation covers the line.
    fields.bytes_.reserve(line.size());

    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const std::size_t offset = fields.bytes_.size();
        if (*p == kQuote) {
            ++p;
            for (;;) {
                const char* quote = Find(p, end, kQuote);
                fields.bytes_.append(p, static_cast<std::size_t>(quote - p));
                if (quote == end) {  // unterminated: the field runs to the line's end
                    p = end;
                    break;
                }
                if (quote + 1 < end && quote[1] == kQuote) {  // doubled quote stands for one
                    fields.bytes_.push_back(kQuote);
                    p = quote + 2;
                    continue;
                }
                p = quote + 1;  // closing quote
                break;
            }
        } else {
            const char* delimiter = Find(p, end, kDelimiter);
            fields.bytes_.append(p, static_cast<std::size_t>(delimiter - p));
            p = delimiter;
        }
        fields.spans_.push_back({offset, fields.bytes_.size() - offset});

        // After a quoted field, anything but a delimiter starts the next field
        // right where it stands.
        if (p < end && *p == kDelimiter) {
            if (p + 1 == end) fields.spans_.push_back({fields.bytes_.size(), 0});
            ++p;
        }
    }
}

bool IsBlankLine(std::string_view line) noexcept {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

void PadFields(FieldList& fields, std::size_t columnCount) {
    while (fields.Count() < columnCount) fields.Append({});
}

}  // namespace tabload
