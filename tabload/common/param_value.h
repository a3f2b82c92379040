#pragma once
// The value bound to one statement parameter.
#include <cstdint>
#include <string>
#include <variant>

namespace tabload {

/// SQL NULL.
struct NullValue {
    bool operator==(const NullValue&) const = default;
};

/// A signed count of ten-thousandths (NUMERIC(18,4)).
struct Currency {
    std::int64_t tenThousandths = 0;
    bool operator==(const Currency&) const = default;
};

/// A point in time: whole days since 30 December 1899 and the time of day
/// in units of 1/10000 second (0 .. 863'999'999).
struct DateTimeValue {
    std::int32_t days = 0;
    std::uint32_t timeOfDay = 0;
    bool operator==(const DateTimeValue&) const = default;
};

constexpr std::uint32_t kTimeUnitsPerDay = 864'000'000;

/// Kinds a parameter can hold: NULL, 32-bit integer, currency, double precision,
/// date-time, or text (bytes, sent without any code-page conversion).
using ParamValue = std::variant<NullValue, std::int32_t, Currency, double, DateTimeValue, std::string>;

}  // namespace tabload
