/*
 * Allocates a zeroed XSQLDA in cells aligned for any scalar type, with room for at least one
 * column; count() stays 0 until a describe call fills it.
 */
#include "sqlda.h"

#include <algorithm>
#include <cstring>

namespace tabload {

Sqlda::Sqlda(int columns) {
    columns = std::max(columns, 1);
    const std::size_t bytes = XSQLDA_LENGTH(columns);
    const std::size_t cells = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    storage_ = std::make_unique<std::max_align_t[]>(cells);
    std::memset(storage_.get(), 0, cells * sizeof(std::max_align_t));
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(columns);
}

}  // namespace tabload
