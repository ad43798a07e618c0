#pragma once
// Drawing objects of a sheet as the sheet object reader records them: where an
// object is anchored and what of it is not rendered.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelkxl_reader::xlsx::models::drawing_models {

// A cell position with offsets in EMU.
struct AnchorMarker {
    std::int64_t column = 0;
    std::int64_t row = 0;
    std::int64_t column_offset = 0;
    std::int64_t row_offset = 0;
    bool operator==(const AnchorMarker&) const = default;
};

struct AnchorExtent {
    std::int64_t width = 0;  // EMU
    std::int64_t height = 0;
    bool operator==(const AnchorExtent&) const = default;
};

struct OneCellAnchor {
    AnchorMarker from;
    std::optional<AnchorExtent> extent;
    bool operator==(const OneCellAnchor&) const = default;
};

struct TwoCellAnchor {
    std::string edit_as = "twoCell";  // `editAs`
    AnchorMarker from;
    AnchorMarker to;
    bool operator==(const TwoCellAnchor&) const = default;
};

struct AbsoluteAnchor {
    std::int64_t x = 0;  // EMU
    std::int64_t y = 0;
    AnchorExtent extent;
    bool operator==(const AbsoluteAnchor&) const = default;
};

// Defaults to a one-cell anchor at A1 without extent.
using DrawingAnchor = std::variant<OneCellAnchor, TwoCellAnchor, AbsoluteAnchor>;

// One drawing object. Placeholders for objects that are not read have the
// kind "unsupported", the object's label as name and what is missing as
// their one omitted feature.
struct ShapeInfo {
    std::string kind;
    std::optional<std::string> name;
    std::vector<std::string> omitted_features;  // in order; duplicates kept
    DrawingAnchor anchor;
    std::optional<std::uint32_t> shape_id;
    bool operator==(const ShapeInfo&) const = default;
};

}  // namespace pelkxl_reader::xlsx::models::drawing_models
