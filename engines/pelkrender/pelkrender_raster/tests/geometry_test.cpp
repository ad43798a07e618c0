// Path conversion, stroke settings, touch and the guard band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "pelkrender_raster/guard.hpp"
#include "pelkrender_raster/layer.hpp"
#include "pelkrender_raster/path.hpp"
#include "raster_test_util.hpp"

namespace {

using namespace raster_test;
namespace guard = pr::guard;
using ir::path::Close;
using ir::path::CubicTo;
using ir::path::LineTo;
using ir::path::MoveTo;

ir::path::Path ir_path(std::vector<ir::path::PathSegment> s) { return ir::path::Path{std::move(s)}; }

TEST(ConvertPath, Cases) {
    using V = pr::Verb;
    struct Case {
        const char* name;
        ir::path::Path in;
        std::optional<std::vector<V>> verbs;
    };
    const Case cases[] = {
        {"lone move", ir_path({MoveTo{{1, 1}}}), std::nullopt},
        {"two moves then a line", ir_path({MoveTo{{1, 1}}, MoveTo{{2, 2}}, LineTo{{3, 3}}}),
         std::vector<V>{V::Move, V::Line}},
        {"line after close reopens", ir_path({MoveTo{{1, 1}}, LineTo{{2, 1}}, Close{}, LineTo{{5, 5}}}),
         std::vector<V>{V::Move, V::Line, V::Close, V::Move, V::Line}},
        {"double close", ir_path({MoveTo{{1, 1}}, LineTo{{2, 1}}, Close{}, Close{}}),
         std::vector<V>{V::Move, V::Line, V::Close}},
        {"overflows single precision", ir_path({MoveTo{{0, 0}}, LineTo{{1e39, 0}}}), std::nullopt},
        {"bounds width overflows", ir_path({MoveTo{{-3e38, 0}}, LineTo{{3e38, 0}}}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = pr::convert_path(c.in);
        ASSERT_EQ(out.has_value(), c.verbs.has_value()) << c.name;
        if (out) {
            EXPECT_EQ(out->verbs, *c.verbs) << c.name;
        }
    }
    // The second move's point wins; a reopened contour starts at the closed one's start.
    auto two = *pr::convert_path(ir_path({MoveTo{{1, 1}}, MoveTo{{2, 2}}, LineTo{{3, 3}}}));
    EXPECT_EQ(two.points[0], (pr::BasicPoint<float>{2, 2}));
    auto re = *pr::convert_path(ir_path({MoveTo{{1, 1}}, LineTo{{2, 1}}, Close{}, LineTo{{5, 5}}}));
    EXPECT_EQ(re.points[2], (pr::BasicPoint<float>{1, 1}));
}

TEST(Stroke, DashRefusals) {
    struct Case {
        std::vector<float> array;
        float phase;
        bool kept;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{3, 2}, 0, true},        {{3, 2, 1}, 0, false}, {{3}, 0, false},  {{}, 0, false},
        {{3, -1}, 0, false},      {{0, 0}, 0, false},    {{inf, 1}, 0, false}, {{3, 2}, inf, false},
        {{0, 2}, 1.5f, true},
    };
    for (const auto& c : cases) EXPECT_EQ(pr::make_dash(c.array, c.phase).has_value(), c.kept) << c.array.size();
}

TEST(Stroke, FromStyle) {
    ir::paint::StrokeStyle style;
    style.width = ir::paint::Hairline{};
    EXPECT_FLOAT_EQ(pr::make_stroke(style, 2.0f).width, 0.5f);
    style.width = ir::paint::UserSpace{4};
    style.miter_limit = 1;
    style.dash = ir::paint::Dash{{1, 2, 3}, 0};
    const auto s = pr::make_stroke(style, 2.0f);
    EXPECT_FALSE(s.dash);  // an odd array reaches the rasteriser without a dash
    EXPECT_FLOAT_EQ(pr::stroke_reach(s), 4 * 0.5f * 1.4142135f);
}

pr::RasterLayer filled_layer(std::uint32_t w, std::uint32_t h) {
    auto l = pr::RasterLayer::make(w, h);
    std::fill(l.pixels.begin(), l.pixels.end(), 0xAB);
    l.fresh = false;
    return l;
}

TEST(Touch, ZeroesOnlyWhatIsNotDirty) {
    auto l = filled_layer(8, 8);
    pr::touch(l, pr::PixelRect{2, 2, 4, 4});
    EXPECT_EQ(l.dirty, (pr::PixelRect{2, 2, 4, 4}));
    EXPECT_EQ(l.pixels[(2 * 8 + 2) * 4], 0);
    EXPECT_EQ(l.pixels[(1 * 8 + 2) * 4], 0xAB);
    // Draw into the dirty area, then touch a larger rectangle: the drawing stays.
    l.pixels[(3 * 8 + 3) * 4] = 7;
    pr::touch(l, pr::PixelRect{1, 1, 5, 5});
    EXPECT_EQ(l.dirty, (pr::PixelRect{1, 1, 5, 5}));
    EXPECT_EQ(l.pixels[(3 * 8 + 3) * 4], 7);
    EXPECT_EQ(l.pixels[(1 * 8 + 1) * 4], 0);
    EXPECT_EQ(l.pixels[(4 * 8 + 4) * 4], 0);
    EXPECT_EQ(l.pixels[(5 * 8 + 5) * 4], 0xAB);
    // Inside the dirty rectangle nothing is zeroed.
    l.pixels[(2 * 8 + 2) * 4] = 9;
    pr::touch(l, pr::PixelRect{2, 2, 3, 3});
    EXPECT_EQ(l.pixels[(2 * 8 + 2) * 4], 9);
    // Outside the clip bounds nothing happens.
    l.clip_bounds = {0, 0, 4, 4};
    pr::touch(l, pr::PixelRect{6, 6, 8, 8});
    EXPECT_EQ(l.dirty, (pr::PixelRect{1, 1, 5, 5}));
    EXPECT_EQ(l.pixels[(7 * 8 + 7) * 4], 0xAB);
}

TEST(Touch, FreshLayerAndFloatRectangles) {
    auto l = pr::RasterLayer::make(8, 8);
    l.pixels[0] = 5;  // a fresh layer is never cleared again
    pr::touch(l, pr::DeviceRect{-3.5, -1, 2.9, 100});
    EXPECT_EQ(l.dirty, (pr::PixelRect{0, 0, 2, 8}));
    EXPECT_EQ(l.pixels[0], 5);
    pr::touch(l, std::optional<pr::DeviceRect>{});
    EXPECT_EQ(l.dirty, (pr::PixelRect{0, 0, 8, 8}));
}

TEST(StraightAlpha, Conversion) {
    auto l = pr::RasterLayer::make(3, 1);
    auto put = [&](int i, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        const std::uint32_t v = std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        std::memcpy(l.pixels.data() + i * 4, &v, 4);
    };
    put(0, 128, 0, 0, 128);
    put(1, 10, 20, 30, 255);
    put(2, 9, 9, 9, 0);  // not valid premultiplied, still defined: zero colour
    pr::to_straight_rgba(l);
    EXPECT_EQ(l.pixels, (base::Bytes{255, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
}

TEST(Guard, InBand) {
    const pr::Bounds b{0, 0, 10, 10};
    EXPECT_TRUE(guard::in_band(b, {}, 100, 100, 0));
    EXPECT_TRUE(guard::in_band({-1048576, 0, 1048676, 10}, {}, 100, 100, 0));
    EXPECT_FALSE(guard::in_band({-1048577, 0, 10, 10}, {}, 100, 100, 0));
    EXPECT_FALSE(guard::in_band(b, pr::Transform::scale(2e5f, 2e5f), 100, 100, 0));
    EXPECT_FALSE(guard::in_band(b, {}, 100, 100, 2e6));
    // Corners that map to NaN are not judged.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(guard::in_band(b, pr::Transform{nan, 0, 0, nan, 0, 0}, 100, 100, 0));
}

TEST(Guard, ClipKeepsWhatIsInsideAndCutsAtTheBand) {
    // Inside the band: unchanged apart from the closing.
    pr::DevicePath inner;
    inner.move_to(1, 1);
    inner.line_to(5, 1);
    inner.line_to(5, 5);
    auto out = guard::guard_clip(inner, 100, 100);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->verbs, (std::vector<pr::Verb>{pr::Verb::Move, pr::Verb::Line, pr::Verb::Line, pr::Verb::Line,
                                                  pr::Verb::Close}));
    // A huge rectangle ends on the band.
    pr::DevicePath huge;
    huge.move_to(-1e9, -1e9);
    huge.line_to(1e9, -1e9);
    huge.line_to(1e9, 1e9);
    huge.line_to(-1e9, 1e9);
    huge.close();
    out = guard::guard_clip(huge, 100, 100);
    ASSERT_TRUE(out);
    for (const auto& p : out->points) {
        EXPECT_GE(p.x, -guard::kBand);
        EXPECT_LE(p.x, 100 + guard::kBand);
        EXPECT_GE(p.y, -guard::kBand);
        EXPECT_LE(p.y, 100 + guard::kBand);
    }
    // Wholly outside: nothing.
    pr::DevicePath far;
    far.move_to(5e6, 5e6);
    far.line_to(6e6, 5e6);
    far.line_to(6e6, 6e6);
    EXPECT_FALSE(guard::guard_clip(far, 100, 100));
}

TEST(Guard, FarCubicKeepsItsVisibleShape) {
    // Ends and control points 10^7 pixels away; the curve crosses the page
    // as a nearly flat arc through (50, 50), and the region below it is filled.
    const double c = (50 - 2.5e6) / 0.75;
    ir::path::Path p = ir_path({MoveTo{{-1e7 + 50, 1e7}}, CubicTo{{50, c}, {50, c}, {1e7 + 50, 1e7}}, Close{}});
    const auto r = paint(one_page(100, 100, {ir::op::Fill{p, ir::path::FillRule::NonZero, rgba(0, 0, 0)}}));
    for (std::uint32_t x : {0u, 50u, 99u}) {
        EXPECT_EQ(r.image.at(x, 52)[3], 255) << x;
        EXPECT_EQ(r.image.at(x, 47)[3], 0) << x;
    }
}

TEST(Guard, StrokesReachingFarOutside) {
    struct Case {
        const char* name;
        ir::paint::StrokeStyle style;
    };
    ir::paint::StrokeStyle plain;
    plain.width = ir::paint::UserSpace{10};
    ir::paint::StrokeStyle dashed = plain;
    dashed.dash = ir::paint::Dash{{20, 20}, 0};
    ir::paint::StrokeStyle zero;
    zero.width = ir::paint::UserSpace{0};
    for (const auto& c : {Case{"plain", plain}, Case{"dashed", dashed}, Case{"zero width", zero}}) {
        // From far left to far right through y = 50.
        auto doc = one_page(100, 100, {ir::op::Stroke{ir::path::Path::line({-1e9, 50.5}, {1e9, 50.5}), c.style,
                                                      rgba(0, 0, 0)}});
        const auto img = paint(doc).image;
        int covered = 0;
        for (std::uint32_t x = 0; x < 100; ++x) covered += img.at(x, 50)[3] > 128;
        EXPECT_EQ(img.at(50, 20)[3], 0) << c.name;
        if (c.style.dash) {
            // A 20-on, 20-off pattern starting at x = -1e9: half of the row.
            EXPECT_GT(covered, 35) << c.name;
            EXPECT_LT(covered, 65) << c.name;
        } else {
            EXPECT_EQ(covered, 100) << c.name;
        }
    }
}

TEST(Guard, FarDiagonalStrokeIsDrawn) {
    // The rasteriser drops lines whose ends lie about 2^16 pixels away; the
    // drawing band keeps them within reach.
    for (double far : {1e5, 1e8}) {
        auto doc = one_page(100, 100, {ir::op::Stroke{ir::path::Path::line({-far, -far}, {far, far}),
                                                      [] {
                                                          ir::paint::StrokeStyle s;
                                                          s.width = ir::paint::UserSpace{8};
                                                          return s;
                                                      }(),
                                                      rgba(0, 0, 0)}});
        const auto img = paint(doc, 144).image;
        EXPECT_EQ(img.at(100, 100)[3], 255) << far;
        EXPECT_EQ(img.at(150, 50)[3], 0) << far;
    }
}

TEST(Guard, StrokeInsideThePageMatchesDirectDrawing) {
    // The same stroke, once in band and once with a far-off extra contour
    // that sends the whole path through the band clipping.
    ir::paint::StrokeStyle style;
    style.width = ir::paint::UserSpace{6};
    style.join = ir::paint::LineJoin::Round;
    auto near = ir_path({MoveTo{{10, 10}}, LineTo{{80, 20}}, LineTo{{30, 90}}, Close{}});
    auto far = near;
    far.segments.push_back(MoveTo{{5e8, 5e8}});
    far.segments.push_back(LineTo{{5e8 + 1, 5e8}});
    const auto a = paint(one_page(100, 100, {ir::op::Stroke{near, style, rgba(0, 0, 0)}})).image;
    const auto b = paint(one_page(100, 100, {ir::op::Stroke{far, style, rgba(0, 0, 0)}})).image;
    int differ = 0;
    for (std::size_t i = 3; i < a.rgba.size(); i += 4) differ += std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 8;
    EXPECT_LE(differ, 10);
}

}  // namespace
