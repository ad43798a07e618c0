#include "pelkxl_reader/xlsx/drawing_omissions.hpp"

#include <array>

#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/sheet_objects.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

namespace dm = models::drawing_models;

std::optional<DrawingOmission> graphic_frame_omission(std::optional<std::string_view> uri) {
    const std::string_view u = uri.value_or("");
    if (u == "http://schemas.openxmlformats.org/drawingml/2006/chart" || u == "http://purl.oclc.org/ooxml/drawingml/chart" ||
        u == "http://schemas.microsoft.com/office/drawing/2014/chartex")
        return std::nullopt;
    if (u.ends_with("/diagram")) return DrawingOmission{"SmartArt diagram", "SmartArt diagram rendering"};
    if (u.size() >= 20 && u.ends_with("/wordprocessingShape")) return DrawingOmission{"WordArt object", "WordArt rendering"};
    if (u.ends_with("/table")) return DrawingOmission{"DrawingML table", "DrawingML table rendering"};
    return DrawingOmission{"DrawingML graphic frame", "DrawingML graphic frame rendering"};
}

std::optional<dm::ShapeInfo> grouped_drawing_shape(const std::optional<dm::DrawingAnchor>& anchor, std::string note) {
    if (!anchor) return std::nullopt;
    return sheet_objects::unsupported_shape("grouped drawing", *anchor, std::move(note));
}

void push_graphic_frame_shape(std::vector<dm::ShapeInfo>& shapes, const std::optional<dm::DrawingAnchor>& anchor,
                              bool in_group, const std::optional<DrawingOmission>& omission) {
    if (in_group) {
        auto shape = grouped_drawing_shape(anchor, std::string(omission ? omission->feature : "grouped chart"));
        if (shape) shapes.push_back(std::move(*shape));
        return;
    }
    if (!anchor || !omission) return;
    shapes.push_back(sheet_objects::unsupported_shape(std::string(omission->label), *anchor, std::string(omission->feature)));
}

void theme_scheme_color(std::span<const std::string_view> path, const base::xml_pull::Event& tag,
                        std::vector<std::pair<std::string, std::string>>& entries) {
    static constexpr std::array<std::string_view, 12> kSlots = {"dk1",     "lt1",     "dk2",     "lt2",
                                                                "accent1", "accent2", "accent3", "accent4",
                                                                "accent5", "accent6", "hlink",   "folHlink"};
    if (path.size() < 2 || path[path.size() - 2] != "clrScheme") return;
    const std::string_view slot = path.back();
    bool known = false;
    for (const auto s : kSlots) known = known || s == slot;
    if (!known) return;
    const std::string_view name = tag.name();
    const auto colon = name.find(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    std::string_view attribute;
    if (local == "srgbClr") attribute = "val";
    else if (local == "sysClr") attribute = "lastClr";
    else return;
    if (auto value = attributes::attribute_value(tag, attribute)) entries.emplace_back(std::string(slot), std::move(*value));
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse
