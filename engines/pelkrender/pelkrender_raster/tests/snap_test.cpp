// Pixel snapping: requantisation, the device-rectangle test, snapped fills
// and rectilinear strokes.
#include <gtest/gtest.h>

#include <cmath>

#include "pelkrender_raster/snap.hpp"
#include "raster_test_util.hpp"

namespace {

using namespace raster_test;
namespace snap = pr::snap;
using ir::path::Close;
using ir::path::CubicTo;
using ir::path::LineTo;
using ir::path::MoveTo;
using ir::path::QuadTo;

ir::path::Path ir_path(std::vector<ir::path::PathSegment> s) { return ir::path::Path{std::move(s)}; }

snap::Mapping page_mapping(double dpi, double page_height) {
    const double s = dpi / 72;
    const float sf = float(s);
    return snap::Mapping::make(pr::Transform::scale(sf, sf), s, sf, page_height);
}

snap::Mapping plain_mapping(pr::Transform t = {}) { return snap::Mapping::make(t, 1.0, 1.0f, 100); }

// Pixels whose alpha is neither 0 nor 255.
int partial_pixels(const Image& im) {
    int n = 0;
    for (std::size_t i = 3; i < im.rgba.size(); i += 4) n += im.rgba[i] != 0 && im.rgba[i] != 255;
    return n;
}

// The bounding box of painted pixels [x0, x1) x [y0, y1) and their number.
struct Painted {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0, count = 0;
};
Painted painted(const Image& im) {
    Painted p;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x)
            if (im.at(x, y)[3] != 0) {
                p.x0 = std::min(p.x0, x), p.y0 = std::min(p.y0, y), p.x1 = std::max(p.x1, x + 1);
                p.y1 = std::max(p.y1, y + 1), ++p.count;
            }
    return p;
}

TEST(Snap, RequantiseDigitsAndTies) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {0.0625, 0.06200000000000001},  // exact tie to the even digit
        {0.0635, 0.06400000000000002},  // slightly above the tie in binary
        {-1.2346, -1.2349999999999999},
        {0.3, 0.30000000000000004},
        {110.4, 110.4},
        {2.0, 2.0},
        {-0.0004, -0.0},
        {123456789.0005, 123456789.0},  // the binary value lies below the tie
        {792.0 - 10.2, 781.8},
    };
    for (const auto& c : cases) EXPECT_EQ(snap::requantise(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(snap::requantise(NAN)));
    EXPECT_EQ(snap::requantise(INFINITY), INFINITY);
}

TEST(Snap, MapPointAndRounding) {
    const auto pure = page_mapping(96, 100);
    EXPECT_TRUE(pure.pure);
    EXPECT_EQ(pure.tol, 0.0);
    const auto p = snap::map_point(pure, 10, 10.2);
    EXPECT_DOUBLE_EQ(p.x, 13.333333333333332);
    EXPECT_NEAR(p.y, 13.6, 1e-9);
    const auto other = plain_mapping({2, 0, 0, 2, 0.5f, 0});
    EXPECT_FALSE(other.pure);
    EXPECT_EQ(other.tol, 0.0005);
    EXPECT_EQ(snap::map_point(other, 1, 3).x, 2.5);
    EXPECT_EQ(snap::snap(2.4995, 0.0005), 3.0);
    EXPECT_EQ(snap::snap(2.4995, 0.0), 2.0);
    EXPECT_EQ(snap::snap(-0.5, 0.0), 0.0);
}

