#pragma once
// The legacy VML drawing of a sheet: note boxes, then form controls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::drawings_vml {

// The part's text, or an empty text for a sheet without notes and controls.
// `image_rids[i]` is the fill picture relationship of the i-th note in map
// order (missing entries: a colour fill). Shape ids start at
// 1025 + 1024 * sheet_index, notes first.
std::string emit_for_sheet_with_image_rids(const model::worksheet::WorksheetContent& sheet, std::uint32_t sheet_index,
                                           const std::vector<std::optional<std::string>>& image_rids);

}  // namespace pelkxl_writer::emit::drawings_vml
