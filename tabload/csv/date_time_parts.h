#pragma once
// Calendar arithmetic shared by the date readings: day numbers counted from
// 30 December 1899 (proleptic Gregorian calendar), years 1 to 9999.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace tabload {

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr std::int32_t kFirstDayNumber = -693'593;   // 1 January 0001
constexpr std::int32_t kLastDayNumber = 2'958'465;   // 31 December 9999
constexpr std::uint32_t kTimeUnitsPerSecond = 10'000;

/// Empty when the date does not exist or lies outside the years 1 to 9999.
inline std::optional<std::int32_t> DayNumber(int year, int month, int day) noexcept {
    using namespace std::chrono;
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    constexpr sys_days kEpoch = std::chrono::year{1899} / December / 30;
    return static_cast<std::int32_t>((sys_days{date} - kEpoch).count());
}

/// A year written with one or two digits, placed within the hundred years that
/// begin 50 years before `currentYear`.
constexpr int WindowTwoDigitYear(int writtenYear, int currentYear) noexcept {
    const int windowStart = currentYear - 50;
    int year = windowStart - ((windowStart % 100) + 100) % 100 + writtenYear;
    if (year < windowStart) year += 100;
    return year;
}

/// `fixedYear` when given (tests), else the year of today's local date.
inline int CurrentYear(std::optional<int> fixedYear) noexcept {
    if (fixedYear) return *fixedYear;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace tabload
