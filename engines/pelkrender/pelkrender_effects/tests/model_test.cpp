#include "pelkrender_effects/model.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "element_tree.hpp"
#include "pelkrender_effects/compose.hpp"

namespace {

namespace model = pelkrender_effects::model;
namespace compose = pelkrender_effects::compose;
using effects_test::Node;

TEST(EffectModel, AttributeReaders) {
    struct Case {
        const char* text;
        std::optional<double> number;
        double non_negative;
        std::optional<double> fraction;
    };
    const std::vector<Case> cases = {
        {"50%", std::nullopt, 0.0, 0.5},
        {"50000", 50000.0, 50000.0, 0.5},
        {"-100000", -100000.0, 0.0, -1.0},
        {"abc", std::nullopt, 0.0, std::nullopt},
        {"", std::nullopt, 0.0, std::nullopt},
        {"%", std::nullopt, 0.0, std::nullopt},
        {"2.5e3", 2500.0, 2500.0, 0.025},
        {"nan", std::nullopt, 0.0, std::nullopt},
        {"1e999", std::nullopt, 0.0, std::nullopt},
        {"-5", -5.0, 0.0, -0.00005},
    };
    for (const auto& c : cases) {
        const Node e("x", {{"v", c.text}});
        EXPECT_EQ(model::read_number(e, "v"), c.number) << c.text;
        EXPECT_EQ(model::read_non_negative(e, "v"), c.non_negative) << c.text;
        EXPECT_EQ(model::read_fraction(e, "v"), c.fraction) << c.text;
    }
    const Node missing("x");
    EXPECT_EQ(model::read_number(missing, "v"), std::nullopt);
    EXPECT_EQ(model::read_non_negative(missing, "v"), 0.0);
    // The first attribute of the name counts.
    EXPECT_EQ(model::read_number(Node("x", {{"v", "1"}, {"v", "2"}}), "v"), 1.0);
}

TEST(EffectModel, AlignmentsAndBooleans) {
    const std::vector<std::tuple<const char*, double, double>> aligns = {
        {"tl", 0, 0}, {"t", 0.5, 0}, {"tr", 1, 0},   {"l", 0, 0.5}, {"ctr", 0.5, 0.5},
        {"r", 1, 0.5}, {"bl", 0, 1}, {"b", 0.5, 1}, {"br", 1, 1},
    };
    for (const auto& [text, fx, fy] : aligns) {
        const auto a = model::ShadowAlign::parse(text);
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->fx(), fx) << text;
        EXPECT_EQ(a->fy(), fy) << text;
    }
    for (const char* bad : {"C", "center", "TL", "", "ctr "}) EXPECT_FALSE(model::ShadowAlign::parse(bad)) << bad;
    const model::ShadowAlign b{model::ShadowAlign::Value::B};
    EXPECT_EQ(model::OuterShadow::parse(Node("outerShdw", {{"algn", "C"}})).algn, b);
    EXPECT_EQ(model::OuterShadow::parse(Node("outerShdw", {{"algn", "center"}})).algn, b);

    const std::vector<std::pair<const char*, bool>> bools = {
        {"1", true}, {"on", true}, {"true", true}, {"0", false}, {"off", false},
        {"false", false}, {"yes", true}, {"FALSE", true}, {"", true},
    };
    for (const auto& [text, want] : bools)
        EXPECT_EQ(model::read_rot_with_shape(Node("x", {{"rotWithShape", text}})), want) << text;
    EXPECT_TRUE(model::read_rot_with_shape(Node("x")));
}

TEST(EffectModel, OuterShadowAndReflectionParse) {
    EXPECT_EQ(model::OuterShadow::parse(Node("outerShdw")), model::OuterShadow{});
    EXPECT_EQ(model::Reflection::parse(Node("reflection")), model::Reflection{});

    const auto s = model::OuterShadow::parse(Node("outerShdw", {{"blurRad", "-5"}, {"dist", "38100"}, {"dir", "5400000"},
                                                               {"sx", "50%"}, {"sy", "-100000"}, {"kx", "600000"},
                                                               {"ky", "abc"}, {"algn", "tl"}, {"rotWithShape", "0"}}));
    EXPECT_EQ(s.blur_rad, 0.0);
    EXPECT_EQ(s.dist, 38100.0);
    EXPECT_EQ(s.dir, 90.0);
    EXPECT_EQ(s.sx, 0.5);
    EXPECT_EQ(s.sy, -1.0);
    EXPECT_EQ(s.kx, 10.0);
    EXPECT_EQ(s.ky, 0.0);
    EXPECT_EQ(s.algn.value, model::ShadowAlign::Value::Tl);
    EXPECT_FALSE(s.rot_with_shape);

    // Opacities and positions are kept as given, out of range or not.
    const auto r = model::Reflection::parse(Node("reflection", {{"blurRad", "6350"}, {"stA", "52000"}, {"endA", "300"},
                                                                {"stPos", "120%"}, {"endPos", "-35000"}, {"dist", "-1"},
                                                                {"dir", "5400000"}, {"fadeDir", "0"}, {"sy", "-100000"},
                                                                {"algn", "bl"}, {"rotWithShape", "off"}}));
    EXPECT_EQ(r.blur_rad, 6350.0);
    EXPECT_EQ(r.st_a, 0.52);
    EXPECT_EQ(r.end_a, 0.003);
    EXPECT_EQ(r.st_pos, 1.2);
    EXPECT_EQ(r.end_pos, -0.35);
    EXPECT_EQ(r.dist, 0.0);
    EXPECT_EQ(r.dir, 90.0);
    EXPECT_EQ(r.fade_dir, 0.0);
    EXPECT_EQ(r.sx, 1.0);
    EXPECT_EQ(r.sy, -1.0);
    EXPECT_EQ(r.algn.value, model::ShadowAlign::Value::Bl);
    EXPECT_FALSE(r.rot_with_shape);
}

