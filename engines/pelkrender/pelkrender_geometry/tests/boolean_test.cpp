#include "pelkrender_geometry/boolean.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry::boolean;
using namespace pelkrender_geometry::path_json;
using pelkrender_geometry::path::PathFillMode;

using Rings = std::vector<std::vector<IPoint>>;

Subpath poly(std::initializer_list<Point> pts, PathFillMode fill = PathFillMode::Norm, bool stroke = true) {
    Subpath s{true, {}, fill, stroke};
    bool first = true;
    for (auto p : pts) {
        if (first)
            s.segments.push_back(M{p});
        else
            s.segments.push_back(L{p});
        first = false;
    }
    return s;
}

Subpath square(double x0, double y0, double x1, double y1) { return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
Subpath square_cw(double x0, double y0, double x1, double y1) {
    return poly({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

MergeInput input(std::vector<Subpath> subs, bool even_odd = false) { return MergeInput{Path{0, 0, std::move(subs)}, even_odd}; }

// Each output path as its rings of grid points; checks the output form.
std::vector<Rings> rings_of(const std::vector<Path>& paths) {
    std::vector<Rings> out;
    for (const auto& p : paths) {
        EXPECT_EQ(p.w, 0);
        EXPECT_EQ(p.h, 0);
        Rings rs;
        for (const auto& s : p.subpaths) {
            EXPECT_TRUE(s.closed);
            EXPECT_TRUE(s.stroke);
            EXPECT_EQ(s.fill, PathFillMode::Norm);
            std::vector<IPoint> pts;
            for (std::size_t i = 0; i < s.segments.size(); ++i) {
                Point q = i == 0 ? std::get<M>(s.segments[i]).p : std::get<L>(s.segments[i]).p;
                pts.push_back(IPoint{static_cast<std::int64_t>(q.x), static_cast<std::int64_t>(q.y)});
            }
            rs.push_back(pts);
        }
        out.push_back(rs);
    }
    return out;
}

std::string error_of(const std::vector<MergeInput>& in, MergeMode mode) {
    auto r = merge(in, mode);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(Merge, Errors) {
    std::vector<MergeInput> bad(65, input({poly({{0, 0}})}));
    bad[0].path.subpaths[0].segments[0] = L{{0, 0}};
    EXPECT_EQ(error_of({}, MergeMode::Union), "merge needs one to 64 input outlines");
    EXPECT_EQ(error_of(bad, MergeMode::Union), "merge needs one to 64 input outlines");
    bad.resize(2);
    EXPECT_EQ(error_of(bad, MergeMode::Union), "each contour must begin with a move");

    const std::string range = "merge coordinates exceed the exact overlay range";
    struct Case {
        const char* name;
        std::vector<MergeInput> in;
        std::string want;
    };
    const Case cases[] = {
        {"1e12 passes", {input({square(-1e12, -1e12, 1e12, 1e12)})}, "ok"},
        {"1.000001e12", {input({square(0, 0, 1.000001e12, 10)})}, range},
        {"control point out",
         {input({Subpath{true, {M{{0, 0}}, C{{0, -1.000001e12}, {10, 0}, {10, 10}}, L{{0, 10}}}}})},
         range},
        {"range error before a later invalid input",
         {input({square(0, 0, 2e12, 10)}), input({Subpath{true, {L{{0, 0}}}}})},
         range},
        {"unfilled subpath is not checked",
         {input({square(0, 0, 10, 10), poly({{0, 0}, {5e12, 0}, {0, 5}}, PathFillMode::None)})},
         "ok"},
        {"sliver only", {input({poly({{0, 0}, {10, 0}, {0, 0}})})}, "merge produced no filled region"},
        {"identical inputs combined",
         {input({square(0, 0, 10, 10)}), input({square(0, 0, 10, 10)})},
         "merge produced no filled region"},
        {"no fillable subpath", {input({poly({{0, 0}, {5, 0}, {0, 5}}, PathFillMode::None)})},
         "merge produced no filled region"},
    };
    for (const auto& c : cases) {
        MergeMode mode = std::string(c.name) == "identical inputs combined" ? MergeMode::Combine : MergeMode::Union;
        EXPECT_EQ(error_of(c.in, mode), c.want) << c.name;
    }
    BooleanError e = BooleanError::topology();
    EXPECT_EQ(e.to_string(), "merge could not resolve the snapped edge topology");
}

TEST(Merge, TwoSquaresInEveryMode) {
    std::vector<MergeInput> in{input({square(0, 0, 10, 10)}), input({square(5, 5, 15, 15)})};
    const std::vector<IPoint> a_only{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    const std::vector<IPoint> b_only{{5, 10}, {10, 10}, {10, 5}, {15, 5}, {15, 15}, {5, 15}};
    const std::vector<IPoint> both{{5, 5}, {10, 5}, {10, 10}, {5, 10}};
    struct Case {
        MergeMode mode;
        std::vector<Rings> want;
    };
    const Case cases[] = {
        {MergeMode::Union, {{{{0, 0}, {10, 0}, {10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {0, 10}}}}},
        {MergeMode::Intersect, {{both}}},
        {MergeMode::Subtract, {{a_only}}},
        {MergeMode::Combine, {{a_only, b_only}}},
        {MergeMode::Fragment, {{a_only}, {both}, {b_only}}},
    };
    for (const auto& c : cases) {
        auto r = merge(in, c.mode);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(rings_of(*r), c.want) << base::wire::name(c.mode);
    }
}

TEST(Merge, SingleInputNormalised) {
    // Clockwise, starting elsewhere, with a collinear point and a repeated one.
    std::vector<MergeInput> in{input({poly({{10, 10}, {10, 0}, {5, 0}, {0, 0}, {0, 0}, {0, 10}})})};
    auto r = merge(in, MergeMode::Union);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(rings_of(*r), (std::vector<Rings>{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}}));
    std::vector<MergeInput> ccw{input({square(0, 0, 10, 10)})};
    std::vector<MergeInput> cw{input({square_cw(0, 0, 10, 10)})};
    EXPECT_EQ(merge(ccw, MergeMode::Union), merge(cw, MergeMode::Union));
}

TEST(Merge, FrameWithFilledHole) {
    // One run: the hole drawn the other way stays empty.
    std::vector<MergeInput> in{input({square(0, 0, 30, 30), square_cw(10, 10, 20, 20)}), input({square(10, 10, 20, 20)})};
    const std::vector<IPoint> outer{{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    const std::vector<IPoint> hole{{10, 10}, {10, 20}, {20, 20}, {20, 10}};
    const std::vector<IPoint> inner{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    auto u = merge(in, MergeMode::Union);
    ASSERT_TRUE(u) << u.error().to_string();
    EXPECT_EQ(rings_of(*u), (std::vector<Rings>{{outer}}));
    auto f = merge(in, MergeMode::Fragment);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(rings_of(*f), (std::vector<Rings>{{outer, hole}, {inner}}));
    // The frame alone keeps its hole.
    auto frame = merge(std::vector<MergeInput>{in[0]}, MergeMode::Union);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rings_of(*frame), (std::vector<Rings>{{outer, hole}}));
}

TEST(Merge, RunsAndFillRules) {
    // Separate runs (the stroke flag differs) of one input are united: no hole.
    Subpath inner = square_cw(10, 10, 20, 20);
    inner.stroke = false;
    auto r = merge(std::vector<MergeInput>{input({square(0, 0, 30, 30), inner})}, MergeMode::Union);
    ASSERT_TRUE(r);
    EXPECT_EQ(rings_of(*r), (std::vector<Rings>{{{{0, 0}, {30, 0}, {30, 30}, {0, 30}}}}));
    // A square drawn twice in one run: winding 2, empty by the even-odd rule.
    std::vector<MergeInput> twice{input({square(0, 0, 10, 10), square(0, 0, 10, 10)}, true)};
    EXPECT_EQ(error_of(twice, MergeMode::Union), "merge produced no filled region");
    twice[0].even_odd = false;
    EXPECT_EQ(error_of(twice, MergeMode::Union), "ok");
    // An input without fillable area: absent in Union, empties Intersect.
    std::vector<MergeInput> with_empty{input({square(0, 0, 10, 10)}),
                                       input({poly({{0, 0}, {5, 0}, {0, 5}}, PathFillMode::None)})};
    EXPECT_EQ(error_of(with_empty, MergeMode::Intersect), "merge produced no filled region");
    auto u = merge(with_empty, MergeMode::Union);
    ASSERT_TRUE(u);
    EXPECT_EQ(rings_of(*u), (std::vector<Rings>{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}}));
}

TEST(Merge, FigureEightAndSplitEdges) {
    auto eight = merge(std::vector<MergeInput>{input({poly({{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20},
                                                             {10, 10}, {0, 10}})})},
                       MergeMode::Union);
    ASSERT_TRUE(eight) << eight.error().to_string();
    EXPECT_EQ(rings_of(*eight), (std::vector<Rings>{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                     {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}}));
    // The left and right edges are split where the half rectangle ends; the
    // union joins them again.
    auto joined = merge(std::vector<MergeInput>{input({square(0, 0, 10, 10)}), input({square(0, 0, 10, 5)})},
                        MergeMode::Union);
    ASSERT_TRUE(joined);
    EXPECT_EQ(rings_of(*joined), (std::vector<Rings>{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}}));
}

TEST(Merge, CurvesAndArcs) {
    // A circle of radius 1e6 from arcs: a ring of many points inside the box.
    Subpath circle{true, {M{{2e6, 1e6}}, A{1e6, 1e6, 0, 360}}};
    auto r = merge(std::vector<MergeInput>{input({circle})}, MergeMode::Union);
    ASSERT_TRUE(r) << r.error().to_string();
    auto rings = rings_of(*r);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].size(), 1u);
    EXPECT_GT(rings[0][0].size(), 16u);
    for (auto p : rings[0][0]) {
        EXPECT_LE(p.x, 2000000);
        EXPECT_GE(p.x, 0);
    }
}

TEST(Flatten, Table) {
    struct Case {
        const char* name;
        Subpath sub;
        std::vector<IPoint> want;
    };
    const Case cases[] = {
        {"lines rounded half away", poly({{0.5, -0.5}, {1.4, 2}, {1.2, 2.3}}), {{1, -1}, {1, 2}}},
        {"flat cubic gives its end", Subpath{true, {M{{0, 0}}, C{{300, 338}, {700, -338}, {1000, 0}}}},
         {{0, 0}, {1000, 0}}},
        {"flat quadratic gives its end", Subpath{true, {M{{0, 0}}, Q{{500, 500}, {1000, 0}}}}, {{0, 0}, {1000, 0}}},
        {"bent cubic split in two", Subpath{true, {M{{0, 0}}, C{{0, 600}, {1000, 600}, {1000, 0}}}},
         {{0, 0}, {500, 450}, {1000, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(flatten(c.sub), c.want) << c.name;
}

TEST(Arrange, SplitsAndMerges) {
    struct Case {
        const char* name;
        std::vector<Edge> in;
        std::vector<Edge> want;
    };
    const Case cases[] = {
        {"crossing at (0.5, 0.5) splits at (1, 1)",
         {{{0, 0}, {1, 1}, 0, 1}, {{0, 1}, {1, 0}, 1, 1}},
         {{{0, 0}, {1, 1}, 0, 1}, {{0, 1}, {1, 1}, 1, 1}, {{1, 0}, {1, 1}, 1, -1}}},
        {"crossing at (-0.5, -0.5) splits at (0, 0)",
         {{{-1, -1}, {0, 0}, 0, 1}, {{-1, 0}, {0, -1}, 1, 1}},
         {{{-1, -1}, {0, 0}, 0, 1}, {{-1, 0}, {0, 0}, 1, 1}, {{0, -1}, {0, 0}, 1, -1}}},
        {"proper crossing at a grid point",
         {{{0, 0}, {4, 4}, 0, 1}, {{0, 4}, {4, 0}, 0, -1}},
         {{{0, 0}, {2, 2}, 0, 1}, {{0, 4}, {2, 2}, 0, -1}, {{2, 2}, {4, 0}, 0, -1}, {{2, 2}, {4, 4}, 0, 1}}},
        {"same segment, two runs", {{{0, 0}, {5, 0}, 1, 1}, {{0, 0}, {5, 0}, 0, -1}},
         {{{0, 0}, {5, 0}, 0, -1}, {{0, 0}, {5, 0}, 1, 1}}},
        {"same segment both ways in one run cancels", {{{0, 0}, {5, 0}, 0, 1}, {{0, 0}, {5, 0}, 0, -1}}, {}},
        {"T junction", {{{0, 0}, {10, 0}, 0, 1}, {{4, 0}, {4, 5}, 1, 1}},
         {{{0, 0}, {4, 0}, 0, 1}, {{4, 0}, {4, 5}, 1, 1}, {{4, 0}, {10, 0}, 0, 1}}},
        {"collinear overlap", {{{0, 0}, {10, 0}, 0, 1}, {{5, 0}, {15, 0}, 1, 1}},
         {{{0, 0}, {5, 0}, 0, 1}, {{5, 0}, {10, 0}, 0, 1}, {{5, 0}, {10, 0}, 1, 1}, {{10, 0}, {15, 0}, 1, 1}}},
        {"touching at ends only", {{{0, 0}, {1, 1}, 0, 1}, {{1, 1}, {2, 0}, 0, 1}},
         {{{0, 0}, {1, 1}, 0, 1}, {{1, 1}, {2, 0}, 0, 1}}},
    };
    for (const auto& c : cases) {
        auto r = arrange(c.in);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
    }
}

}  // namespace
