#include "pelkrender_effects/raster.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace rs = pelkrender_effects::raster;
using Poly = std::vector<rs::Point>;

std::vector<rs::Point> rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(PlaneFrame, SizesAndCaps) {
    struct Case {
        const char* name;
        rs::Bounds b;
        double pad;
        std::optional<rs::PlaneFrame> want;
    };
    const std::vector<Case> cases = {
        {"capped at 300 dpi", {0, 0, 100, 50}, 0, rs::PlaneFrame{0, 0, 300.0 / 72.0, 417, 209}},
        {"longer side 1600", {10, 20, 1010, 30}, 0, rs::PlaneFrame{10, 20, 1.6, 1600, 16}},
        {"pad widens and moves", {0, 0, 10, 10}, 5, rs::PlaneFrame{-5, -5, 300.0 / 72.0, 84, 84}},
        {"empty box", {3, 3, 3, 3}, 0, std::nullopt},
        {"flat box", {0, 0, 100, 0}, 0, std::nullopt},
        {"not finite", {0, 0, NAN, 10}, 0, std::nullopt},
        {"inverted", {10, 10, 0, 0}, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rs::plane_frame(c.b, c.pad), c.want) << c.name;
}

// Area coverage of a rectangle, exactly, per pixel.
float rect_area(double x0, double y0, double x1, double y1, int i, int j) {
    const double w = std::max(0.0, std::min(x1, i + 1.0) - std::max(x0, double(i)));
    const double h = std::max(0.0, std::min(y1, j + 1.0) - std::max(y0, double(j)));
    return float(w * h);
}

TEST(FillCoverage, NonZeroAreaWithFourSubRows) {
    struct Case {
        const char* name;
        std::vector<Poly> polys;
        std::vector<float> want;  // 4 x 3 plane
    };
    const std::vector<Case> cases = {
        {"aligned square", {rect(1, 0, 3, 2)}, {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"half pixel in x and y", {rect(0.5, 0.5, 1.5, 1.5)}, {0.25, 0.25, 0, 0, 0.25, 0.25, 0, 0, 0, 0, 0, 0}},
        {"same winding overlap counts once", {rect(0, 0, 2, 2), rect(1, 1, 3, 3)}, {1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0}},
        {"opposite winding cuts a hole",
         {rect(0, 0, 3, 3), {{1, 1}, {1, 2}, {2, 2}, {2, 1}}},
         {1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0}},
        {"open polyline is closed", {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"clamped to the plane", {rect(-5, -5, 10, 10)}, std::vector<float>(12, 1.0f)},
        {"horizontal and degenerate", {{{0, 1}, {4, 1}}, {{1, 1}}, {}}, std::vector<float>(12, 0.0f)},
        {"not finite points", {{{0, 0}, {NAN, 2}, {2, 2}}}, {}},
    };
    for (const auto& c : cases) {
        const auto v = rs::fill_coverage(c.polys, 4, 3);
        ASSERT_EQ(v.size(), 12u) << c.name;
        if (c.want.empty()) {
            for (float x : v) EXPECT_TRUE(x >= 0 && x <= 1) << c.name;
            continue;
        }
        for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(v[i], c.want[i]) << c.name << " pixel " << i;
    }
}

TEST(FillCoverage, RectanglesMatchTheirAreaWhereEdgesAreVertical) {
    // Quarter-pixel y edges are exact with four sub-rows; x edges are exact.
    const double x0 = 1.3, y0 = 0.75, x1 = 6.8, y1 = 4.25;
    const auto v = rs::fill_coverage({rect(x0, y0, x1, y1)}, 8, 6);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[std::size_t(j * 8 + i)], rect_area(x0, y0, x1, y1, i, j), 1e-6) << i << "," << j;
}

TEST(StrokeCoverage, FlatEndsOnOpenRoundOnClosed) {
    rs::Subpath open{{{2, 5.5}, {8, 5.5}}, false};
    std::vector<float> v(10 * 10, 0.0f);
    rs::stroke_coverage(open, 1.0, v, 10, 10);
    EXPECT_FLOAT_EQ(v[5 * 10 + 4], 1.0f);   // on the line
    EXPECT_FLOAT_EQ(v[6 * 10 + 4], 0.5f);   // one pixel off: 1 + 0.5 - 1
    EXPECT_FLOAT_EQ(v[5 * 10 + 1], 0.0f);   // before the flat start
    EXPECT_FLOAT_EQ(v[5 * 10 + 8], 0.0f);   // after the flat end

    // The same two points as a closed subpath: the return segment has round
    // ends, so the pixels before the start are covered.
    rs::Subpath closed{{{2, 5.5}, {8, 5.5}}, true};
    std::vector<float> c(10 * 10, 0.0f);
    rs::stroke_coverage(closed, 1.0, c, 10, 10);
    EXPECT_FLOAT_EQ(c[5 * 10 + 1], 1.0f);
    EXPECT_FLOAT_EQ(c[5 * 10 + 0], 0.0f);
    EXPECT_NEAR(c[6 * 10 + 1], 1.5 - std::sqrt(1.25), 1e-6);

    // A single point is a dot; the existing value is kept when greater.
    rs::Subpath dot{{{5.5, 5.5}}, true};
    std::vector<float> d(10 * 10, 0.75f);
    rs::stroke_coverage(dot, 0.5, d, 10, 10);
    EXPECT_FLOAT_EQ(d[5 * 10 + 5], 1.0f);
    EXPECT_FLOAT_EQ(d[5 * 10 + 6], 0.75f);

    // Far outside the plane or not finite: nothing and no crash.
    rs::Subpath far{{{-1e9, -1e9}, {-1e9 + 1, -1e9}}, false};
    rs::Subpath nan{{{NAN, 1}, {2, NAN}}, false};
    std::vector<float> z(10 * 10, 0.0f);
    rs::stroke_coverage(far, 1.0, z, 10, 10);
    rs::stroke_coverage(nan, 1.0, z, 10, 10);
    rs::stroke_coverage(open, -5.0, z, 10, 10);
    for (float x : z) EXPECT_EQ(x, 0.0f);
}

// Float64 separable convolution with zero outside.
std::vector<double> reference_blur(const std::vector<float>& in, int w, int h, double s, double extent) {
    const int r = int(std::ceil(extent * s));
    std::vector<double> k(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = 0; i <= 2 * r; ++i) sum += k[std::size_t(i)] = std::exp(-double((i - r) * (i - r)) / (2 * s * s));
    for (double& x : k) x /= sum;
    std::vector<double> tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = -r; i <= r; ++i)
                if (x + i >= 0 && x + i < w) tmp[std::size_t(y * w + x)] += in[std::size_t(y * w + x + i)] * k[std::size_t(i + r)];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = -r; i <= r; ++i)
                if (y + i >= 0 && y + i < h) out[std::size_t(y * w + x)] += tmp[std::size_t((y + i) * w + x)] * k[std::size_t(i + r)];
    return out;
}

