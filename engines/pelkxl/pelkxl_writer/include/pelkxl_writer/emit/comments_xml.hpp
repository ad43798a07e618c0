#pragma once
// The legacy comments part of a sheet (xl/commentsN.xml).
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::comments_xml {

// The part's text, or an empty text for a sheet without comments. Every part
// lists the workbook's whole author list.
std::string emit(const model::worksheet::WorksheetContent& sheet, const model::workbook::CommentAuthors& authors);

}  // namespace pelkxl_writer::emit::comments_xml
