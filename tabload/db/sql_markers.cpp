/*
 * Scans the statement once from left to right, copying quoted text and comments whole so that
 * colons inside them are left alone, and turning each marker elsewhere into "?". The n-th entry of
 * names belongs to the n-th replaced marker.
 */
#include "sql_markers.h"

namespace tabload {

namespace {

bool IsNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

}  // namespace

MarkedStatement ReplaceMarkers(std::string_view text) {
    MarkedStatement result;
    result.sql.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // Quoted text runs to the matching quote; a doubled quote stays inside.
            const std::size_t end = text.find(c, i + 1);
            // A doubled quote needs no special case: 'a''b' is copied as 'a' and then 'b', which
            // gives the same text. An unclosed quote takes the rest.
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            result.sql.append(text.substr(i, stop - i));
            i = stop;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t end = text.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            result.sql.append(text.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
            result.sql.append(text.substr(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < text.size() && IsNameByte(text[i + 1])) {
            std::size_t end = i + 1;
            while (end < text.size() && IsNameByte(text[end])) ++end;
            // Repeated names are kept: "A = :X or B = :X" gives "A = ? or B = ?" and the names X,
            // X, one value per placeholder.
            result.names.emplace_back(text.substr(i + 1, end - i - 1));
            result.sql += '?';
            i = end;
        } else {
            result.sql += c;
            ++i;
        }
    }
    return result;
}

}  // namespace tabload
