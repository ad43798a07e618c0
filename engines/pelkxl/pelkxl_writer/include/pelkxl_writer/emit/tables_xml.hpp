#pragma once
// A table part (xl/tables/table{n}.xml).
#include <cstddef>
#include <string>

#include "pelkxl_writer/model/sheet_records.hpp"

namespace pelkxl_writer::emit::tables_xml {

// The part's text; `index` is the table's 0-based position among all tables
// of the workbook (its id is index + 1).
std::string emit(const model::worksheet::Table& table, std::size_t index);

}  // namespace pelkxl_writer::emit::tables_xml
