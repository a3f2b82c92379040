#pragma once
// Field types of the table component's column list, and the import's dispatch
// from a field type to its conversion category.
#include <cstdint>

namespace tabload {

enum class TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBlob = 15,
    ftMemo = 16,
    ftLargeint = 25,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
};

/// What a field's text is converted to before it is bound.
enum class ConversionCategory : std::uint8_t { Integer, FixedPoint, Float, DateTime, Text };

/// DOUBLE PRECISION and FLOAT (ftFloat) read like fixed-point but keep the full value.
constexpr ConversionCategory CategoryOf(TFieldType type) noexcept {
    switch (type) {
    case TFieldType::ftInteger: return ConversionCategory::Integer;
    case TFieldType::ftFloat: return ConversionCategory::Float;
    // No column type maps to ftCurrency here (numeric columns are ftBCD and read
    // as text); the fixed-point path stays for the field type the list defines.
    case TFieldType::ftCurrency: return ConversionCategory::FixedPoint;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: return ConversionCategory::DateTime;
    default: return ConversionCategory::Text;
    }
}

}  // namespace tabload
