/*
 * Maps a Firebird column description to a field type in a single switch that keeps no state.
 */
#include "column_types.h"

#include <ibase.h>

namespace tabload {

namespace {
// The boolean code of the other server family, kept beside Firebird's own.
constexpr int kLegacyBoolean = 590;
}  // namespace

std::optional<TFieldType> FieldTypeOf(int sqlType, int scale, int blobSubType, int dialect) {
    // The lowest bit only marks a nullable column: 497 becomes 496, which is SQL_LONG.
    switch (sqlType & ~1) {
    case SQL_VARYING:
    case SQL_TEXT: return TFieldType::ftString;
    case SQL_DOUBLE:
    case SQL_FLOAT: return TFieldType::ftFloat;
    case SQL_LONG:
        if (scale == 0) return TFieldType::ftInteger;
        // A negative scale counts decimals, so -2 gives ftBCD. At -5 the result is ftFMTBcd, or
        // ftFloat in dialect 1.
        if (scale >= -4) return TFieldType::ftBCD;
        return dialect == 1 ? TFieldType::ftFloat : TFieldType::ftFMTBcd;
    case SQL_SHORT: return scale == 0 ? TFieldType::ftSmallint : TFieldType::ftBCD;
    case SQL_TIMESTAMP: return TFieldType::ftDateTime;
    // Subtype 1 is Firebird's text blob; every other subtype is treated as plain bytes.
    case SQL_BLOB: return blobSubType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    case SQL_TYPE_TIME: return TFieldType::ftTime;
    case SQL_TYPE_DATE: return TFieldType::ftDate;
    // Unlike SQL_LONG, the dialect plays no part here.
    case SQL_INT64:
        if (scale == 0) return TFieldType::ftLargeint;
        if (scale >= -4) return TFieldType::ftBCD;
        return TFieldType::ftFMTBcd;
    case SQL_BOOLEAN:
    case kLegacyBoolean: return TFieldType::ftBoolean;
    default: return std::nullopt;
    }
}

}  // namespace tabload
