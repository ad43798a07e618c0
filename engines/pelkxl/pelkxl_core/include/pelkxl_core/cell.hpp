#pragma once
// Core cell types: the typed value of a cell, its number format, and the
// calendar types behind date and time values.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pelkxl_core::cell {

// A date of the proleptic Gregorian calendar.
struct CalendarDate {
    std::int32_t year = 1970;
    std::uint32_t month = 1;  // 1..12
    std::uint32_t day = 1;    // 1..31

    bool operator==(const CalendarDate&) const = default;
    auto operator<=>(const CalendarDate&) const = default;
};

// Representable years.
inline constexpr std::int32_t kMinYear = -262144;
inline constexpr std::int32_t kMaxYear = 262143;

bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day);
// Days since 1970-01-01 (negative before).
std::int64_t days_from_civil(CalendarDate d);
// Date of a day count; none outside the representable years.
std::optional<CalendarDate> civil_from_days(std::int64_t days);
// `d` moved by `days`; none when the result is not representable.
std::optional<CalendarDate> add_days(CalendarDate d, std::int64_t days);

// Value variants, in declaration order.
struct Empty {
    bool operator==(const Empty&) const = default;
};
struct String {
    std::string text;
    bool operator==(const String&) const = default;
};
struct Int {
    std::int64_t value = 0;
    bool operator==(const Int&) const = default;
};
struct Float {
    double value = 0;
    bool operator==(const Float&) const = default;
};
struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
};
struct Date {
    CalendarDate date;
    bool operator==(const Date&) const = default;
};
struct DateTime {
    CalendarDate date;
    std::uint32_t secs = 0;   // since midnight, below 86,400
    std::uint32_t nanos = 0;
    bool operator==(const DateTime&) const = default;
};
struct Time {
    std::uint32_t secs = 0;
    std::uint32_t nanos = 0;
    bool operator==(const Time&) const = default;
};
// The value of a cell holding an error (the `Error` variant of CellValue).
struct ErrorValue {
    std::string text;  // as stored, e.g. #DIV/0!
    bool operator==(const ErrorValue&) const = default;
};

using CellValue = std::variant<Empty, String, Int, Float, Bool, Date, DateTime, Time, ErrorValue>;

struct Cell {
    std::optional<std::string> number_format;  // absent means General
    CellValue value;

    bool operator==(const Cell&) const = default;
};

}  // namespace pelkxl_core::cell
