#pragma once
// What one CSV field becomes before it is bound to its column's parameter.
#include <optional>
#include <string_view>

#include "conversion_errors.h"
#include "date_time_reading.h"
#include "field_type.h"
#include "param_value.h"
#include "regional_settings.h"

namespace tabload {

/// The exact, whole, case-sensitive field text that binds NULL in any column.
constexpr std::string_view kNullFieldText = "<null>";

/// Converts fields by their column's field type (CategoryOf):
/// - "<null>": NullValue, whatever the type;
/// - Integer: int32_t (see ReadInteger); empty or all-space is 0; any other
///   text that is not an integer throws EInvalidInteger (refuses the line);
/// - FixedPoint: Currency (see ReadCurrency); throws EConvertError;
/// - Float: double (see ReadDouble); throws EConvertError;
/// - DateTime: NullValue when blank, else DateTimeValue (see DateTimeReader);
///   throws EConvertError;
/// - Text: the bytes unchanged as std::string, also when empty.
/// Build one per run: it prepares the locale's date forms. Const and
/// allocation-free for numbers, so the import loop can call it per field.
class FieldConverter {
public:
    /// `currentYear`: empty means today's year (two-number dates, two-digit years).
    explicit FieldConverter(RegionalSettings settings, std::optional<int> currentYear = std::nullopt);

    ParamValue Convert(std::string_view field, TFieldType type) const;
    /// The same into `value`, reusing the string it may hold for text fields.
    void Convert(std::string_view field, TFieldType type, ParamValue& value) const;

    const RegionalSettings& Settings() const noexcept { return settings_; }

private:
    RegionalSettings settings_;
    DateTimeReader dates_;
};

/// One-off conversion; prefer a FieldConverter for many fields.
ParamValue ConvertField(std::string_view field, TFieldType type, const RegionalSettings& settings);

}  // namespace tabload
