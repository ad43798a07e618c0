#include "pelkrender_geometry/eval.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry;
using eval::GeometryError;
using formula::Formula;
using formula::Operand;
namespace ir = pelkrender_ir::path;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

model::Guide gd(std::string name, std::string_view fmla) { return {std::move(name), *Formula::from_str(fmla)}; }
Operand op(std::string_view t) { return Operand::parse(t); }
model::PointDef pt(std::string_view x, std::string_view y) { return {op(x), op(y)}; }

std::string error_text(const model::GeometryDef& def, std::vector<model::Guide> overrides = {}, double w = 100,
                       double h = 50) {
    auto r = eval::evaluate(def, overrides, w, h, 5400000);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(Evaluate, SizesRefused) {
    struct Case {
        double w, h;
        std::string text;
    };
    const Case cases[] = {
        {-1, 5, "invalid shape size -1 x 5"},
        {5, kNaN, "invalid shape size 5 x NaN"},
        {kInf, 5, "invalid shape size inf x 5"},
        {2.5, -kInf, "invalid shape size 2.5 x -inf"},
        {1e21, -0.001, "invalid shape size 1000000000000000000000 x -0.001"},
    };
    for (const auto& c : cases) {
        auto r = eval::evaluate({}, {}, c.w, c.h, 5400000);
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<GeometryError::InvalidShapeSize>(r.error().kind)) << c.text;
        EXPECT_EQ(r.error().to_string(), c.text);
    }
    EXPECT_TRUE(eval::evaluate({}, {}, -0.0, -0.0, 5400000));
}

TEST(Evaluate, ZeroSizeScalesPathsToZero) {
    model::GeometryDef def;
    def.path_lst.push_back({21600, 21600, {model::MoveTo{pt("21600", "10800")}, model::LnTo{pt("0", "5")}}});
    auto r = eval::evaluate(def, {}, 0, 0, 5400000);
    ASSERT_TRUE(r);
    const std::vector<path::PathCommand> want{ir::MoveTo{{0, 0}}, ir::LineTo{{0, 0}}};
    EXPECT_EQ(r->paths[0].commands, want);
    EXPECT_EQ(r->text_rect, (eval::TextRect{0, 0, 0, 0}));
}

TEST(Evaluate, OverridesAndIgnoredAdjustments) {
    model::GeometryDef def;
    def.av_lst = {gd("adj", "val 10"), gd("adj2", "*/ adj 2 1")};
    def.gd_lst = {gd("x", "+- adj adj2 0")};
    def.path_lst.push_back({{}, {}, {model::MoveTo{pt("x", "adj2")}}});
    std::vector<model::Guide> overrides{gd("zz", "val 1"), gd("adj", "val 3"), gd("other", "val 2"),
                                        gd("adj", "val 7"), gd("zz", "val 5")};
    auto r = eval::evaluate(def, overrides, 100, 50, 5400000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->paths[0].commands[0], path::PathCommand(ir::MoveTo{{21, 14}}));
    EXPECT_EQ(r->ignored_adjustments, (std::vector<std::string>{"zz", "other"}));
}

TEST(Evaluate, GuideNamedWShadowsWidth) {
    model::GeometryDef def;
    def.gd_lst = {gd("w", "val 7"), gd("x", "*/ w 2 1")};
    def.path_lst.push_back({{}, {}, {model::MoveTo{pt("x", "w")}}});
    auto r = eval::evaluate(def, {}, 100, 50, 5400000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->paths[0].commands[0], path::PathCommand(ir::MoveTo{{14, 7}}));
}

