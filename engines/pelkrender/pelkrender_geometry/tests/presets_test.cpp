#include "pelkrender_geometry/presets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry;
namespace ir = pelkrender_ir::path;

TEST(Presets, Lookup) {
    EXPECT_NE(presets::preset("rect"), nullptr);
    EXPECT_EQ(presets::preset("Rect"), nullptr);
    EXPECT_EQ(presets::preset(""), nullptr);
    const auto* up = presets::preset("upDownArrow");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->av_lst.size(), 2u);
    const auto* rect = presets::preset("rect");
    EXPECT_EQ(rect->path_lst.size(), 1u);
    EXPECT_EQ(rect->cxn_lst.size(), 4u);
}

TEST(Presets, NamesSortedAndUnique) {
    auto names = presets::preset_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "accentBorderCallout1");
    EXPECT_EQ(names.back(), "wedgeRoundRectCallout");
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(),
                                   [](const std::string& a, const std::string& b) { return !(a < b); }) ==
                names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "upDownArrow"), 1);
    for (const auto& n : names) EXPECT_NE(presets::preset(n), nullptr) << n;
}

TEST(Presets, EvaluateErrors) {
    for (double w : {100.0, -1.0}) {
        auto r = presets::evaluate_preset("noSuchShape", {}, w, 10);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "unknown preset geometry `noSuchShape`");
    }
    auto r = presets::evaluate_preset("rect", {}, -1, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), eval::GeometryError::invalid_shape_size(-1, 10));
}

TEST(Presets, RectAndEllipse) {
    auto rect = presets::evaluate_preset("rect", {}, 300, 200);
    ASSERT_TRUE(rect);
    const std::vector<path::PathCommand> want{ir::MoveTo{{0, 0}}, ir::LineTo{{300, 0}}, ir::LineTo{{300, 200}},
                                              ir::LineTo{{0, 200}}, ir::Close{}};
    EXPECT_EQ(rect->paths[0].commands, want);
    EXPECT_EQ(rect->text_rect, (eval::TextRect{0, 0, 300, 200}));
    auto again = presets::evaluate_preset("rect", {}, 300, 200);
    EXPECT_EQ(*rect, *again);

    auto ellipse = presets::evaluate_preset("ellipse", {}, 300, 200);
    ASSERT_TRUE(ellipse);
    for (const auto& c : ellipse->paths[0].commands) {
        if (const auto* cubic = std::get_if<ir::CubicTo>(&c)) {
            double dx = (cubic->to.x - 150) / 150;
            double dy = (cubic->to.y - 100) / 100;
            EXPECT_NEAR(dx * dx + dy * dy, 1.0, 1e-9);
        }
    }
}

TEST(Presets, RoundRectAdjustOverride) {
    std::vector<model::Guide> overrides{{"adj", *formula::Formula::from_str("val 50000")}};
    auto r = presets::evaluate_preset("roundRect", overrides, 400, 200);
    ASSERT_TRUE(r);
    // A corner radius of half the short side: the top edge starts at x = 100.
    const auto& first = std::get<ir::MoveTo>(r->paths[0].commands[0]);
    EXPECT_EQ(first.to, (path::Point{0, 100}));
    EXPECT_TRUE(r->ignored_adjustments.empty());
}

// Every preset evaluates to finite paths at several sizes and adjust values.
TEST(Presets, EveryPresetEvaluates) {
    const double sizes[][2] = {{914400, 914400}, {1828800, 457200}, {100, 3000}, {0, 0}, {1, 1e7}};
    const char* adjust[] = {nullptr, "val 0", "val 25000", "val 100000", "val -50000"};
    for (const auto& name : presets::preset_names()) {
        const auto* def = presets::preset(name);
        for (const char* a : adjust) {
            std::vector<model::Guide> overrides;
            if (a)
                for (const auto& av : def->av_lst) overrides.push_back({av.name, *formula::Formula::from_str(a)});
            for (const auto& s : sizes) {
                auto r = presets::evaluate_preset(name, overrides, s[0], s[1]);
                ASSERT_TRUE(r) << name << " " << s[0] << "x" << s[1] << ": " << r.error().to_string();
                EXPECT_EQ(r->paths.size(), def->path_lst.size());
                EXPECT_EQ(r->connection_sites.size(), def->cxn_lst.size());
                EXPECT_TRUE(r->ignored_adjustments.empty());
                if (s[0] == 914400 && !a) {
                    bool any = false;
                    for (const auto& p : r->paths) any = any || !p.commands.empty();
                    EXPECT_TRUE(any) << name;
                }
            }
        }
    }
}

