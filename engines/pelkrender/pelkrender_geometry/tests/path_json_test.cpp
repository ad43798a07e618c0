#include "pelkrender_geometry/path_json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry::path_json;
using pelkrender_geometry::path::PathFillMode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Subpath sub(std::vector<Segment> segs, bool closed = true) { return Subpath{closed, std::move(segs)}; }

std::string validate_text(const Path& p) {
    auto r = p.validate();
    return r ? std::string("ok") : r.error().to_string();
}

TEST(PathValidate, Table) {
    const std::string ext = "path extents must be nonnegative finite coordinates";
    const std::string move = "each contour must begin with a move";
    const std::string bad = "invalid path command or coordinate";
    struct Case {
        const char* name;
        Path path;
        std::string want;
    };
    const Case cases[] = {
        {"minus zero width", {-0.0, 0, {}}, "ok"},
        {"width 2^63", {9223372036854775808.0, 0, {}}, ext},
        {"width just below 2^63", {9223372036854774784.0, 0, {}}, "ok"},
        {"negative height", {0, -1, {}}, ext},
        {"NaN height", {0, kNaN, {}}, ext},
        {"empty contour", {0, 0, {sub({})}}, move},
        {"starts with line", {0, 0, {sub({L{{1, 1}}})}}, move},
        {"second move", {0, 0, {sub({M{{0, 0}}, L{{1, 1}}, M{{2, 2}}})}}, bad},
        {"infinite point", {0, 0, {sub({M{{0, 0}}, L{{kInf, 1}}})}}, bad},
        {"control point -2^63", {0, 0, {sub({M{{0, 0}}, Q{{-9223372036854775808.0, 0}, {1, 1}}})}}, bad},
        {"NaN cubic end", {0, 0, {sub({M{{0, 0}}, C{{0, 0}, {1, 1}, {kNaN, 0}}})}}, bad},
        {"arc negative radius", {0, 0, {sub({M{{0, 0}}, A{1, -1, 0, 90}})}}, bad},
        {"arc start overflows", {0, 0, {sub({M{{0, 0}}, A{1, 1, 1e300, 90}})}}, bad},
        {"arc sweep NaN", {0, 0, {sub({M{{0, 0}}, A{1, 1, 0, kNaN}})}}, bad},
        {"arc zero radii", {0, 0, {sub({M{{0, 0}}, A{0, 0, 0, 90}})}}, "ok"},
        {"extent error first", {kNaN, 0, {sub({L{{0, 0}}})}}, ext},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_text(c.path), c.want) << c.name;
}

TEST(PathJson, WritesDefaultsOmittedAndReadsThemBack) {
    Path p{100, 50.5,
           {Subpath{true, {M{{0, 0}}, L{{1.5, -2}}, C{{1, 2}, {3, 4}, {5, 6}}, Q{{7, 8}, {9, 10}}, A{1, 2, 30, -45}}},
            Subpath{false, {M{{1, 1}}}, PathFillMode::DarkenLess, false}}};
    std::string text = to_json(p);
    EXPECT_EQ(text,
              R"({"w":100.0,"h":50.5,"subpaths":[{"closed":true,"segments":[{"t":"M","p":[0.0,0.0]},)"
              R"({"t":"L","p":[1.5,-2.0]},{"t":"C","c1":[1.0,2.0],"c2":[3.0,4.0],"p":[5.0,6.0]},)"
              R"({"t":"Q","c":[7.0,8.0],"p":[9.0,10.0]},{"t":"A","wr":1.0,"hr":2.0,"st_deg":30.0,"sw_deg":-45.0}]},)"
              R"({"closed":false,"segments":[{"t":"M","p":[1.0,1.0]}],"fill":"darkenLess","stroke":false}]})");
    auto back = from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
}