TEST(Evaluate, ErrorsWithContexts) {
    struct Case {
        const char* what;
        model::GeometryDef def;
        std::string text;
    };
    model::PathDef bad_third{{}, {}, {model::MoveTo{pt("0", "0")}, model::LnTo{pt("1", "1")}, model::LnTo{pt("q", "1")}}};
    model::PathDef inf_radius{{}, {}, {model::MoveTo{pt("0", "0")}, model::ArcTo{op("big"), op("5"), op("0"), op("cd4")}}};
    model::PathDef inf_point{{}, {}, {model::MoveTo{pt("0", "0")}, model::LnTo{pt("big", "1")}}};
    model::PathDef nan_then_unknown{{}, {}, {model::LnTo{pt("big", "1")}, model::LnTo{pt("q", "1")}}};
    model::PathDef fine{{}, {}, {model::MoveTo{pt("0", "0")}}};
    model::Guide inf_guide{"big", Formula::make(formula::Operator::Val, std::vector{Operand{Operand::Number{kInf}}})};
    const Case cases[] = {
        {"adjust", {{gd("a", "val q")}, {}, {}, {}, {}}, "unknown guide name `q` in adjust value `a`"},
        {"adjust sees no guides", {{gd("a", "val g")}, {gd("g", "val 1")}, {}, {}, {}},
         "unknown guide name `g` in adjust value `a`"},
        {"forward guide", {{}, {gd("g1", "+- g2 0 0"), gd("g2", "val 1")}, {}, {}, {}},
         "unknown guide name `g2` in guide `g1`"},
        {"third command", {{}, {}, {}, {}, {bad_third}}, "unknown guide name `q` in path 0 command 2"},
        {"second path", {{}, {}, {}, {}, {fine, bad_third}}, "unknown guide name `q` in path 1 command 2"},
        {"infinite radius", {{}, {inf_guide}, {}, {}, {inf_radius}}, "non-finite coordinate in path 0 command 1"},
        {"infinite point", {{}, {inf_guide}, {}, {}, {inf_point}}, "non-finite coordinate in path 0"},
        {"commands before coordinates", {{}, {inf_guide}, {}, {}, {nan_then_unknown}},
         "unknown guide name `q` in path 0 command 1"},
        {"site", {{}, {}, {{op("0"), op("s"), op("0")}}, {}, {}}, "unknown guide name `s` in connection site 0"},
        {"site angle", {{}, {inf_guide}, {{op("big"), op("0"), op("0")}}, {}, {}},
         "non-finite coordinate in connection site 0"},
        {"rect", {{}, {}, {}, model::RectDef{op("l"), op("t"), op("r"), op("q")}, {}},
         "unknown guide name `q` in text rectangle"},
        {"rect inf", {{}, {inf_guide}, {}, model::RectDef{op("l"), op("big"), op("r"), op("b")}, {}},
         "non-finite coordinate in text rectangle"},
        {"paths before sites", {{}, {}, {{op("0"), op("s"), op("0")}}, {}, {bad_third}},
         "unknown guide name `q` in path 0 command 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.def), c.text) << c.what;
    auto r = eval::evaluate(cases[2].def, {}, 1, 1, 5400000);
    EXPECT_EQ(r.error(), GeometryError::unknown_guide("g2", "guide `g1`"));
}

TEST(Evaluate, PathsSitesAndRect) {
    model::GeometryDef def;
    def.cxn_lst = {{op("cd4"), op("hc"), op("b")}};
    def.rect = model::RectDef{op("l"), op("t"), op("wd2"), op("hd2")};
    model::PathDef p{200, 0, {model::LnTo{pt("100", "10")}, model::Close{}, model::Close{}, model::LnTo{pt("200", "3")}}};
    p.fill = model::PathFillMode::Darken;
    p.stroke = false;
    def.path_lst = {p, model::PathDef{}};
    auto r = eval::evaluate(def, {}, 100, 50, 5400000);
    ASSERT_TRUE(r);
    const std::vector<path::PathCommand> want{ir::MoveTo{{0, 0}}, ir::LineTo{{50, 10}}, ir::Close{},
                                              ir::MoveTo{{0, 0}}, ir::LineTo{{100, 3}}};
    ASSERT_EQ(r->paths.size(), 2u);
    EXPECT_EQ(r->paths[0].commands, want);
    EXPECT_EQ(r->paths[0].fill, model::PathFillMode::Darken);
    EXPECT_FALSE(r->paths[0].stroke);
    EXPECT_TRUE(r->paths[1].commands.empty());
    EXPECT_EQ(r->connection_sites, (std::vector<eval::ConnectionSite>{{50, 50, 90}}));
    EXPECT_EQ(r->text_rect, (eval::TextRect{0, 0, 50, 25}));
    def.rect.reset();
    EXPECT_EQ(eval::evaluate(def, {}, 100, 50, 5400000)->text_rect, (eval::TextRect{0, 0, 100, 50}));
}

TEST(Evaluate, ArcUsesScaledRadiiAndStartsAtCurrentPoint) {
    model::GeometryDef def;
    def.path_lst.push_back(
        {10, 10, {model::MoveTo{pt("10", "5")}, model::ArcTo{op("5"), op("5"), op("0"), op("cd2")}}});
    auto r = eval::evaluate(def, {}, 100, 20, 5400000);
    ASSERT_TRUE(r);
    const auto& cmds = r->paths[0].commands;
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], path::PathCommand(ir::MoveTo{{100, 10}}));
    EXPECT_EQ(std::get<ir::CubicTo>(cmds[1]).to, (path::Point{50, 20}));
    EXPECT_EQ(std::get<ir::CubicTo>(cmds[2]).to, (path::Point{0, 10}));
}

}  // namespace
