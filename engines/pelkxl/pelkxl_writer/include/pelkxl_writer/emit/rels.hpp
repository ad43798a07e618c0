#pragma once
// The package's relationship parts outside charts and rich data: the package
// root, the workbook, each worksheet, each VML drawing and each drawing.
// Targets lose the characters XML cannot carry before they enter the graph;
// a text the graph still refuses (bytes that are not UTF-8) is returned as an
// internal error text.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::rels {

// _rels/.rels: the workbook, core and extended properties.
std::string emit_root();

// xl/_rels/workbook.xml.rels.
std::expected<std::string, std::string> emit_workbook_with_calc_chain(const model::workbook::Workbook& workbook,
                                                                       bool has_calc_chain);

// The sheet's relationship part, in the ids of the sheet's plan; empty when
// the sheet needs none or the index is out of range.
std::expected<std::string, std::string> emit_sheet(const model::workbook::Workbook& workbook,
                                                   std::size_t sheet_index);

struct VmlDrawingRels {
    std::string part;
    std::vector<std::optional<std::string>> comment_ids;  // one per comment walked
};

// The VML drawing's part: one image relationship per comment with a fill
// picture, a number and an extension, walking the shortest of the three.
std::expected<VmlDrawingRels, std::string> emit_vml_drawing_rels(
    const model::worksheet::WorksheetContent& sheet, std::span<const std::optional<std::uint32_t>> comment_images,
    std::span<const std::optional<std::string>> comment_image_exts);

struct DrawingRels {
    std::string part;
    std::vector<std::string> picture_ids;
    std::vector<std::string> chart_ids;
    std::vector<std::string> shape_media_ids;
};

// The drawing's part: each picture's image (then its click and hover
// hyperlinks), each chart, each shape media item.
std::expected<DrawingRels, std::string> emit_drawing_rels_with_charts(
    const model::worksheet::WorksheetContent& sheet, std::span<const std::uint32_t> picture_images,
    std::span<const std::string> picture_exts, std::span<const std::uint32_t> chart_numbers,
    std::span<const std::uint32_t> shape_media_images, std::span<const std::string> shape_media_exts);

}  // namespace pelkxl_writer::emit::rels
