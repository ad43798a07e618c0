#pragma once
// Serial numbers of the 1900 date system and date and time texts.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pelkxl_core/cell.hpp"

namespace pelkxl_calc::evaluator::date_utils {

// Days from 1899-12-31, one more from 1900-03-01 on (the serial scheme counts
// a 29 February 1900); dates before 1900 give 0 and below.
double date_to_serial(pelkxl_core::cell::CalendarDate d);

// The coupon schedule's dates as 32-bit serials, in order.
std::vector<std::int32_t> dates_to_serials(std::span<const pelkxl_core::cell::CalendarDate> dates);

// The serial of a date text; none for text that is no date.
std::optional<double> parse_date_text(std::string_view text);
// The day fraction of a time text; none for text that is no time.
std::optional<double> parse_time_text(std::string_view text);

}  // namespace pelkxl_calc::evaluator::date_utils
