#pragma once
// The column list of an import's target table.
#include <string>
#include <vector>

#include "field_type.h"

namespace tabload {

struct TFieldDef {
    std::string name;
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;           ///< bytes for text, digits for numbers
    int precision = 0;      ///< decimal places (minus the scale)
    bool computed = false;  ///< COMPUTED BY: read, never written
};

/// One entry per column that has a field type, in the table's column order.
using ColumnList = std::vector<TFieldDef>;

}  // namespace tabload
