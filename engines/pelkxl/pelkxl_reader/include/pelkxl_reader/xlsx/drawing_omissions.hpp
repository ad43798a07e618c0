#pragma once
// Graphic frames whose content is not modelled (SmartArt, DrawingML tables,
// WordArt, other graphic data) become placeholder shapes instead of
// vanishing; so do frames inside groups. Also the colour-scheme slots of the
// workbook theme for drawings.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models/drawing_models.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

// What an omitted frame is and which rendering feature it lacks.
struct DrawingOmission {
    std::string_view label;
    std::string_view feature;
    bool operator==(const DrawingOmission&) const = default;
};

// None for the three chart namespaces (exact); otherwise by the URI's end:
// SmartArt diagram, WordArt object, DrawingML table or DrawingML graphic
// frame (also for an absent URI).
std::optional<DrawingOmission> graphic_frame_omission(std::optional<std::string_view> uri);

// A placeholder labelled "grouped drawing" with `note`; none without anchor.
std::optional<models::drawing_models::ShapeInfo> grouped_drawing_shape(
    const std::optional<models::drawing_models::DrawingAnchor>& anchor, std::string note);

// Appends at most one placeholder for a graphic frame: inside a group always
// (a chart noted "grouped chart"), outside only for an omission.
void push_graphic_frame_shape(std::vector<models::drawing_models::ShapeInfo>& shapes,
                              const std::optional<models::drawing_models::DrawingAnchor>& anchor, bool in_group,
                              const std::optional<DrawingOmission>& omission);

// Records (slot, colour) when `tag` is an `srgbClr` (`val`) or `sysClr`
// (`lastClr`) directly inside one of the twelve slots of a `clrScheme`.
// `path` holds the local names of the open elements, outermost first.
void theme_scheme_color(std::span<const std::string_view> path, const base::xml_pull::Event& tag,
                        std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace pelkxl_reader::xlsx::worksheet_parse