TEST(PathJson, ReadsForms) {
    auto a = from_json(R"({"subpaths":[{"segments":[{"t":"M","p":[1,2]}],"closed":false}],"h":3,"w":4})");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, (Path{4, 3, {Subpath{false, {M{{1, 2}}}, PathFillMode::Norm, true}}}));
    auto b = from_json(R"([4, 3, [[false, [{"t":"M","p":[1,2]}], "norm", true]]])");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, *a);
    auto c = from_json(R"({"w":0,"h":0,"subpaths":[[true,[],"lighten",false]]})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->subpaths[0].fill, PathFillMode::Lighten);
    EXPECT_FALSE(c->subpaths[0].stroke);
    auto d = from_json(R"({"w":0,"h":0,"subpaths":[[true,[]],[false,[],"darken"]]})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(*d, (Path{0, 0, {Subpath{true, {}}, Subpath{false, {}, PathFillMode::Darken, true}}}));
}

TEST(PathJson, SegmentTagAnywhereAndOtherMembersPassedOver) {
    auto r = from_json(R"({"w":0,"h":0,"subpaths":[{"closed":false,"segments":[)"
                       R"({"p":[1,2],"t":"M"},{"c":[3,4],"note":{"t":"X"},"t":"Q","p":[5,6]}]}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->subpaths.at(0).segments, (std::vector<Segment>{M{{1, 2}}, Q{{3, 4}, {5, 6}}}));
}

TEST(PathJson, Refusals) {
    struct Case {
        const char* text;
        std::string want;
    };
    const Case cases[] = {
        {R"({"w":0,"h":0})", "missing field `subpaths`"},
        {R"({"w":0,"h":0,"subpaths":[],"x":1})", "unknown field `x`, expected one of `w`, `h`, `subpaths`"},
        {R"({"w":0,"w":1,"h":0,"subpaths":[]})", "duplicate field `w`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true}]})", "missing field `segments`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[],"pen":1}]})",
         "unknown field `pen`, expected one of `closed`, `segments`, `fill`, `stroke`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[],"stroke":true,"stroke":false}]})",
         "duplicate field `stroke`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[{"t":"M"}]}]})", "missing field `p`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[{"p":[0,0]}]}]})", "missing field `t`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[{"t":"Z"}]}]})",
         "unknown variant `Z`, expected one of `M`, `L`, `C`, `Q`, `A`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[{"t":"A","wr":1,"hr":1,"st_deg":0}]}]})",
         "missing field `sw_deg`"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[],"fill":"Norm"}]})",
         "unknown variant `Norm`, expected one of `none`, `norm`, `lighten`, `lightenLess`, `darken`, `darkenLess`"},
        {R"({"w":"1","h":0,"subpaths":[]})", "invalid type: string, expected f64"},
        {R"([0, 0])", "invalid length 2, expected struct Path with 3 elements"},
        {R"({"w":0,"h":0,"subpaths":[{"closed":true,"segments":[{"t":"L","p":[1]}]}]})",
         "invalid length 1, expected a point [x, y]"},
        {R"({"w":0,)", "invalid JSON text"},
        {R"({"w":0,"h":0,"subpaths":[[true]]})", "invalid length 1, expected struct Subpath with 4 elements"},
        {R"({"w":0,"h":0,"subpaths":[[true,[],"norm",true,1]]})",
         "invalid length 5, expected struct Subpath with 4 elements"},
        {R"([0, 0, [], {}])", "invalid length 4, expected struct Path with 3 elements"},
        {R"({"w":0,"h":0,"subpaths":[[true,[{"t":"L","p":[1,2,3]}]]]})", "invalid length 3, expected a point [x, y]"},
        {R"({"w":0,"h":0,"subpaths":[[true,[{"t":"L","p":[1,2],"p":[1,2]}]]]})", "duplicate field `p`"},
        {R"({"w":0,"h":0,"subpaths":[[true,[{"t":"L","t":"M","p":[1,2]}]]]})", "duplicate field `t`"},
        {R"({"w":0,"h":0,"subpaths":[[true,[{"t":7}]]]})", "invalid type: integer, expected variant identifier"},
        {R"({"w":0,"h":0,"subpaths":[[true,[[]]]]})", "invalid type: sequence, expected internally tagged enum Segment"},
        {R"({"w":0,"h":0,"subpaths":[[1,[]]]})", "invalid type: integer, expected a boolean"},
        {R"({"w":0,"h":0,"subpaths":[]} {})", "trailing characters"},
        {R"({"w":"1","h":0,"subpaths":[})", "invalid JSON text"},
    };
    for (const auto& c : cases) {
        auto r = from_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.want) << c.text;
    }
}

