#pragma once
// The workbook's person list (xl/persons/personList.xml).
#include <string>
#include <vector>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::persons_xml {

// The part's text, or an empty text for no persons.
std::string emit(const std::vector<model::workbook::Person>& persons);

}  // namespace pelkxl_writer::emit::persons_xml
