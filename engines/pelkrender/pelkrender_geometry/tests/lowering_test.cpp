#include "pelkrender_geometry/lowering.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry;
namespace ir = pelkrender_ir;
using ir::paint::Rgba;
using path::PathFillMode;

path::ShapePath shape(PathFillMode fill, bool stroke) {
    return {{ir::path::MoveTo{{0, 0}}, ir::path::LineTo{{1, 2}}, ir::path::Close{}}, stroke, true, fill};
}

TEST(LowerShapePaths, FillModeColours) {
    struct Case {
        PathFillMode mode;
        Rgba want;
    };
    const Case cases[] = {
        {PathFillMode::Norm, {200, 100, 0, 77}},       {PathFillMode::Darken, {120, 60, 0, 77}},
        {PathFillMode::Lighten, {222, 162, 102, 77}},  {PathFillMode::DarkenLess, {160, 80, 0, 77}},
        {PathFillMode::LightenLess, {211, 131, 51, 77}},
    };
    for (const auto& c : cases) {
        lowering::ShapeStyle style{std::nullopt, Rgba{0, 0, 0, 255}, Rgba{200, 100, 0, 77}};
        std::vector<path::ShapePath> paths{shape(c.mode, true)};
        auto g = lowering::lower_shape_paths(paths, {}, style);
        ASSERT_EQ(g.ops.size(), 1u);
        const auto& fill = std::get<ir::op::Fill>(g.ops[0]);
        EXPECT_EQ(fill.paint, ir::paint::Paint(c.want)) << static_cast<int>(c.mode);
        EXPECT_EQ(fill.fill_rule, ir::path::FillRule::NonZero);
        EXPECT_EQ(fill.path.segments, paths[0].commands);
    }
    // Channels round to the nearest integer and stay within 255.
    lowering::ShapeStyle style{std::nullopt, Rgba{}, Rgba{255, 5, 1, 9}};
    std::vector<path::ShapePath> paths{shape(PathFillMode::Lighten, false), shape(PathFillMode::DarkenLess, false)};
    auto g = lowering::lower_shape_paths(paths, {}, style);
    EXPECT_EQ(std::get<ir::op::Fill>(g.ops[0]).paint, ir::paint::Paint(Rgba{255, 105, 103, 9}));
    EXPECT_EQ(std::get<ir::op::Fill>(g.ops[1]).paint, ir::paint::Paint(Rgba{204, 4, 1, 9}));
}

TEST(LowerShapePaths, OperationsPerPath) {
    ir::paint::StrokeStyle line;
    line.width = ir::paint::UserSpace{12700};
    ir::paint::LinearGradient grad{{0, 0}, {1, 1}, {}, ir::paint::Extend::Pad, std::nullopt};
    lowering::ShapeStyle style{line, Rgba{1, 2, 3, 255}, grad};
    std::vector<path::ShapePath> paths{shape(PathFillMode::Darken, true), shape(PathFillMode::None, false),
                                       shape(PathFillMode::None, true), path::ShapePath{}};
    const auto transform = ir::geometry::Affine::translate(5, 6);
    auto g = lowering::lower_shape_paths(paths, transform, style);
    EXPECT_EQ(g.transform, transform);
    EXPECT_FALSE(g.clip);
    EXPECT_EQ(g.opacity, 1.0);
    ASSERT_EQ(g.ops.size(), 5u);
    // A gradient ignores the darken mode.
    EXPECT_EQ(std::get<ir::op::Fill>(g.ops[0]).paint, ir::paint::Paint(grad));
    const auto& s = std::get<ir::op::Stroke>(g.ops[1]);
    EXPECT_EQ(s.style, line);
    EXPECT_EQ(s.paint, ir::paint::Paint(Rgba{1, 2, 3, 255}));
    EXPECT_EQ(s.path.segments, paths[0].commands);
    EXPECT_TRUE(std::holds_alternative<ir::op::Stroke>(g.ops[2]));
    // A path without commands still fills and strokes, with an empty path.
    EXPECT_TRUE(std::get<ir::op::Fill>(g.ops[3]).path.segments.empty());
    EXPECT_TRUE(std::get<ir::op::Stroke>(g.ops[4]).path.segments.empty());

    style.line.reset();
    auto without_line = lowering::lower_shape_paths(paths, transform, style);
    ASSERT_EQ(without_line.ops.size(), 2u);
    for (const auto& o : without_line.ops) EXPECT_TRUE(std::holds_alternative<ir::op::Fill>(o));
}

}  // namespace
