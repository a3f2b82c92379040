#pragma once
// One field's conversion as a row: the settings, the column's type, the field
// and what it gives. The rows of the system's date parser are each platform's.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "field_conversion.h"

namespace tabload::test {

using namespace std::string_literals;

constexpr int kThisYear = 2025;

// "." with m/d/yy, as in the US; "," with d.m.yyyy, as in Germany.
enum class Region { Dot, Comma };

inline RegionalSettings SettingsFor(Region region) {
    if (region == Region::Dot) return RegionalSettings::FromLocale("en_US");
    RegionalSettings settings;
    settings.decimalSeparator = ',';
    settings.dateSeparator = '.';
    settings.shortDateFormat = "d.m.yyyy";
    settings.localeName = RegionalSettings::FromLocale("de_DE").localeName;
    return settings;
}

enum class Failure { None, InvalidInteger, ConvertError };

struct Expected {
    ParamValue value;
    Failure failure = Failure::None;
};

inline Expected Is(ParamValue value) { return {std::move(value), Failure::None}; }
inline Expected Null() { return {NullValue{}, Failure::None}; }
inline Expected Units(std::int64_t tenThousandths) { return {Currency{tenThousandths}, Failure::None}; }
inline Expected At(std::int32_t days, std::uint32_t timeOfDay = 0) { return {DateTimeValue{days, timeOfDay}, Failure::None}; }
inline Expected RefusesLine() { return {NullValue{}, Failure::InvalidInteger}; }
inline Expected FailsRun() { return {NullValue{}, Failure::ConvertError}; }

constexpr std::uint32_t Time(std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t units = 0) {
    return ((h * 60 + m) * 60 + s) * 10'000 + units;
}

// Days since 30 December 1899.
constexpr std::int32_t k2024Jan05 = 45'296;
constexpr std::int32_t k2025Jan05 = 45'662;
constexpr std::int32_t k1975Jan05 = 27'399;
constexpr std::int32_t k2074Jan05 = 63'559;
constexpr std::int32_t k0075Jan05 = -666'561;

struct ConversionCase {
    const char* name;
    Region region;
    TFieldType type;
    std::string field;
    Expected expected;
};

// Test names and failure output show the row name, not its bytes.
inline void PrintTo(const ConversionCase& row, std::ostream* out) { *out << row.name; }

inline std::string ToString(const ParamValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NullValue>) return "NULL";
            else if constexpr (std::is_same_v<T, std::int32_t>) return "int " + std::to_string(v);
            else if constexpr (std::is_same_v<T, Currency>) return "currency " + std::to_string(v.tenThousandths);
            else if constexpr (std::is_same_v<T, double>) return "double " + std::to_string(v);
            else if constexpr (std::is_same_v<T, DateTimeValue>)
                return "date " + std::to_string(v.days) + " + " + std::to_string(v.timeOfDay);
            else return "text \"" + v + "\"";
        },
        value);
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

inline std::string RowName(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

constexpr auto kInt = TFieldType::ftInteger;
constexpr auto kCurrency = TFieldType::ftCurrency;
constexpr auto kFloat = TFieldType::ftFloat;
constexpr auto kTimestamp = TFieldType::ftTimeStamp;
constexpr auto kDate = TFieldType::ftDate;
constexpr auto kDot = Region::Dot;
constexpr auto kComma = Region::Comma;

}  // namespace tabload::test
