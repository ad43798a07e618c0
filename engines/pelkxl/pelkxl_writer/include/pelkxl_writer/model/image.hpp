#pragma once
// Pictures anchored on a sheet and the anchors that place sheet objects.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelkxl_writer::model::image {

// A cell corner: 0-based column and row with offsets in EMU.
struct AnchorMarker {
    std::uint32_t column = 0;
    std::int64_t column_offset = 0;
    std::uint32_t row = 0;
    std::int64_t row_offset = 0;
    bool operator==(const AnchorMarker&) const = default;
};
struct TwoCellAnchor {
    std::optional<std::string> edit_as{};
    AnchorMarker from{};
    AnchorMarker to{};
    bool operator==(const TwoCellAnchor&) const = default;
};
struct OneCellAnchor {
    AnchorMarker from{};
    bool operator==(const OneCellAnchor&) const = default;
};
struct AbsoluteAnchor {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const AbsoluteAnchor&) const = default;
};
using ImageAnchor = std::variant<TwoCellAnchor, OneCellAnchor, AbsoluteAnchor>;

struct Extent {
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const Extent&) const = default;
};

struct SheetImage {
    std::vector<std::uint8_t> bytes{};
    std::string extension{};
    std::optional<std::string> name{};
    std::optional<std::string> title{};
    std::optional<std::string> description{};
    ImageAnchor anchor{};
    std::optional<Extent> extent{};
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    bool decorative = false;
    std::optional<std::string> click_hyperlink{};  // target
    std::optional<std::string> hover_hyperlink{};  // target
    bool operator==(const SheetImage&) const = default;
};

}  // namespace pelkxl_writer::model::image