TEST(GaussianBlur, MatchesAFloat64Convolution) {
    const int w = 40, h = 30;
    const rs::PlaneFrame frame{0, 0, 2.0, w, h};
    std::vector<float> v = rs::fill_coverage({{{5, 4}, {30, 8}, {22, 25}}}, w, h);
    const auto want = reference_blur(v, w, h, 3.0, 3.0);
    rs::gaussian_blur(v, frame, 1.5, 3.0);  // 3 pixels
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], want[i], 2e-6) << i;
}

TEST(GaussianBlur, TinySigmaAndBadInputsChangeNothing) {
    const rs::PlaneFrame frame{0, 0, 300.0 / 72.0, 8, 8};
    const std::vector<float> v = rs::fill_coverage({rect(2, 2, 5, 6)}, 8, 8);
    for (double sigma : {0.05, 0.0, -1.0, double(NAN)}) {
        auto copy = v;
        rs::gaussian_blur(copy, frame, sigma, 3.0);
        EXPECT_EQ(copy, v) << sigma;
    }
    // An absurd sigma stays bounded and leaves finite values.
    auto huge = v;
    rs::gaussian_blur(huge, frame, 1e12, 3.0);
    for (float x : huge) EXPECT_TRUE(std::isfinite(x));
}

TEST(GlowAndSoftEdge, GrowOutwardAndShrinkInward) {
    const rs::PlaneFrame frame{0, 0, 2.0, 60, 60};
    const auto shape = rs::fill_coverage({rect(20, 20, 40, 40)}, 60, 60);
    const auto glow = rs::glow_spread(shape, frame, 5.0);
    const auto soft = rs::soft_edge_erode(shape, frame, 2.0);
    const std::size_t centre = 30 * 60 + 30, outside = 30 * 60 + 16, edge_in = 30 * 60 + 21;
    EXPECT_EQ(shape[outside], 0.0f);
    EXPECT_GT(glow[outside], 0.5f);
    EXPECT_NEAR(glow[centre], 1.0f, 1e-4);
    EXPECT_EQ(glow[5 * 60 + 5], 0.0f);
    EXPECT_NEAR(soft[centre], 1.0f, 1e-4);
    EXPECT_LT(soft[edge_in], 0.5f);
    EXPECT_EQ(soft[30 * 60 + 10], 0.0f);
}

TEST(Colourise, AlphaScalesWithCoverage) {
    EXPECT_FALSE(rs::colourise(std::vector<float>(6, 0.0f), 0xFF0000FFu));
    EXPECT_FALSE(rs::colourise({1.0f}, 0x00FFFFFFu));
    EXPECT_FALSE(rs::colourise({}, 0xFF000000u));
    const auto px = rs::colourise({0.0f, 0.5f, 1.0f, 2.0f, -1.0f}, 0x80332211u);
    ASSERT_TRUE(px);
    const base::Bytes want = {0x11, 0x22, 0x33, 0,   0x11, 0x22, 0x33, 64,  0x11, 0x22,
                              0x33, 128,  0x11, 0x22, 0x33, 255, 0x11, 0x22, 0x33, 0};
    EXPECT_EQ(*px, want);
}

TEST(CropPlane, KeepsTheBoxWithPad) {
    rs::CoveragePlane plane{{10, 20, 2.0, 8, 6}, {}};
    for (int i = 0; i < 48; ++i) plane.values.push_back(float(i));
    const auto c = rs::crop_plane(plane, 1, 11, 21, 12, 22);  // pixels 2..4 in x and y, padded to 1..5
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frame, (rs::PlaneFrame{10.5, 20.5, 2.0, 4, 4}));
    EXPECT_EQ(c->values.front(), 9.0f);
    EXPECT_EQ(c->values.back(), 36.0f);
    const auto whole = rs::crop_plane(plane, 3, -100, -100, 100, 100);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->values, plane.values);
    EXPECT_FALSE(rs::crop_plane(plane, 0, 50, 50, 60, 60));
    EXPECT_FALSE(rs::crop_plane(plane, 0, 12, 22, 12, 22));
    EXPECT_FALSE(rs::crop_plane(plane, 0, NAN, 0, 1, 1));
}

}  // namespace