std::string with_replaced(std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const char* kMini =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?><defs>"
    "<a><avLst xmlns=\"urn:x\"><gd name=\"adj\" fmla=\"val 5\"/></avLst>"
    "<ahLst><ahXY><pos x=\"1\" y=\"2\"/></ahXY></ahLst>"
    "<cxnLst><cxn ang=\"cd4\"><pos x=\"hc\" y=\"b\"/></cxn></cxnLst>"
    "<rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>"
    "<pathLst><path w=\"+10\" h=\"20\" fill=\"darkenLess\" stroke=\"false\" extrusionOk=\"0\">"
    "<moveTo><pt x=\"0\" y=\"0\"/></moveTo><cubicBezTo><pt x=\"1\" y=\"1\"/><pt x=\"2\" y=\"2\"/><pt x=\"3\" y=\"3\"/></cubicBezTo>"
    "<arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"cd4\"/><close/></path></pathLst></a>"
    "<!-- comment --><b/><a><avLst><gd name=\"adj\" fmla=\"val 5\"/></avLst>"
    "<cxnLst><cxn ang=\"cd4\"><pos x=\"hc\" y=\"b\"/></cxn></cxnLst>"
    "<rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>"
    "<pathLst><path w=\"10\" h=\"20\" fill=\"darkenLess\" stroke=\"0\" extrusionOk=\"false\">"
    "<moveTo><pt x=\"0\" y=\"0\"/></moveTo><cubicBezTo><pt x=\"1\" y=\"1\"/><pt x=\"2\" y=\"2\"/><pt x=\"3\" y=\"3\"/></cubicBezTo>"
    "<arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"cd4\"/><close/></path></pathLst></a></defs>";

TEST(PresetDefinitions, ReadsElements) {
    auto t = presets::parse_preset_definitions(kMini);
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(t->size(), 2u);
    const auto& a = t->at("a");
    ASSERT_EQ(a.path_lst.size(), 1u);
    const auto& p = a.path_lst[0];
    EXPECT_EQ(p.w, 10.0);
    EXPECT_EQ(p.h, 20.0);
    EXPECT_EQ(p.fill, path::PathFillMode::DarkenLess);
    EXPECT_FALSE(p.stroke);
    EXPECT_FALSE(p.extrusion_ok);
    EXPECT_EQ(p.commands.size(), 4u);
    EXPECT_TRUE(a.rect);
    EXPECT_EQ(a.cxn_lst.size(), 1u);
    EXPECT_EQ(t->at("b"), model::GeometryDef{});
}

TEST(PresetDefinitions, LoadingMessages) {
    const std::string mini = kMini;
    struct Case {
        std::string from, to, message;
    };
    const Case cases[] = {
        {"w=\"+10\"", "w=\"-1\"", "preset `a`: bad path extent `-1`"},
        {"w=\"+10\"", "w=\"1.5\"", "preset `a`: bad path extent `1.5`"},
        {"h=\"20\"", "h=\"99999999999999999999\"", "preset `a`: bad path extent `99999999999999999999`"},
        {"<pt x=\"3\" y=\"3\"/></cubicBezTo>", "</cubicBezTo>", "preset `a`: `cubicBezTo` needs 3 points, has 2"},
        {"<rect", "<foo/><rect", "preset `a`: unexpected element `foo`"},
        {"fill=\"darkenLess\"", "fill=\"dark\"", "preset `a`: bad fill `dark`"},
        {"stroke=\"false\"", "stroke=\"no\"", "preset `a`: bad boolean `no`"},
        {"fmla=\"val 5\"", "fmla=\"val\"", "preset `a`: guide `adj`: guide operator `val` takes 1 arguments, found 0"},
        {"fmla=\"val 5\"", "fmla=\"\"", "preset `a`: guide `adj`: empty guide formula"},
        {"<gd name=\"adj\" fmla", "<gd fmla", "preset `a`: `gd` lacks `name`"},
        {"<gd name=\"adj\"", "<gx name=\"adj\"", "preset `a`: expected `gd`, found `gx`"},
        {"<cxn ang", "<cx/><cxn ang", "preset `a`: expected `cxn`, found `cx`"},
        {"<cxn ang=\"cd4\">", "<cxn>", "preset `a`: `cxn` lacks `ang`"},
        {"<pos x=\"hc\" y=\"b\"/></cxn>", "<pos x=\"hc\" y=\"b\"/><pos x=\"1\" y=\"1\"/></cxn>",
         "preset `a`: `cxn` must contain exactly one `pos`"},
        {"<pos x=\"hc\" y=\"b\"/></cxn>", "<pt x=\"hc\" y=\"b\"/></cxn>", "preset `a`: `cxn` must contain exactly one `pos`"},
        {"<pos x=\"hc\" y=\"b\"/></cxn>", "<pos x=\"hc\"/></cxn>", "preset `a`: `pos` lacks `y`"},
        {"<pt x=\"1\" y=\"1\"/>", "<p x=\"1\" y=\"1\"/>", "preset `a`: expected a point, found `p`"},
        {"<rect l=\"l\" t=\"t\"", "<rect t=\"t\"", "preset `a`: `rect` lacks `l`"},
        {"<path w", "<paths/><path w", "preset `a`: expected `path`, found `paths`"},
        {"<close/>", "<closed/>", "preset `a`: unexpected path command `closed`"},
        {"swAng=\"cd4\"", "sw=\"cd4\"", "preset `a`: `arcTo` lacks `swAng`"},
        {"<b/>", "<b><avLst><gd name=\"x\" fmla=\"bad 1\"/></avLst></b>",
         "preset `b`: guide `x`: unknown guide operator `bad`"},
        {"<b/><a><avLst><gd name=\"adj\" fmla=\"val 5\"/>", "<b/><a><avLst><gd name=\"adj\" fmla=\"val 6\"/>",
         "preset `a` is defined twice, differently"},
    };
    for (const auto& c : cases) {
        auto t = presets::parse_preset_definitions(with_replaced(mini, c.from, c.to));
        ASSERT_FALSE(t) << c.message;
        EXPECT_EQ(t.error(), c.message);
    }
    auto empty = presets::parse_preset_definitions("<defs><!-- none --></defs>");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "no preset definitions");
    auto doctype = presets::parse_preset_definitions("<!DOCTYPE d [<!ENTITY e \"x\">]><d><a/></d>");
    EXPECT_FALSE(doctype);
    EXPECT_FALSE(presets::parse_preset_definitions("<d><a></d>"));
    EXPECT_FALSE(presets::parse_preset_definitions("<d><a/>"));
}

TEST(PresetDefinitionsDeathTest, BrokenBuiltinTextStops) {
    const std::string broken = with_replaced(kMini, "<rect", "<foo/><rect");
    EXPECT_DEATH(presets::load_builtin_or_stop(broken),
                 "embedded presetShapeDefinitions.xml is invalid: preset `a`: unexpected element `foo`");
}

}  // namespace