TEST(Snap, DeviceRectangleTest) {
    struct Case {
        const char* name;
        ir::path::Path path;
        bool rect;
    };
    const Case cases[] = {
        {"four points", ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}}), true},
        {"four points closed", ir::path::Path::rect({1, 2, 4, 5}), true},
        {"five points, fifth back to the start",
         ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}, LineTo{{1.0005, 2}}}), true},
        {"five points closed",
         ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}, LineTo{{1, 2}}, Close{}}), true},
        {"first edge vertical", ir_path({MoveTo{{1, 2}}, LineTo{{1, 7}}, LineTo{{5, 7}}, LineTo{{5, 2}}, Close{}}),
         true},
        {"five points, fifth elsewhere",
         ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}, LineTo{{1.01, 2}}}), false},
        {"six points",
         ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}, LineTo{{1, 2}}, LineTo{{5, 2}}}),
         false},
        {"three points", ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, Close{}}), false},
        {"close before the end",
         ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, Close{}, LineTo{{5, 7}}, LineTo{{1, 7}}}), false},
        {"second move", ir_path({MoveTo{{1, 2}}, MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}}),
         false},
        {"curve", ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, QuadTo{{6, 4}, {5, 7}}, LineTo{{1, 7}}, Close{}}), false},
        {"cubic", ir_path({MoveTo{{1, 2}}, CubicTo{{2, 2}, {4, 2}, {5, 2}}, LineTo{{5, 7}}, LineTo{{1, 7}}}), false},
        {"diamond", ir_path({MoveTo{{3, 0}}, LineTo{{6, 3}}, LineTo{{3, 6}}, LineTo{{0, 3}}, Close{}}), false},
        {"bow tie", ir_path({MoveTo{{1, 2}}, LineTo{{5, 2}}, LineTo{{1, 7}}, LineTo{{5, 7}}, Close{}}), false},
        {"not finite", ir_path({MoveTo{{NAN, 2}}, LineTo{{5, 2}}, LineTo{{5, 7}}, LineTo{{NAN, 7}}}), false},
    };
    for (const auto& c : cases) {
        const auto r = snap::device_rect(c.path, plain_mapping());
        EXPECT_EQ(r.has_value(), c.rect) << c.name;
        if (r && c.rect) {
            EXPECT_EQ(r->x0, 1) << c.name;
            EXPECT_EQ(r->y0, 2) << c.name;
            EXPECT_EQ(r->x1, 5) << c.name;
            EXPECT_EQ(r->y1, 7) << c.name;
        }
    }
    // A square turned by 90 degrees is still a device rectangle.
    const auto turned = snap::device_rect(ir::path::Path::rect({1, 2, 4, 5}), plain_mapping({0, -1, 1, 0, 50, 0}));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->x0, 43);
    EXPECT_EQ(turned->x1, 48);
}

TEST(Snap, FilledRectanglesLandOnWholePixels) {
    struct Case {
        const char* name;
        double dpi;
        ir::geometry::Rect rect;
        Painted want;
    };
    const Case cases[] = {
        {"96 dpi, page scale", 96, {10, 10, 100.4, 10}, {13, 13, 147, 27, 134 * 14}},
        {"0.2 pixels wide", 72, {5.1, 3, 0.2, 4}, {5, 3, 6, 7, 4}},
        {"a point", 72, {7.2, 7.2, 0, 0}, {7, 7, 8, 8, 1}},
        {"negative extents", 72, {20, 20, -10, -5}, {10, 15, 20, 20, 50}},
    };
    for (const auto& c : cases) {
        const auto out = paint(one_page(200, 100, {fill_rect(c.rect, rgba(10, 20, 30))}), c.dpi);
        const Painted got = painted(out.image);
        EXPECT_EQ(got.x0, c.want.x0) << c.name;
        EXPECT_EQ(got.y0, c.want.y0) << c.name;
        EXPECT_EQ(got.x1, c.want.x1) << c.name;
        EXPECT_EQ(got.y1, c.want.y1) << c.name;
        EXPECT_EQ(got.count, c.want.count) << c.name;
        EXPECT_EQ(partial_pixels(out.image), 0) << c.name;
        EXPECT_TRUE(out.omissions.empty()) << c.name;
    }
}

TEST(Snap, SnappedFillKeepsTheGradientInUserSpace) {
    ir::paint::LinearGradient g;
    g.start = {0, 0};
    g.end = {100, 0};
    g.stops = {{0.0, rgba(0, 0, 0), {}}, {1.0, rgba(200, 0, 0), {}}};
    const auto out = paint(one_page(100, 10, {fill_rect({0, 0, 100, 10}, g)}), 144);
    ASSERT_EQ(out.image.width, 200u);
    EXPECT_NEAR(out.image.at(100, 5)[0], 100, 2);  // the middle of the gradient at the middle of the page
    EXPECT_NEAR(out.image.at(1, 5)[0], 1, 2);
    EXPECT_NEAR(out.image.at(199, 5)[0], 199, 2);
    EXPECT_EQ(partial_pixels(out.image), 0);
}

