#include "pelkrender_ir/geometry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using pelkrender_ir::geometry::Affine;
using pelkrender_ir::geometry::Point;
using pelkrender_ir::geometry::Rect;
using pelkrender_ir::geometry::Vector;

TEST(Affine, DefaultIsIdentityAndMapsPointsToThemselves) {
    const Affine id;
    EXPECT_TRUE(id.is_identity());
    EXPECT_EQ(id, (Affine{1, 0, 0, 1, 0, 0}));
    for (Point p : {Point{0, 0}, Point{1.5, -2}, Point{-1e300, 7}}) EXPECT_EQ(id.apply(p), p);
    EXPECT_FALSE((Affine{1, 0, 0, 1, 0, 1e-300}).is_identity());
}

TEST(Affine, CoefficientMeaning) {
    // (x, y) -> (a x + c y + e, b x + d y + f)
    EXPECT_EQ((Affine{0, 1, -1, 0, 0, 0}).apply(Point{1, 0}), (Point{0, 1}));
    EXPECT_EQ((Affine{2, 3, 5, 7, 11, 13}).apply(Point{1, 10}), (Point{2 + 50 + 11, 3 + 70 + 13}));
    // Displacements ignore the translation.
    EXPECT_EQ((Affine{2, 0, 0, 3, 100, 200}).apply(Vector{1, 1}), (Vector{2, 3}));
}

TEST(Affine, CompositionAppliesTheRightOperandFirst) {
    const Affine t = Affine::translate(10, 20);
    const Affine s = Affine::scale(2, 3);
    const Point p{1, 1};
    EXPECT_EQ((t * s).apply(p), t.apply(s.apply(p)));
    EXPECT_EQ((t * s).apply(p), (Point{12, 23}));
    EXPECT_EQ((s * t).apply(p), (Point{22, 63}));
    const Affine r{0, 1, -1, 0, 5, 6};
    const Affine m{2, 3, 5, 7, 11, 13};
    EXPECT_EQ((r * m).apply(Point{4, -9}), r.apply(m.apply(Point{4, -9})));
    EXPECT_EQ(Affine{} * m, m);
    EXPECT_EQ(m * Affine{}, m);
}

TEST(Affine, InverseUndoesTheTransform) {
    const Affine m{2, 1, -1, 3, 10, -4};
    const auto inv = m.inverse();
    ASSERT_TRUE(inv.has_value());
    const Point p{7.25, -3.5};
    const Point back = inv->apply(m.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    const Affine both = *inv * m;
    EXPECT_NEAR(both.a, 1, 1e-15);
    EXPECT_NEAR(both.b, 0, 1e-15);
    EXPECT_NEAR(both.c, 0, 1e-15);
    EXPECT_NEAR(both.d, 1, 1e-15);
    EXPECT_NEAR(both.e, 0, 1e-14);
    EXPECT_NEAR(both.f, 0, 1e-14);
    EXPECT_EQ(Affine::translate(3, 4).inverse(), Affine::translate(-3, -4));
}

TEST(Affine, SingularOrNonFiniteHasNoInverse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE((Affine{0, 0, 0, 0, 1, 1}).inverse());
    EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}).inverse());  // parallel columns
    EXPECT_FALSE((Affine{1, 0, 0, 1, nan, 0}).inverse());
    EXPECT_FALSE((Affine{inf, 0, 0, 1, 0, 0}).inverse());
    // det underflows to 0
    EXPECT_FALSE((Affine{1e-200, 0, 0, 1e-200, 0, 0}).inverse());
    // det is non-zero but its reciprocal overflows
    EXPECT_FALSE((Affine{1e-310, 0, 0, 1, 0, 0}).inverse());
    EXPECT_TRUE((Affine{1e-300, 0, 0, 1, 0, 0}).inverse());
}

TEST(Affine, RectMapsToTheBoundingBoxOfItsCorners) {
    const Rect r{10, 20, 30, 40};
    EXPECT_EQ(Affine{}.apply(r), r);
    EXPECT_EQ(Affine::translate(1, 2).apply(r), (Rect{11, 22, 30, 40}));
    // Quarter turn: (x, y) -> (-y, x)
    EXPECT_EQ((Affine{0, 1, -1, 0, 0, 0}).apply(r), (Rect{-60, 10, 40, 30}));
    // Mirroring and negative extents still give a non-negative box.
    EXPECT_EQ(Affine::scale(-1, 1).apply(r), (Rect{-40, 20, 30, 40}));
    EXPECT_EQ(Affine{}.apply(Rect{10, 10, -4, -6}), (Rect{6, 4, 4, 6}));
    // 45 degrees: a unit square's box is sqrt(2) wide.
    const double h = std::sqrt(0.5);
    const Rect box = (Affine{h, h, -h, h, 0, 0}).apply(Rect{0, 0, 1, 1});
    EXPECT_NEAR(box.x, -h, 1e-15);
    EXPECT_NEAR(box.y, 0, 1e-15);
    EXPECT_NEAR(box.width, 2 * h, 1e-15);
    EXPECT_NEAR(box.height, 2 * h, 1e-15);
}

TEST(Rect, EdgesAndEquality) {
    const Rect r{1, 2, 3, 4};
    EXPECT_EQ(r.right(), 4);
    EXPECT_EQ(r.bottom(), 6);
    EXPECT_NE(r, (Rect{1, 2, 3, 5}));
}

}  // namespace
