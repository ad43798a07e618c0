#include "pelkxl_calc/evaluator/date_utils.hpp"

#include <limits>

namespace pelkxl_calc::evaluator::date_utils {

namespace {
constexpr pelkxl_core::cell::CalendarDate kDayZero{1899, 12, 31};
}

double date_to_serial(pelkxl_core::cell::CalendarDate d) {
    std::int64_t s = pelkxl_core::cell::days_from_civil(d) - pelkxl_core::cell::days_from_civil(kDayZero);
    if (s > 59) ++s;
    return static_cast<double>(s);
}

std::vector<std::int32_t> dates_to_serials(std::span<const pelkxl_core::cell::CalendarDate> dates) {
    std::vector<std::int32_t> out;
    out.reserve(dates.size());
    for (const auto& d : dates) {
        // Representable years keep the serial within 32 bits.
        out.push_back(static_cast<std::int32_t>(date_to_serial(d)));
    }
    return out;
}

// The date and time grammars are not read yet: every text is no date and no time.
std::optional<double> parse_date_text(std::string_view) { return std::nullopt; }
std::optional<double> parse_time_text(std::string_view) { return std::nullopt; }

}  // namespace pelkxl_calc::evaluator::date_utils
