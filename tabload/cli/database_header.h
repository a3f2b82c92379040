#pragma once
// The first bytes of a Firebird or InterBase database file, by which an output
// file is known to hold one whatever name the database was opened by.
#include <cstddef>

namespace tabload {

/// How many of a file's first bytes IsDatabaseHeader looks at.
constexpr std::size_t kDatabaseHeaderBytes = 20;

/// Page type 1 (header), a page size the engine knows and an on-disk structure
/// version it could open.
inline bool IsDatabaseHeader(const unsigned char (&page)[kDatabaseHeaderBytes]) noexcept {
    const unsigned pageSize = page[16] | (page[17] << 8);
    const unsigned ods = (page[18] | (page[19] << 8)) & 0x7FFF;
    const bool knownSize = pageSize >= 1024 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    return page[0] == 1 && knownSize && ods >= 8 && ods <= 31;
}

}  // namespace tabload
