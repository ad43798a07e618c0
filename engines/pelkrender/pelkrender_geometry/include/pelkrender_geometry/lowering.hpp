#pragma once
// Evaluated shape paths to one render IR group of fills and strokes.
#include <optional>
#include <span>

#include "pelkrender_geometry/path.hpp"
#include "pelkrender_ir/op.hpp"

namespace pelkrender_geometry::lowering {

struct ShapeStyle {
    std::optional<pelkrender_ir::paint::StrokeStyle> line;  // nothing: never stroked
    pelkrender_ir::paint::Paint line_paint;
    pelkrender_ir::paint::Paint fill_paint;  // a solid colour follows the fill modes
};

// One group with the caller's transform holding, per path, its fill (unless
// the mode is none) and its stroke (when the path strokes and the style has a
// line).
pelkrender_ir::op::Group lower_shape_paths(std::span<const path::ShapePath> paths,
                                           const pelkrender_ir::geometry::Affine& transform,
                                           const ShapeStyle& style);

}  // namespace pelkrender_geometry::lowering
