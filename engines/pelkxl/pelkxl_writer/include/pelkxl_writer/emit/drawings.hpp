#pragma once
// Drawing-side walks over the workbook's cells (the rich-value cells, cell
// pictures and entities, in sheet, row and column order) and the sections of
// the header and footer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkxl_writer/model/cell.hpp"
#include "pelkxl_writer/model/drawing.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::drawings {

using RichValueCell = std::variant<const model::cell::RichValueImage*, const model::rich_value::RichValueEntity*>;

// Every image or entity cell of the sheets' sparse rows (dense runs are not
// visited), sheets in order, rows and columns ascending.
std::vector<RichValueCell> rich_value_cells(const std::vector<model::worksheet::Worksheet>& sheets);
std::vector<const model::cell::RichValueImage*> rich_value_image_cells(
    const std::vector<model::worksheet::Worksheet>& sheets);
std::vector<const model::rich_value::RichValueEntity*> rich_value_entity_cells(
    const std::vector<model::worksheet::Worksheet>& sheets);

// Appends <name>&L..&C..&R..</name> for a section with at least one text,
// the joined text element-escaped; nothing otherwise.
void emit_header_footer_section(std::string& out, std::string_view name,
                                const std::optional<model::worksheet::HeaderFooterSection>& section);

// The content type of a file extension, ASCII case ignored: png, jpg/jpeg,
// gif, bmp, tif/tiff; "application/octet-stream" for any other.
std::string_view content_type_for_ext(std::string_view ext);

// Appends every media item the shape embeds (its picture fill, then the
// pictures of its retained text body or else the picture bullets of its
// modelled body, levels first), then those of its group children,
// depth first in document order.
void collect_shape_media(const model::drawing::DrawingShape& shape,
                         std::vector<const model::drawing::DrawingFillImage*>& out);

}  // namespace pelkxl_writer::emit::drawings
