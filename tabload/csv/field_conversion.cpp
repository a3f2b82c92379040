/*
 * Turns the raw bytes of one CSV field into the value to bind, with the column's type choosing the
 * reader. The integer, currency and double readers report failure by an empty result, which
 * becomes an exception here. For dates an empty result means NULL instead, so errors have to come
 * out of the reader itself.
 */
#include "field_conversion.h"

#include <utility>

#include "errors.h"
#include "fixed_point_reading.h"
#include "float_reading.h"
#include "integer_reading.h"

namespace tabload {

// dates_ is built from the member settings_ because the parameter has already been moved from;
// settings_ must therefore stay declared before dates_.
FieldConverter::FieldConverter(RegionalSettings settings, std::optional<int> currentYear)
    : settings_(std::move(settings)), dates_(settings_, currentYear) {}

ParamValue FieldConverter::Convert(std::string_view field, TFieldType type) const {
    ParamValue value;
    Convert(field, type, value);
    return value;
}

void FieldConverter::Convert(std::string_view field, TFieldType type, ParamValue& value) const {
    // Compared without trimming: the same text with a leading space goes to the column's own
    // rules, and stays plain text in a text column.
    if (field == kNullFieldText) {
        value = NullValue{};
        return;
    }
    switch (CategoryOf(type)) {
    case ConversionCategory::Integer: {
        const std::optional<std::int32_t> integer = ReadInteger(field);
        // The assignment comes after the check, so a throw leaves the caller's previous value in
        // place.
        if (!integer) throw EInvalidInteger(FieldForMessage(field) + " is not a valid integer value");
        value = *integer;
        return;
    }
    case ConversionCategory::FixedPoint: {
        const std::optional<Currency> currency = ReadCurrency(field, settings_.decimalSeparator);
        if (!currency) throw EConvertError(FieldForMessage(field) + " is not a valid currency value");
        value = *currency;
        return;
    }
    case ConversionCategory::Float: {
        const std::optional<double> number = ReadDouble(field, settings_.decimalSeparator);
        if (!number) throw EConvertError(FieldForMessage(field) + " is not a valid floating point value");
        value = *number;
        return;
    }
    case ConversionCategory::DateTime: {
        const std::optional<DateTimeValue> dateTime = dates_.Read(field);
        if (dateTime) {
            value = *dateTime;
        } else {
            value = NullValue{};
        }
        return;
    }
    case ConversionCategory::Text:
        if (auto* text = std::get_if<std::string>(&value)) {
            text->assign(field);
        } else {
            value.emplace<std::string>(field);
        }
        return;
    }
}

ParamValue ConvertField(std::string_view field, TFieldType type, const RegionalSettings& settings) {
    return FieldConverter(settings).Convert(field, type);
}

}  // namespace tabload
