/*
 * Gives each column of a statement's output description its own buffer and null flag, so that a
 * later fetch writes straight into this object. Text then reads the current row from those
 * buffers, and the next fetch overwrites them.
 */
#include "result_row.h"

#include <cstring>
#include <stdexcept>

#include "ascii.h"

namespace tabload {

// The description is held by reference and must outlive the row. Build the row after
// Statement::Prepare, which replaces the description's storage, and before the first fetch.
ResultRow::ResultRow(Sqlda& description) : description_(description) {
    const int count = description.count();
    data_.resize(count);
    nullFlags_.assign(count, 0);
    for (int i = 0; i < count; ++i) {
        XSQLVAR& var = description.var(i);
        std::size_t size = static_cast<std::size_t>(var.sqllen);
        // VARYING data starts with a two-byte length that sqllen leaves out: VARCHAR(10) in a
        // single-byte character set needs 12 bytes, and 13 are allocated.
        if ((var.sqltype & ~1) == SQL_VARYING) size += sizeof(short);
        data_[i] = std::make_unique<char[]>(size + 1);
        var.sqldata = data_[i].get();
        var.sqlind = &nullFlags_[i];
    }
}

bool ResultRow::IsNull(int column) const {
    const XSQLVAR& var = description_.get()->sqlvar[column];
    return (var.sqltype & 1) && *var.sqlind < 0;
}

std::string ResultRow::Text(int column) const {
    const XSQLVAR& var = description_.get()->sqlvar[column];
    if ((var.sqltype & 1) && *var.sqlind < 0) return {};
    switch (var.sqltype & ~1) {
    // CHAR values come back padded with blanks to the full column length; callers that want the
    // bare text use RightTrimmed.
    case SQL_TEXT: return std::string(var.sqldata, static_cast<std::size_t>(var.sqllen));
    case SQL_VARYING: {
        short length = 0;
        std::memcpy(&length, var.sqldata, sizeof length);
        return std::string(var.sqldata + sizeof length, static_cast<std::size_t>(length));
    }
    default: throw std::logic_error("column " + std::to_string(column) + " is not text");
    }
}

std::string RightTrimmed(std::string text) {
    text.resize(RightTrimSpaces(text).size());
    return text;
}

}  // namespace tabload