ir::paint::StrokeStyle style(double w, ir::paint::LineJoin join = ir::paint::LineJoin::Miter, double miter = 4,
                             ir::paint::LineCap cap = ir::paint::LineCap::Butt) {
    ir::paint::StrokeStyle s;
    s.width = ir::paint::UserSpace{w};
    s.join = join;
    s.miter_limit = miter;
    s.cap = cap;
    return s;
}

// The snapped rectangles' corners (from their first and third points).
std::vector<std::array<float, 4>> rects_of(const pr::Path& p) {
    std::vector<std::array<float, 4>> out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < p.verbs.size(); ++i) {
        if (p.verbs[i] == pr::Verb::Move && i + 4 < p.verbs.size() && p.verbs[i + 1] == pr::Verb::Line &&
            p.verbs[i + 2] == pr::Verb::Line && p.verbs[i + 3] == pr::Verb::Line && p.verbs[i + 4] == pr::Verb::Close)
            out.push_back({p.points[at].x, p.points[at].y, p.points[at + 2].x, p.points[at + 2].y});
        at += std::size_t(pr::point_count(p.verbs[i]));
    }
    return out;
}

int cubics_of(const pr::Path& p) { return int(std::count(p.verbs.begin(), p.verbs.end(), pr::Verb::Cubic)); }

