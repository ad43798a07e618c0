#pragma once
// Threaded comments of a sheet and the legacy placeholders their roots need.
#include <string>
#include <vector>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::threaded_comments_xml {

// The part's text, or an empty text for no threaded comments.
std::string emit(const std::vector<model::worksheet::ThreadedComment>& comments);

// Gives every thread root a legacy comment on its cell ("[Threaded comment]"
// by the author "tc={id}") unless the cell has one; running it again adds
// nothing.
void synthesize_legacy_placeholders(model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::threaded_comments_xml
