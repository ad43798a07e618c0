#pragma once
// The calculation chain part (xl/calcChain.xml).
#include <expected>
#include <optional>
#include <string>

#include "pelkxl_writer/model/workbook.hpp"
#include "pelkxl_writer/refs.hpp"

namespace pelkxl_writer::emit::calc_chain_xml {

// One entry per Formula cell, sheets in order, cells in row-major order;
// nothing when the workbook has no Formula cell; the row or column error of
// the first Formula cell outside the sheet.
std::expected<std::optional<std::string>, refs::OutOfRange> emit(const model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::calc_chain_xml
