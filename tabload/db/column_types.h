#pragma once
// Which field type a result column of the table's select gets.
#include <optional>

#include "field_type.h"

namespace tabload {

/// sqlType with or without the nullable bit; scale 0 or negative; blobSubType for
/// blobs; the session's SQL dialect. Empty for types without a field type (arrays).
std::optional<TFieldType> FieldTypeOf(int sqlType, int scale, int blobSubType, int dialect);

}  // namespace tabload
