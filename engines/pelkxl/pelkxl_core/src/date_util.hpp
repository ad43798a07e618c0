#pragma once
// Shared pieces of the serial date conversions.
#include <cmath>
#include <cstdint>
#include <limits>

#include "pelkxl_core/cell.hpp"

namespace pelkxl_core::date_util {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
inline constexpr cell::CalendarDate kBase1900{1899, 12, 31};
inline constexpr cell::CalendarDate kBase1904{1904, 1, 1};
inline constexpr cell::CalendarDate kDisplayBase1900{1899, 12, 30};

// Float to integer as a saturating cast: NaN gives 0.
inline std::int64_t sat_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

inline cell::DateTime make_dt(cell::CalendarDate d, std::int64_t ms) {
    return {d, static_cast<std::uint32_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
}

}  // namespace pelkxl_core::date_util
