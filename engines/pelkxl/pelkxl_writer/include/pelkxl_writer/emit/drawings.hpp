#pragma once
// Drawing-side walks over the workbook's cells (the rich-value cells, cell
// pictures and entities, in sheet, row and column order) and the sections of
// the header and footer.
#include <cstdint>
#include <expected>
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

// One object a drawing part lists.
struct DrawingItem {
    struct Picture {
        model::image::SheetImage picture;
        std::string relationship_id;
        std::optional<std::string> click_id{};  // the click hyperlink's relationship
        std::optional<std::string> hover_id{};  // the hover hyperlink's relationship
    };
    struct Chart {
        model::image::ImageAnchor anchor;
        std::string name;  // "Chart {n}"
        std::string relationship_id;
        bool chart_ex = false;
    };
    // A shape whose media are already bound to the drawing's relationships.
    struct Shape {
        model::image::ImageAnchor anchor;
        model::drawing::DrawingShape shape;
    };
    struct FormControl {
        model::worksheet::FormControl control;
        std::uint64_t shape_id = 0;  // the control's id in the sheet's VML drawing
    };
    struct RetainedAnchor {
        std::string xml;  // an anchor element kept from a source file
    };
    std::variant<Picture, Chart, Shape, FormControl, RetainedAnchor> kind;
};

// The drawing part listing `items` in order, or why it cannot be written (a
// picture or chart without relationship, a shape with media left unbound).
std::expected<std::string, std::string> emit_drawing_xml(const std::vector<DrawingItem>& items);

}  // namespace pelkxl_writer::emit::drawings
