#include "pelkrender_geometry/path.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry::path;
namespace ir = pelkrender_ir::path;

std::size_t count_cubics(const PathBuilder& b) {
    std::size_t n = 0;
    for (const auto& c : b.commands) n += std::holds_alternative<ir::CubicTo>(c);
    return n;
}

TEST(AppendArc, QuarterCircleHasExactEndPoint) {
    PathBuilder b;
    b.move_to({100, 50});
    append_arc(b, 100, 100, 100, 100, 0, 5400000, 5400000);
    ASSERT_EQ(b.commands.size(), 2u);
    const auto& c = std::get<ir::CubicTo>(b.commands[1]);
    // Centre (0, 50); a clockwise quarter ends straight below it.
    EXPECT_EQ(c.to, (Point{0, 150}));
    const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8);
    EXPECT_DOUBLE_EQ(c.ctrl1.x, 100);
    EXPECT_DOUBLE_EQ(c.ctrl1.y, 50 + 100 * k);
    EXPECT_DOUBLE_EQ(c.ctrl2.x, 100 * k);
    EXPECT_DOUBLE_EQ(c.ctrl2.y, 150);
    EXPECT_EQ(b.current, (Point{0, 150}));
}

TEST(AppendArc, PieceCounts) {
    struct Case {
        double sweep;
        double max_sweep;
        std::size_t pieces;
    };
    const Case cases[] = {
        {5400000, 5400000, 1},    {5400000, 1350000, 4},    {1350000.0 * 3, 1350000, 3},
        {-5400000, 5400000, 1},   {30000000, 5400000, 4},   {-30000000, 1350000, 16},
        {21600000, 5400000, 4},   {5400001, 5400000, 2},    {1, 5400000, 1},
    };
    for (const auto& c : cases) {
        PathBuilder b;
        append_arc(b, 10, 10, 10, 10, 0, c.sweep, c.max_sweep);
        EXPECT_EQ(count_cubics(b), c.pieces) << c.sweep << " / " << c.max_sweep;
    }
}

TEST(AppendArc, ClampedFullTurnReturnsToStart) {
    PathBuilder b;
    b.move_to({10, 0});
    append_arc(b, 10, 10, 10, 10, 0, 30000000, 5400000);
    ASSERT_EQ(count_cubics(b), 4u);
    EXPECT_NEAR(b.current.x, 10, 1e-9);
    EXPECT_NEAR(b.current.y, 0, 1e-9);
}

TEST(AppendArc, EllipseUsesParametricAngle) {
    // rx0 = 2·ry0, visual start 45°: parameter atan2(2 sin 45°, cos 45°).
    PathBuilder b;
    append_arc(b, 200, 100, 200, 100, 2700000, 5400000 - 2700000, 5400000);
    ASSERT_EQ(b.commands.size(), 2u);
    const double t = std::atan2(2 * std::sin(std::numbers::pi / 4), std::cos(std::numbers::pi / 4));
    EXPECT_NEAR(t * 180 / std::numbers::pi, 63.4349488, 1e-6);
    // The centre lies at (−200 cos t, −100 sin t); the end at 90° is straight below it.
    const auto& c = std::get<ir::CubicTo>(b.commands[1]);
    EXPECT_NEAR(c.to.x, -200 * std::cos(t), 1e-9);
    EXPECT_NEAR(c.to.y, -100 * std::sin(t) + 100, 1e-9);
}

TEST(AppendArc, NothingForZeroSweepOrRadii) {
    PathBuilder b;
    append_arc(b, 10, 10, 10, 10, 0, 0, 5400000);
    EXPECT_TRUE(b.commands.empty());
    append_arc(b, 10, 10, 0, 0, 0, 5400000, 5400000);
    EXPECT_TRUE(b.commands.empty());
    EXPECT_FALSE(b.open);
}

TEST(AppendArc, OpensSubpathAtCurrentPoint) {
    PathBuilder b;
    b.current = {3, 4};
    append_arc(b, 1, 1, 1, 1, 0, 5400000, 5400000);
    ASSERT_EQ(b.commands.size(), 2u);
    EXPECT_EQ(b.commands[0], PathCommand(ir::MoveTo{{3, 4}}));
    EXPECT_TRUE(b.open);
    EXPECT_EQ(b.subpath_start, (Point{3, 4}));
}

TEST(PathBuilder, ImplicitMovesAndCloses) {
    PathBuilder b;
    b.line_to({5, 5});
    b.close();
    b.close();
    b.line_to({7, 0});
    const std::vector<PathCommand> want{ir::MoveTo{{0, 0}}, ir::LineTo{{5, 5}}, ir::Close{}, ir::MoveTo{{0, 0}},
                                        ir::LineTo{{7, 0}}};
    EXPECT_EQ(b.commands, want);
}

}  // namespace