TEST(PathBounds, Table) {
    struct Case {
        const char* name;
        Path path;
        std::optional<Bounds> want;
    };
    const Case cases[] = {
        {"no point", {0, 0, {}}, std::nullopt},
        {"quadratic peak", {0, 0, {sub({M{{0, 0}}, Q{{50, 100}, {100, 0}}})}}, Bounds{{0, 0}, {100, 50}}},
        {"zero-sweep arc", {0, 0, {sub({M{{3, 4}}, A{10, 10, 0, 0}})}}, Bounds{{3, 4}, {0, 0}}},
        {"cubic symmetric bump", {0, 0, {sub({M{{0, 0}}, C{{0, 100}, {100, 100}, {100, 0}}})}}, Bounds{{0, 0}, {100, 75}}},
        {"cubic straight (A = 0)", {0, 0, {sub({M{{0, 0}}, C{{10, 0}, {20, 0}, {30, 0}}})}}, Bounds{{0, 0}, {30, 0}}},
        {"two contours", {0, 0, {sub({M{{-5, 2}}, L{{1, 1}}}), sub({M{{7, -3}}})}}, Bounds{{-5, -3}, {12, 5}}},
        // A half turn from (100, 50) around (0, 50): through (0, 150) to (-100, 50).
        {"half circle arc", {0, 0, {sub({M{{100, 50}}, A{100, 100, 0, 180}})}}, Bounds{{-100, 50}, {200, 100}}},
    };
    for (const auto& c : cases) {
        auto b = c.path.bounds();
        ASSERT_EQ(b.has_value(), c.want.has_value()) << c.name;
        if (!b) continue;
        EXPECT_NEAR(b->min.x, c.want->min.x, 1e-9) << c.name;
        EXPECT_NEAR(b->min.y, c.want->min.y, 1e-9) << c.name;
        EXPECT_NEAR(b->size.x, c.want->size.x, 1e-9) << c.name;
        EXPECT_NEAR(b->size.y, c.want->size.y, 1e-9) << c.name;
    }
}

TEST(ReplaceArcs, QuarterArcsAndDisappearingArcs) {
    auto r = replace_arcs(sub({M{{100, 50}}, A{100, 100, 0, 90}, A{5, 5, 10, 0}, A{0, 0, 0, 90}, L{{1, 1}}}));
    // 90 degrees in pieces of 22.5: four curves, then the line.
    ASSERT_EQ(r.segments.size(), 6u);
    EXPECT_EQ(std::get<C>(r.segments[4]).p, (Point{0, 150}));
    EXPECT_TRUE(std::holds_alternative<L>(r.segments[5]));
    // -450 degrees start reduces to 270; sweep 720 is clamped to one turn.
    auto full = replace_arcs(sub({M{{0, 0}}, A{10, 10, -450, 720}}));
    EXPECT_EQ(full.segments.size(), 17u);
    const auto& last = std::get<C>(full.segments.back()).p;
    EXPECT_NEAR(last.x, 0, 1e-9);
    EXPECT_NEAR(last.y, 0, 1e-9);
}

TEST(ApplyXfrm, ExactQuarterTurnsAndScale) {
    Path p{10, 20, {Subpath{true, {M{{0, 0}}, L{{10, 0}}, Q{{10, 20}, {0, 20}}}, PathFillMode::Lighten, false}}};
    // Frame at (100, 200), size 40 x 20: centre (120, 210).
    Path r = apply_xfrm(p, false, false, {100, 200}, {40, 20}, 90);
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(r.h, 0);
    ASSERT_EQ(r.subpaths.size(), 1u);
    EXPECT_EQ(r.subpaths[0].fill, PathFillMode::Lighten);
    EXPECT_FALSE(r.subpaths[0].stroke);
    EXPECT_TRUE(r.subpaths[0].closed);
    // (0,0) -> (-20,-10) -> rotated (10,-20) -> (130, 190).
    EXPECT_EQ(std::get<M>(r.subpaths[0].segments[0]).p, (Point{130, 190}));
    EXPECT_EQ(std::get<L>(r.subpaths[0].segments[1]).p, (Point{130, 230}));
    EXPECT_EQ(std::get<Q>(r.subpaths[0].segments[2]).c, (Point{110, 230}));
    EXPECT_EQ(apply_xfrm(p, false, false, {100, 200}, {40, 20}, -90),
              apply_xfrm(p, false, false, {100, 200}, {40, 20}, 270));
    EXPECT_EQ(apply_xfrm(p, false, false, {100, 200}, {40, 20}, 450), r);
    // Flips mirror around the centre.
    Path f = apply_xfrm(p, true, true, {100, 200}, {40, 20}, 0);
    EXPECT_EQ(std::get<M>(f.subpaths[0].segments[0]).p, (Point{140, 220}));
    // Unscaled axes keep their units.
    Path u{0, 0, {sub({M{{3, 4}}})}};
    EXPECT_EQ(std::get<M>(apply_xfrm(u, false, false, {10, 10}, {100, 100}, 0).subpaths[0].segments[0]).p,
              (Point{13, 14}));
}

