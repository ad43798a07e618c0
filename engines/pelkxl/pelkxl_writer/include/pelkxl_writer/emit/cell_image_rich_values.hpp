#pragma once
// The rich-value parts behind cell pictures and entities: values, structures
// and the image relationships.
#include <cstdint>
#include <string>
#include <vector>

#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::cell_image_rich_values {

// Every rich-value cell in cell order (the k-th has value metadata k).
std::vector<drawings::RichValueCell> collect_rich_values(const model::workbook::Workbook& workbook);
// The entity structures in first-appearance order, each once.
std::vector<model::rich_value::RichValueStructure> distinct_entity_structures(const model::workbook::Workbook& workbook);

std::string rich_value_data(const model::workbook::Workbook& workbook);        // xl/richData/rdrichvalue.xml
std::string rich_value_structures(const model::workbook::Workbook& workbook);  // rdrichvaluestructure.xml
std::string rich_value_rels(const model::workbook::Workbook& workbook);        // richValueRel.xml
// richValueRel.xml.rels; image k (from 1) targets the media part first_image + k - 1.
std::string rich_value_rel_relationships(const model::workbook::Workbook& workbook, std::uint32_t first_image);

}  // namespace pelkxl_writer::emit::cell_image_rich_values
