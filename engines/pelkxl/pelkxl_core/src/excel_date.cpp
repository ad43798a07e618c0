#include "pelkxl_core/excel_date.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "pelkxl_core/format.hpp"

namespace pelkxl_core::excel_date {

using cell::CalendarDate;

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr CalendarDate kBase1900{1899, 12, 31};
constexpr CalendarDate kBase1904{1904, 1, 1};
constexpr CalendarDate kDisplayBase1900{1899, 12, 30};

// Float to integer as a saturating cast: NaN gives 0.
std::int64_t sat_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

cell::DateTime make_dt(CalendarDate d, std::int64_t ms) {
    return {d, static_cast<std::uint32_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
}

}  // namespace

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

cell::CellValue native_number_to_cell_value(std::optional<std::string_view> number_format, bool date1904,
                                            double x) {
    bool dated = false;
    if (number_format) {
        const auto cls = format::classify_format(*number_format);
        dated = cls == format::FormatClass::Date || cls == format::FormatClass::Time ||
                cls == format::FormatClass::DateTime;
    }
    if (!dated) {
        if (std::fabs(x) < 9223372036854775808.0 && std::trunc(x) == x) {
            return cell::Int{static_cast<std::int64_t>(x)};
        }
        return cell::Float{x};
    }
    if (x >= 0 && x < 1) {
        std::int64_t ms = sat_i64(std::round(x * static_cast<double>(kMsPerDay))) % kMsPerDay;
        return cell::Time{static_cast<std::uint32_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
    }
    const CalendarDate base = date1904 ? kBase1904 : kDisplayBase1900;
    const double t = std::trunc(x);
    std::int64_t d = sat_i64(t);
    if (!date1904 && x > 0 && x < 60) ++d;
    auto date_at = [&](std::int64_t days) -> CalendarDate {
        if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
            return base;
        }
        return cell::add_days(base, days).value_or(base);
    };
    if (std::fabs(x - t) < 0x1p-52) return cell::Date{date_at(d)};
    const std::int64_t ms = sat_i64(std::round((x - t) * static_cast<double>(kMsPerDay)));
    const std::int64_t carry = floor_div(ms, kMsPerDay);
    const std::int64_t rem = ms - carry * kMsPerDay;
    std::int64_t days = d;
    if (__builtin_add_overflow(d, carry, &days)) {
        days = carry > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return make_dt(date_at(days), rem);
}

}  // namespace pelkxl_core::excel_date
