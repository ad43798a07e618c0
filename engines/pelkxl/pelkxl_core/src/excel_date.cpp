#include "pelkxl_core/excel_date.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "date_util.hpp"

namespace pelkxl_core::excel_date {

using cell::CalendarDate;
using namespace date_util;

std::optional<double> datetime_to_excel_serial_with_epoch(const cell::DateTime& dt, bool date1904) {
    const CalendarDate& d = dt.date;
    if (d > CalendarDate{9999, 12, 31}) return std::nullopt;
    double day_part;
    if (date1904) {
        if (d < kBase1904) return std::nullopt;
        day_part = static_cast<double>(cell::days_from_civil(d) - cell::days_from_civil(kBase1904));
    } else {
        if (d < CalendarDate{1900, 1, 1}) return std::nullopt;
        std::int64_t n = cell::days_from_civil(d) - cell::days_from_civil(kBase1900);
        if (d >= CalendarDate{1900, 3, 1}) ++n;
        day_part = static_cast<double>(n);
    }
    const double time_part =
        (static_cast<double>(dt.secs) + static_cast<double>(dt.nanos) / 1'000'000'000.0) / 86'400.0;
    return day_part + time_part;
}

std::optional<cell::DateTime> excel_serial_to_datetime_with_epoch(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0) return std::nullopt;
    const double whole = std::floor(serial);
    std::int64_t n = sat_i64(whole);
    CalendarDate base;
    if (date1904) {
        base = kBase1904;
    } else {
        if (n == 60) return std::nullopt;
        base = kBase1900;
        if (n > 60) --n;
    }
    std::int64_t ms = sat_i64(std::round((serial - whole) * static_cast<double>(kMsPerDay)));
    if (ms >= kMsPerDay) {
        ms = 0;
        if (n < std::numeric_limits<std::int64_t>::max()) ++n;
    }
    auto date = cell::add_days(base, n);
    if (!date) return std::nullopt;
    return make_dt(*date, ms);
}

}  // namespace pelkxl_core::excel_date
