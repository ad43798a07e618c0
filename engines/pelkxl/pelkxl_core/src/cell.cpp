#include "pelkxl_core/cell.hpp"

#include <limits>

namespace pelkxl_core::cell {

namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t days_in_month(std::int64_t y, std::int64_t m) {
    static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Howard Hinnant's civil calendar algorithms.
std::int64_t civil_to_days(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

const std::int64_t kMinDays = civil_to_days(kMinYear, 1, 1);
const std::int64_t kMaxDays = civil_to_days(kMaxYear, 12, 31);

}  // namespace

bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return false;
    return day <= days_in_month(year, month);
}

std::int64_t days_from_civil(CalendarDate d) { return civil_to_days(d.year, d.month, d.day); }

std::optional<CalendarDate> civil_from_days(std::int64_t z) {
    if (z < kMinDays || z > kMaxDays) return std::nullopt;
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return CalendarDate{static_cast<std::int32_t>(m <= 2 ? y + 1 : y), static_cast<std::uint32_t>(m),
                        static_cast<std::uint32_t>(d)};
}

std::optional<CalendarDate> add_days(CalendarDate d, std::int64_t days) {
    const std::int64_t base = days_from_civil(d);
    // Any offset this large leaves the representable range.
    if (days > (std::int64_t{1} << 40) || days < -(std::int64_t{1} << 40)) return std::nullopt;
    return civil_from_days(base + days);
}

}  // namespace pelkxl_core::cell
