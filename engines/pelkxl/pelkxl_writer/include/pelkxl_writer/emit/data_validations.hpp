#pragma once
// The worksheet's dataValidations element.
#include <string>

#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::data_validations {

// Appends the element, or nothing when no validation has a non-blank range.
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);

}  // namespace pelkxl_writer::emit::data_validations