TEST(Snap, RectilinearStrokes) {
    using J = ir::paint::LineJoin;
    using C = ir::paint::LineCap;
    const auto square = ir::path::Path::rect({10, 10, 20, 20});
    struct Case {
        const char* name;
        ir::path::Path path;
        ir::paint::StrokeStyle style;
        pr::Transform t;
        std::optional<std::vector<std::array<float, 4>>> rects;  // nothing: declined
        int corners;
    };
    const pr::Transform id{};
    const Case cases[] = {
        {"butt line", ir::path::Path::line({2, 5}, {20, 5}), style(2), id, {{{2, 4, 20, 6}}}, 0},
        {"square caps", ir::path::Path::line({20, 5}, {2, 5}), style(2, J::Miter, 4, C::Square), id,
         {{{1, 4, 21, 6}}}, 0},
        {"thin line is one pixel", ir::path::Path::line({2, 5.2}, {20, 5.2}), style(0.2), id, {{{2, 5, 20, 6}}}, 0},
        {"miter square", square, style(2, J::Miter, 4), id,
         {{{9, 9, 31, 11}, {29, 9, 31, 31}, {9, 29, 31, 31}, {9, 9, 11, 31}}}, 0},
        {"miter at the square root of two", square, style(2, J::Miter, 1.4142135623730951), id,
         {{{9, 9, 31, 11}, {29, 9, 31, 31}, {9, 29, 31, 31}, {9, 9, 11, 31}}}, 0},
        {"round joins", square, style(2, J::Round), id,
         {{{10, 9, 30, 11}, {29, 10, 31, 30}, {10, 29, 30, 31}, {9, 10, 11, 30}}}, 4},
        {"miter limit 1.2", square, style(2, J::Miter, 1.2), id, std::nullopt, 0},
        {"bevel", square, style(2, J::Bevel), id, std::nullopt, 0},
        {"round cap", ir::path::Path::line({2, 5}, {20, 5}), style(2, J::Miter, 4, C::Round), id, std::nullopt, 0},
        {"doubling back", ir_path({MoveTo{{2, 5}}, LineTo{{20, 5}}, LineTo{{8, 5}}}), style(2), id, std::nullopt, 0},
        {"one diagonal", ir_path({MoveTo{{2, 5}}, LineTo{{20, 5}}, LineTo{{20, 15}}, LineTo{{25, 20}}}), style(2), id,
         std::nullopt, 0},
        {"curve", ir_path({MoveTo{{2, 5}}, QuadTo{{10, 5}, {20, 5}}}), style(2), id, std::nullopt, 0},
        {"line before any move", ir_path({LineTo{{2, 5}}, LineTo{{20, 5}}}), style(2), id, std::nullopt, 0},
        {"zero-length segment", ir_path({MoveTo{{2, 5}}, LineTo{{2, 5}}}), style(2), id, std::nullopt, 0},
        {"turned by 90 degrees", ir::path::Path::line({2, 5}, {20, 5}), style(2), {0, -1, 1, 0, 50, 0},
         {{{44, 2, 46, 20}}}, 0},
        {"lone point skipped", ir_path({MoveTo{{1, 1}}, MoveTo{{2, 5}}, LineTo{{20, 5}}}), style(2), id,
         {{{2, 4, 20, 6}}}, 0},
        {"only points", ir_path({MoveTo{{1, 1}}, MoveTo{{2, 5}}}), style(2), id, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto out = snap::stroke_rectangles(c.path, c.style, plain_mapping(c.t));
        ASSERT_EQ(out.has_value(), c.rects.has_value()) << c.name;
        if (!out) continue;
        EXPECT_EQ(rects_of(out->path), *c.rects) << c.name;
        EXPECT_EQ(cubics_of(out->path), c.corners) << c.name;
        EXPECT_EQ(out->anti_alias, c.corners > 0) << c.name;
    }
    // Hairlines and dashed strokes are never snapped.
    ir::paint::StrokeStyle hair;
    hair.width = ir::paint::Hairline{};
    EXPECT_FALSE(snap::stroke_rectangles(ir::path::Path::line({2, 5}, {20, 5}), hair, plain_mapping()));
    auto dashed = style(2);
    dashed.dash = ir::paint::Dash{{2, 2}, 0};
    EXPECT_FALSE(snap::stroke_rectangles(ir::path::Path::line({2, 5}, {20, 5}), dashed, plain_mapping()));
}

TEST(Snap, StrokedPixels) {
    using J = ir::paint::LineJoin;
    auto stroke = [](ir::path::Path p, ir::paint::StrokeStyle s) {
        return ir::op::Stroke{std::move(p), s, rgba(0, 0, 0)};
    };
    {
        // 0.75 points at 96 dpi is one pixel: one opaque row.
        const auto out = paint(one_page(120, 20, {stroke(ir::path::Path::line({0, 10.2}, {100, 10.2}), style(0.75))}), 96);
        const Painted p = painted(out.image);
        EXPECT_EQ(p.y1 - p.y0, 1u);
        EXPECT_EQ(p.x0, 0u);
        EXPECT_EQ(p.x1, 133u);
        EXPECT_EQ(partial_pixels(out.image), 0);
    }
    const auto square = ir::path::Path::rect({10, 10, 20, 20});
    {
        // Miter joins: a closed frame with full corners.
        const auto out = paint(one_page(40, 40, {stroke(square, style(2))}));
        EXPECT_EQ(partial_pixels(out.image), 0);
        for (std::uint32_t y = 0; y < 40; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) {
                const bool in = x >= 9 && x < 31 && y >= 9 && y < 31 && !(x >= 11 && x < 29 && y >= 11 && y < 29);
                ASSERT_EQ(out.image.at(x, y)[3], in ? 255 : 0) << x << "," << y;
            }
    }
    {
        // Bevel joins go the general way, anti-aliased at the cut corners.
        const auto out = paint(one_page(40, 40, {stroke(square, style(2, J::Bevel))}));
        EXPECT_GT(partial_pixels(out.image), 0);
    }
    {
        // Round joins: quarter discs at the corners, anti-aliased; the sides stay opaque.
        const auto out = paint(one_page(40, 40, {stroke(square, style(2, J::Round))}));
        EXPECT_GT(partial_pixels(out.image), 0);
        EXPECT_LT(out.image.at(9, 9)[3], 255);
        EXPECT_GT(out.image.at(9, 9)[3], 0);
        EXPECT_EQ(out.image.at(20, 9)[3], 255);
        EXPECT_EQ(out.image.at(30, 20)[3], 255);
        EXPECT_EQ(out.image.at(10, 10)[3], 255);
    }
}

}  // namespace
