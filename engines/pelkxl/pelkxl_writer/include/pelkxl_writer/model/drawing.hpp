#pragma once
// Drawing objects of a sheet (shapes, groups and connectors) as far as the
// writer model stores and copies them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelkxl_writer/model/drawing_text.hpp"

namespace pelkxl_writer::model::drawing {

struct ChildFrame {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const ChildFrame&) const = default;
};

struct DrawingShape;

struct GroupChild;
struct ShapeKind {
    bool operator==(const ShapeKind&) const = default;
};
struct GroupKind {
    std::vector<GroupChild> children;  // no initializer: GroupChild is incomplete here
    bool operator==(const GroupKind&) const;
};
struct ConnectorKind {
    bool operator==(const ConnectorKind&) const = default;
};
using DrawingShapeKind = std::variant<ShapeKind, GroupKind, ConnectorKind>;

struct DrawingShape {
    std::string name{};
    DrawingShapeKind kind;  // no initializer: GroupChild is incomplete here
    std::optional<std::uint32_t> model_id{};
    std::optional<DrawingFillImage> picture_fill{};
    // (relationship id the retained text body uses, picture)
    std::vector<std::pair<std::string, DrawingFillImage>> text_media{};
    std::optional<std::string> text_body_xml{};
    // The retained blipFill fragment of the picture fill.
    std::optional<std::string> blip_fill_xml{};
    // The modelled text body (used when no retained body is kept).
    std::optional<DrawingTextBody> text_body{};
    bool operator==(const DrawingShape&) const = default;
};

struct GroupChild {
    DrawingShape shape{};
    ChildFrame frame{};
    bool operator==(const GroupChild&) const = default;
};

inline bool GroupKind::operator==(const GroupKind& other) const { return children == other.children; }

}  // namespace pelkxl_writer::model::drawing
