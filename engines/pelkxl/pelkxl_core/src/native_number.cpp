#include <cmath>
#include <cstdint>
#include <limits>

#include "date_util.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/sheet.hpp"

namespace pelkxl_core::sheet {

using cell::CalendarDate;
using namespace date_util;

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

}  // namespace pelkxl_core::sheet
