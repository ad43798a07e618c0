#include "pelkrender_ir/op.hpp"

#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pelkrender_ir/document.hpp"

namespace {

namespace ir = pelkrender_ir;
using ir::op::Group;
using ir::op::Op;
using ir::op::SoftMask;
using ir::op::UnknownOp;

ir::op::Fill red_square() {
    ir::op::Fill fill;
    fill.path.segments = {ir::path::MoveTo{{0, 0}}, ir::path::LineTo{{10, 0}}, ir::path::LineTo{{10, 10}},
                          ir::path::Close{}};
    fill.paint = ir::paint::Rgba{255, 0, 0, 255};
    return fill;
}

// page op 0: group { fill, group { fill } } with a luminosity mask whose group
// holds a fill and carries a mask of its own.
Group nested_tree() {
    Group inner;
    inner.ops.push_back(red_square());

    Group mask_inner;
    mask_inner.ops.push_back(red_square());
    mask_inner.soft_mask = SoftMask{ir::op::SoftMaskKind::Alpha, Group{}, std::nullopt, std::nullopt};

    Group outer;
    outer.opacity = 0.5;
    outer.isolated = true;
    outer.ops.push_back(red_square());
    outer.ops.push_back(std::move(inner));
    outer.soft_mask = SoftMask{ir::op::SoftMaskKind::Luminosity, std::move(mask_inner),
                               ir::op::MaskBackdrop{{0, 0, 0, 255}, {}},
                               ir::color::SampledFunction{{2}, 1, {0.0, 1.0}}};
    outer.clip = ir::op::Clip{ir::op::PathClip{red_square().path, ir::path::FillRule::EvenOdd}};
    return outer;
}

TEST(Group, DefaultOnlyStructuresItsContent) {
    const Group g;
    EXPECT_TRUE(g.transform.is_identity());
    EXPECT_FALSE(g.clip.has_value());
    EXPECT_EQ(g.opacity, 1.0);
    EXPECT_EQ(g.blend_mode, ir::op::BlendMode::Normal);
    EXPECT_FALSE(g.isolated);
    EXPECT_FALSE(g.knockout);
    EXPECT_FALSE(g.soft_mask.has_value());
    EXPECT_FALSE(g.blend_space.has_value());
    EXPECT_FALSE(g.structure.has_value());
    EXPECT_TRUE(g.ops.empty());
}

TEST(Group, CopyIsDeepAndIndependent) {
    const Group original = nested_tree();
    Group copy = original;
    ASSERT_EQ(copy, original);

    // Change the nested group's fill in the copy.
    auto& inner = std::get<Group>(copy.ops[1]);
    std::get<ir::op::Fill>(inner.ops[0]).paint = ir::paint::Rgba{0, 0, 255, 255};
    EXPECT_NE(copy, original);
    const auto& original_inner = std::get<Group>(original.ops[1]);
    EXPECT_EQ(std::get<ir::op::Fill>(original_inner.ops[0]).paint, red_square().paint);

    // Change the copy's mask-of-a-mask: the original's mask is untouched.
    copy = original;
    copy.soft_mask->group.soft_mask->kind = ir::op::SoftMaskKind::Luminosity;
    copy.soft_mask->group.ops.clear();
    EXPECT_EQ(original.soft_mask->group.soft_mask->kind, ir::op::SoftMaskKind::Alpha);
    EXPECT_EQ(original.soft_mask->group.ops.size(), 1u);
    EXPECT_NE(copy.soft_mask.get(), original.soft_mask.get());

    // A copied operation list is as independent as a copied group.
    std::vector<Op> ops{Op(original)};
    std::vector<Op> ops_copy = ops;
    std::get<Group>(ops_copy[0]).soft_mask.reset();
    EXPECT_TRUE(std::get<Group>(ops[0]).soft_mask.has_value());
}

TEST(Group, EqualityLooksThroughTheSoftMaskPointer) {
    Group a = nested_tree();
    Group b = nested_tree();
    EXPECT_EQ(a, b);
    b.soft_mask->transfer->samples[1] = 0.5;
    EXPECT_NE(a, b);
    b.soft_mask.reset();
    EXPECT_NE(a, b);
    a.soft_mask.reset();
    EXPECT_EQ(a, b);
}

TEST(Group, AssigningAMaskFromItsOwnSubtree) {
    Group g = nested_tree();
    const SoftMask expected = *g.soft_mask->group.soft_mask;
    g.soft_mask = g.soft_mask->group.soft_mask;  // the source lives inside the value replaced
    ASSERT_TRUE(g.soft_mask.has_value());
    EXPECT_EQ(*g.soft_mask, expected);
    g.soft_mask = std::move(g.soft_mask->group.soft_mask);  // empty box
    EXPECT_FALSE(g.soft_mask.has_value());
}

TEST(Group, DocumentCloneIsIndependent) {
    ir::document::Document doc;
    ir::document::Page page;
    page.size = {612, 792};
    page.ops.push_back(nested_tree());
    doc.pages.push_back(page);
    doc.omissions.push_back({"page[0]", "font_substitution", "Arial replaced", ir::document::Severity::Warning});

    ir::document::Document clone = doc;
    EXPECT_EQ(clone, doc);
    std::get<Group>(clone.pages[0].ops[0]).soft_mask->group.opacity = 0.25;
    clone.omissions[0].reason = "changed";
    EXPECT_EQ(std::get<Group>(doc.pages[0].ops[0]).soft_mask->group.opacity, 1.0);
    EXPECT_EQ(doc.omissions[0].reason, "Arial replaced");

    ir::document::Document moved = std::move(clone);
    EXPECT_EQ(moved.pages.size(), 1u);
}

TEST(UnknownOp, KeepsKindAndPayload) {
    const auto payload = nlohmann::json::parse(R"({"z": [1, 2.5, "x", null, true], "a": {"k": -3}})");
    const Op op = UnknownOp("mesh", payload);
    const auto& u = std::get<UnknownOp>(op);
    EXPECT_EQ(u.kind, "mesh");
    EXPECT_EQ(u.payload().dump(), payload.dump());
    // Object members come back in ascending byte order of their keys.
    const auto keyed = nlohmann::json::parse(R"({"b": 1, "\u00e9": 2, "B": 3, "a": 4})");
    std::string order;
    const UnknownOp kept("x", keyed);
    for (const auto& [key, value] : kept.payload().items()) order += key + ",";
    EXPECT_EQ(order, "B,a,b,\xc3\xa9,");
}

TEST(UnknownOp, CopyIsIndependentAndMoveLeavesANullPayload) {
    UnknownOp a("mesh", nlohmann::json::parse(R"({"v": [1, 2]})"));
    UnknownOp b = a;
    b.payload()["v"].push_back(3);
    EXPECT_EQ(a.payload()["v"].size(), 2u);
    EXPECT_NE(a, b);

    UnknownOp c = std::move(b);
    EXPECT_EQ(c.payload()["v"].size(), 3u);
    EXPECT_TRUE(std::as_const(b).payload().is_null());  // NOLINT(bugprone-use-after-move)

    UnknownOp d;
    EXPECT_TRUE(std::as_const(d).payload().is_null());
    EXPECT_EQ(d, UnknownOp("", nullptr));
    d = c;
    EXPECT_EQ(d, c);
    d = d;  // self-assignment keeps the value
    EXPECT_EQ(d, c);
}

TEST(UnknownOp, EqualityTellsIntegersFromFloats) {
    using nlohmann::json;
    EXPECT_NE(UnknownOp("k", json(5)), UnknownOp("k", json(5.0)));
    EXPECT_NE(UnknownOp("k", json::parse("[5]")), UnknownOp("k", json::parse("[5.0]")));
    EXPECT_NE(UnknownOp("k", json::parse(R"({"a": 5})")), UnknownOp("k", json::parse(R"({"a": 5.0})")));
    EXPECT_NE(UnknownOp("k", json(0.0)), UnknownOp("k", json(-0.0)));
    EXPECT_NE(UnknownOp("k", json(-1)), UnknownOp("k", json(static_cast<std::uint64_t>(-1))));
    // Signed and unsigned storage of the same integer are the same value.
    EXPECT_EQ(UnknownOp("k", json(std::int64_t{5})), UnknownOp("k", json(std::uint64_t{5})));
    EXPECT_EQ(UnknownOp("k", json::parse(R"({"a": [1.5, {"b": null}]})")),
              UnknownOp("k", json::parse(R"({"a": [1.5, {"b": null}]})")));
    EXPECT_NE(UnknownOp("k", json::parse(R"({"a": 1})")), UnknownOp("k", json::parse(R"({"b": 1})")));
    EXPECT_NE(UnknownOp("k", json(1)), UnknownOp("j", json(1)));
}

}  // namespace

// Freeing a very deep tree must not recurse once per level.
TEST(GroupTree, DeepNestingIsFreedWithoutRecursion) {
    using namespace pelkrender_ir::op;
    constexpr int kDepth = 300000;
    {
        Group root;
        Group* cur = &root;
        for (int i = 0; i < kDepth; ++i) {
            cur->ops.emplace_back(Group{});
            cur = &std::get<Group>(cur->ops.back());
        }
    }
    {
        Group root;
        Group* cur = &root;
        for (int i = 0; i < kDepth; ++i) {
            SoftMask m;
            cur->soft_mask = std::move(m);
            cur = &cur->soft_mask->group;
            if (i % 2) {  // mix the two kinds of nesting
                cur->ops.emplace_back(Group{});
                cur = &std::get<Group>(cur->ops.back());
            }
        }
        Group replaced;
        root = std::move(replaced);  // move-assignment frees the old tree too
        EXPECT_TRUE(root.ops.empty());
    }
}