Node srgb(std::string val, std::vector<Node> children = {}) {
    return Node("srgbClr", {{"val", std::move(val)}}, std::move(children));
}
Node alpha(std::string val) { return Node("alpha", {{"val", std::move(val)}}); }

TEST(EffectModel, SrgbChildColour) {
    struct Case {
        const char* name;
        Node element;
        std::optional<model::Colour> want;
    };
    const std::vector<Case> cases = {
        {"opaque", Node("glow", {}, {srgb("FF0000")}), 0xFF0000FFu},
        {"lower case", Node("glow", {}, {srgb("0a0B0c")}), 0xFF0C0B0Au},
        {"alpha 50000 rounds up", Node("glow", {}, {srgb("FF0000", {alpha("50000")})}), 0x800000FFu},
        {"alpha above 100%", Node("glow", {}, {srgb("FF0000", {alpha("150000")})}), 0xFF0000FFu},
        {"negative alpha", Node("glow", {}, {srgb("FF0000", {alpha("-1")})}), 0x000000FFu},
        {"unparsable alpha", Node("glow", {}, {srgb("FF0000", {alpha("x")})}), 0xFF0000FFu},
        {"first alpha counts", Node("glow", {}, {srgb("000000", {Node("lumMod", {{"val", "1"}}), alpha("0"), alpha("100000")})}),
         0x00000000u},
        {"three digits", Node("glow", {}, {srgb("F00")}), std::nullopt},
        {"not hex", Node("glow", {}, {srgb("GG0000")}), std::nullopt},
        {"no val", Node("glow", {}, {Node("srgbClr")}), std::nullopt},
        {"scheme colour", Node("outerShdw", {}, {Node("schemeClr", {{"val", "accent1"}})}), std::nullopt},
        {"first srgbClr counts", Node("glow", {}, {Node("prstClr"), srgb("X"), srgb("00FF00")}), std::nullopt},
        {"no children", Node("glow"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(model::srgb_child_colour(c.element), c.want) << c.name;
}

TEST(ShapeEffects, ReadsAnEffectList) {
    EXPECT_TRUE(compose::ShapeEffects::from_effect_list(Node("effectLst"), model::srgb_child_colour).empty());

    const Node list("effectLst", {},
                    {
                        Node("blur", {{"rad", "100"}}),
                        Node("outerShdw", {{"dist", "12700"}}, {srgb("112233")}),
                        Node("glow", {}, {}),
                        Node("innerShdw", {{"blurRad", "25400"}, {"dist", "-3"}, {"dir", "2700000"}}, {srgb("445566")}),
                        Node("softEdge", {{"rad", "63500"}}),
                        Node("reflection", {{"stA", "40%"}}),
                        Node("outerShdw", {{"dist", "25400"}}, {Node("schemeClr", {{"val", "tx1"}})}),
                        Node("innerShdw", {{"blurRad", "1"}}),
                        Node("softEdge", {{"rad", "1"}}),
                        Node("reflection", {{"stA", "1%"}}),
                        Node("glow", {{"rad", "127000"}}, {srgb("0000FF", {alpha("60000")})}),
                        Node("prstShdw"),
                    });
    int asked = 0;
    const auto fx = compose::ShapeEffects::from_effect_list(list, [&](const model::Element& e) {
        ++asked;
        return model::srgb_child_colour(e);
    });
    // Two shadows, two glows and the first inner shadow.
    EXPECT_EQ(asked, 5);
    ASSERT_EQ(fx.shadows.size(), 2u);
    EXPECT_EQ(fx.shadows[0].shadow.dist, 12700.0);
    EXPECT_EQ(fx.shadows[0].colour, 0xFF332211u);
    EXPECT_EQ(fx.shadows[1].shadow.dist, 25400.0);
    EXPECT_EQ(fx.shadows[1].colour, model::kOpaqueBlack);
    ASSERT_EQ(fx.glows.size(), 2u);
    EXPECT_EQ(fx.glows[0], (pelkrender_effects::style::GlowStyle{0.0, model::kOpaqueBlack}));
    EXPECT_EQ(fx.glows[1], (pelkrender_effects::style::GlowStyle{10.0, 0x99FF0000u}));
    ASSERT_TRUE(fx.inner_shadow);
    EXPECT_EQ(*fx.inner_shadow, (compose::InnerShadow{2.0, 0.0, 45.0, 0xFF665544u}));
    EXPECT_EQ(fx.soft_edge, 5.0);
    ASSERT_TRUE(fx.reflection);
    EXPECT_EQ(fx.reflection->st_a, 0.4);

    // A soft edge of radius 0 is still present.
    const auto zero = compose::ShapeEffects::from_effect_list(Node("effectLst", {}, {Node("softEdge")}), {});
    EXPECT_EQ(zero.soft_edge, 0.0);
    EXPECT_FALSE(zero.empty());
}

}  // namespace
