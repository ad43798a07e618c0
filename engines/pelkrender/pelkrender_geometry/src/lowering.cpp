#include "pelkrender_geometry/lowering.hpp"

#include <algorithm>
#include <cmath>

namespace pelkrender_geometry::lowering {

namespace {

namespace ir = pelkrender_ir;
using ir::paint::Rgba;
using path::PathFillMode;

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::min(std::round(v), 255.0)); }

Rgba shade(Rgba c, PathFillMode mode) {
    auto each = [&](auto f) { return Rgba{channel(f(c.r)), channel(f(c.g)), channel(f(c.b)), c.a}; };
    switch (mode) {
        case PathFillMode::Lighten:
            return each([](double v) { return v + 0.4 * (255.0 - v); });
        case PathFillMode::LightenLess:
            return each([](double v) { return v + 0.2 * (255.0 - v); });
        case PathFillMode::Darken:
            return each([](double v) { return 0.6 * v; });
        case PathFillMode::DarkenLess:
            return each([](double v) { return 0.8 * v; });
        default:
            return c;
    }
}

}  // namespace

ir::op::Group lower_shape_paths(std::span<const path::ShapePath> paths, const ir::geometry::Affine& transform,
                                const ShapeStyle& style) {
    ir::op::Group group;
    group.transform = transform;
    group.ops.reserve(paths.size() * 2);
    const Rgba* solid = std::get_if<Rgba>(&style.fill_paint);
    for (const path::ShapePath& sp : paths) {
        bool fill = sp.fill != PathFillMode::None;
        bool stroke = sp.stroke && style.line.has_value();
        if (!fill && !stroke) continue;
        ir::path::Path p{sp.commands};
        if (fill) {
            ir::paint::Paint paint = solid ? ir::paint::Paint(shade(*solid, sp.fill)) : style.fill_paint;
            if (stroke) group.ops.emplace_back(ir::op::Fill{p, ir::path::FillRule::NonZero, std::move(paint)});
            else group.ops.emplace_back(ir::op::Fill{std::move(p), ir::path::FillRule::NonZero, std::move(paint)});
        }
        if (stroke) group.ops.emplace_back(ir::op::Stroke{std::move(p), *style.line, style.line_paint});
    }
    return group;
}

}  // namespace pelkrender_geometry::lowering