TEST(ApplyXfrm, ArcsBecomeMappedCurves) {
    Path p{0, 0, {sub({M{{100, 50}}, A{100, 100, 0, 90}})}};
    Path r = apply_xfrm(p, false, false, {0, 0}, {0, 0}, 0);
    ASSERT_EQ(r.subpaths[0].segments.size(), 5u);
    EXPECT_EQ(std::get<C>(r.subpaths[0].segments[4]).p, (Point{0, 150}));
}

TEST(ToLocal, FrameFromBoundsOrGiven) {
    Path p{0, 0, {sub({M{{10.2, -3.5}}, L{{20.7, 4}}, A{1, 1, 0, 0}})}};
    auto [moved, frame] = to_local(p, std::nullopt);
    EXPECT_EQ(frame, (Frame{{10, -4}, {11, 8}}));
    EXPECT_DOUBLE_EQ(std::get<M>(moved.subpaths[0].segments[0]).p.x, 10.2 - 10);
    EXPECT_EQ(std::get<A>(moved.subpaths[0].segments[2]), (A{1, 1, 0, 0}));
    auto [m2, f2] = to_local(p, Frame{{1, 2}, {3, 4}});
    EXPECT_EQ(f2, (Frame{{1, 2}, {3, 4}}));
    EXPECT_EQ(std::get<L>(m2.subpaths[0].segments[1]).p, (Point{19.7, 2}));
    auto [m3, f3] = to_local(Path{5, 6, {}}, std::nullopt);
    EXPECT_EQ(f3, (Frame{}));
    EXPECT_EQ(m3.w, 5);
}

TEST(PresetToPath, RectAndErrors) {
    auto r = preset_to_path("rect", {}, 100.5, 49.5);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->w, 101);
    EXPECT_EQ(r->h, 50);
    ASSERT_EQ(r->subpaths.size(), 1u);
    EXPECT_TRUE(r->subpaths[0].closed);
    EXPECT_EQ(r->subpaths[0].segments,
              (std::vector<Segment>{M{{0, 0}}, L{{101, 0}}, L{{101, 50}}, L{{0, 50}}}));

    auto unknown = preset_to_path("noSuchShape", {}, 10, 10);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), PathError::geometry(pelkrender_geometry::eval::GeometryError::unknown_preset("noSuchShape")));
    EXPECT_NE(unknown.error().to_string().find("noSuchShape"), std::string::npos);

    // NaN is refused before evaluation: an invalid size would otherwise win.
    std::pair<std::string, double> adj[] = {{"adj", kNaN}};
    auto nan = preset_to_path("roundRect", adj, -1, 10);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().to_string(), "adjust values must be finite");
    auto size = preset_to_path("roundRect", {}, -1, 10);
    ASSERT_FALSE(size);
    EXPECT_TRUE(std::holds_alternative<PathError::Geometry>(size.error().kind));
}

TEST(PresetToPath, AdjustValueAndCurvesRounded) {
    std::pair<std::string, double> adj[] = {{"adj", 50000}};
    auto r = preset_to_path("roundRect", adj, 1000, 500);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->subpaths.size(), 1u);
    // Corner radius half the short side: the first move is at (0, 250).
    EXPECT_EQ(std::get<M>(r->subpaths[0].segments[0]).p, (Point{0, 250}));
    for (const auto& s : r->subpaths[0].segments) {
        if (const auto* c = std::get_if<C>(&s)) {
            EXPECT_EQ(c->c1.x, std::round(c->c1.x));
            EXPECT_EQ(c->p.y, std::round(c->p.y));
        }
    }
}

TEST(PathError, Texts) {
    EXPECT_EQ(PathError::guides_unsupported().to_string(), "custom outlines with guides are unsupported");
    EXPECT_EQ(PathError::mixed_units().to_string(), "cannot mix proportional and unscaled coordinates on one axis");
    EXPECT_EQ(PathError::message("x").to_string(), "x");
}

}  // namespace
