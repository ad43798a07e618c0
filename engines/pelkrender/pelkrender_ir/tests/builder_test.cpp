#include <gtest/gtest.h>

#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"

namespace pelkrender_ir {
namespace {

using geometry::Point;
using geometry::Rect;
using path::Close;
using path::LineTo;
using path::MoveTo;
using path::Path;

TEST(Builders, PathLine) {
    const Path p = Path::line(Point{1, 2}, Point{3, -4});
    EXPECT_EQ(p, (Path{{MoveTo{{1, 2}}, LineTo{{3, -4}}}}));
}

TEST(Builders, PathRectWalksCornersAndCloses) {
    EXPECT_EQ(Path::rect(Rect{10, 20, 30, 40}),
              (Path{{MoveTo{{10, 20}}, LineTo{{40, 20}}, LineTo{{40, 60}}, LineTo{{10, 60}}, Close{}}}));
    // Negative extents are not normalised.
    EXPECT_EQ(Path::rect(Rect{10, 20, -5, -8}),
              (Path{{MoveTo{{10, 20}}, LineTo{{5, 20}}, LineTo{{5, 12}}, LineTo{{10, 12}}, Close{}}}));
}

TEST(Builders, ClipRectIsNonZeroPathClip) {
    const op::Clip c = op::Clip::rect(Rect{1, 2, 3, 4});
    const auto* pc = std::get_if<op::PathClip>(&c.value);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->path, Path::rect(Rect{1, 2, 3, 4}));
    EXPECT_EQ(pc->fill_rule, path::FillRule::NonZero);
}

TEST(Builders, DashRepeatsOddArrays) {
    struct Case {
        std::vector<double> in;
        std::vector<double> out;
    };
    const Case cases[] = {
        {{}, {}},
        {{5}, {5, 5}},
        {{3}, {3, 3}},
        {{4, 2, 1}, {4, 2, 1, 4, 2, 1}},
        {{4, 2}, {4, 2}},
        {{0, 0}, {0, 0}},
        {{-1}, {-1, -1}},
    };
    for (const auto& c : cases) {
        const paint::Dash d = paint::Dash::make(c.in, -2.5);
        EXPECT_EQ(d.array, c.out);
        EXPECT_EQ(d.phase, -2.5);
    }
}

TEST(Builders, GroupWithReplacesOneMember) {
    op::Group base;
    base.opacity = 0.5;
    base.isolated = true;
    base.ops.push_back(op::ImageOp{resource::ImageId{2}, Rect{0, 0, 1, 1}});
    base.clip = op::Clip::rect(Rect{0, 0, 9, 9});

    const op::Group clipped = base.with_clip(op::Clip::rect(Rect{1, 1, 2, 2}));
    EXPECT_EQ(clipped.clip, op::Clip::rect(Rect{1, 1, 2, 2}));
    op::Group expect = base;
    expect.clip = op::Clip::rect(Rect{1, 1, 2, 2});
    EXPECT_EQ(clipped, expect);
    EXPECT_EQ(base.clip, op::Clip::rect(Rect{0, 0, 9, 9}));  // the source is untouched

    op::SoftMask m1;
    m1.kind = op::SoftMaskKind::Luminosity;
    m1.group.opacity = 0.25;
    op::SoftMask m2;
    m2.kind = op::SoftMaskKind::Alpha;
    op::Group masked = op::Group(base).with_soft_mask(m1).with_soft_mask(m2);
    ASSERT_TRUE(masked.soft_mask);
    EXPECT_EQ(*masked.soft_mask, m2);
    EXPECT_EQ(masked.ops, base.ops);
    EXPECT_EQ(masked.opacity, 0.5);

    annotation::StructureTag t1{annotation::role::Heading{2}, "alt", std::nullopt};
    annotation::StructureTag t2{annotation::role::Figure{}, std::nullopt, "de"};
    const op::Group tagged = std::move(masked).with_structure(t1).with_structure(t2);
    EXPECT_EQ(tagged.structure, t2);
    ASSERT_TRUE(tagged.soft_mask);
    EXPECT_EQ(*tagged.soft_mask, m2);
    EXPECT_TRUE(tagged.isolated);
}

TEST(Builders, SoftMaskOwnsItsOwnCopy) {
    op::SoftMask m;
    m.group.ops.push_back(op::ImageOp{resource::ImageId{0}, Rect{}});
    const op::Group g = op::Group{}.with_soft_mask(m);
    op::Group copy = g;
    copy.soft_mask->group.ops.clear();
    EXPECT_EQ(g.soft_mask->group.ops.size(), 1u);
}

}  // namespace
}  // namespace pelkrender_ir
