#include "pelkxl_reader/legacy_shapes.hpp"

#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/header_footer_pictures.hpp"

namespace pelkxl_reader::legacy_shapes {

VmlShapeBox read_vml_shape_box(const base::xml_pull::Event& shape_tag) {
    const xlsx::attributes::TagAttributes tag(shape_tag);
    VmlShapeBox box;
    box.id = xlsx::attributes::attribute_value(tag, "id");
    if (const auto style = xlsx::attributes::attribute_value(tag, "style")) {
        box.width = xlsx::worksheet_parse::header_footer::style_length_px(*style, "width");
        box.height = xlsx::worksheet_parse::header_footer::style_length_px(*style, "height");
    }
    return box;
}

}  // namespace pelkxl_reader::legacy_shapes
