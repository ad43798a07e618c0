#pragma once
// Serial dates of the 1900 and 1904 date systems.
#include <optional>

#include "pelkxl_core/cell.hpp"

namespace pelkxl_core::excel_date {

// The date-time is a `cell::DateTime`. `date1904` selects the 1904 system.
std::optional<double> datetime_to_excel_serial_with_epoch(const cell::DateTime& dt, bool date1904);
// Millisecond precision; none for negative, non-finite or out-of-range serials
// and for the day 60 of the 1900 system that never was.
std::optional<cell::DateTime> excel_serial_to_datetime_with_epoch(double serial, bool date1904);

}  // namespace pelkxl_core::excel_date
