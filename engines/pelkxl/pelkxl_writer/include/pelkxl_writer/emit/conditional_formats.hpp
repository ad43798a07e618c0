#pragma once
// The worksheet's conditional formatting: the 2006 elements and the x14
// extension (custom icon sets and data bars with newer settings).
#include <cstddef>
#include <string>
#include <string_view>

#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::conditional_formats {

// Appends the conditionalFormatting elements (nothing without formats).
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);
// Appends one ext element with the rules that need the extension, or nothing.
void emit_x14_extension(std::string& out, const model::worksheet::WorksheetContent& sheet);

// The id that links a data bar to its extension rule and names each
// extension rule: FNV-1a of the sheet name, format and rule index.
std::string extension_rule_id(std::string_view sheet_name, std::size_t format_index, std::size_t rule_index);

}  // namespace pelkxl_writer::emit::conditional_formats
