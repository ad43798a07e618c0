#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "pelkrender_effects/raster.hpp"

namespace {

namespace rs = pelkrender_effects::raster;
namespace ip = pelkrender_ir::paint;

ip::GradientStop stop(double offset, ip::Rgba c) { return {offset, c, {}}; }

ip::LinearGradient linear(ip::Point s, ip::Point e, std::vector<ip::GradientStop> stops, ip::Extend x = ip::Extend::Pad) {
    ip::LinearGradient g;
    g.start = s;
    g.end = e;
    g.stops = std::move(stops);
    g.extend = x;
    return g;
}

ip::RadialGradient radial(ip::Point c0, double r0, ip::Point c1, double r1, std::vector<ip::GradientStop> stops) {
    ip::RadialGradient g;
    g.start_center = c0;
    g.start_radius = r0;
    g.end_center = c1;
    g.end_radius = r1;
    g.stops = std::move(stops);
    return g;
}

TEST(SamplePaint, SolidsAndGradients) {
    const ip::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255}, clear_red{255, 0, 0, 0};
    const std::vector<ip::GradientStop> bw = {stop(0, black), stop(1, white)};
    ip::Color colour;
    colour.fallback = ip::Rgba{51, 102, 153, 255};
    struct Case {
        const char* name;
        ip::Paint paint;
        double x, y;
        std::optional<rs::SampledColour> want;
    };
    const std::vector<Case> cases = {
        {"solid", ip::Rgba{255, 0, 51, 102}, 0, 0, rs::SampledColour{1, 0, 0.2, 0.4}},
        {"colour fallback", colour, 0, 0, rs::SampledColour{0.2, 0.4, 0.6, 1}},
        {"image", ip::ImagePaint{}, 0, 0, std::nullopt},
        {"start equals end", linear({5, 5}, {5, 5}, bw), 5, 5, rs::SampledColour{0, 0, 0, 0}},
        {"linear middle", linear({0, 0}, {10, 0}, bw), 5, 7, rs::SampledColour{0.5, 0.5, 0.5, 1}},
        {"linear pad", linear({0, 0}, {10, 0}, bw), 25, 0, rs::SampledColour{1, 1, 1, 1}},
        {"linear repeat", linear({0, 0}, {10, 0}, bw, ip::Extend::Repeat), 12.5, 0, rs::SampledColour{0.25, 0.25, 0.25, 1}},
        {"linear reflect", linear({0, 0}, {10, 0}, bw, ip::Extend::Reflect), 12.5, 0, rs::SampledColour{0.75, 0.75, 0.75, 1}},
        {"reflect below zero", linear({0, 0}, {10, 0}, bw, ip::Extend::Reflect), -2.5, 0, rs::SampledColour{0.25, 0.25, 0.25, 1}},
        {"no stops", linear({0, 0}, {10, 0}, {}), 3, 0, rs::SampledColour{1, 1, 1, 1}},
        {"straight channels", linear({0, 0}, {10, 0}, {stop(0, black), stop(1, clear_red)}), 5, 0,
         rs::SampledColour{0.5, 0, 0, 0.5}},
        {"at the first offset", linear({0, 0}, {10, 0}, {stop(0.5, black), stop(0.5, white)}), 5, 0,
         rs::SampledColour{0, 0, 0, 1}},
        {"before the first stop", linear({0, 0}, {10, 0}, {stop(0.4, black), stop(0.6, white)}), 1, 0,
         rs::SampledColour{0, 0, 0, 1}},
        {"past the last stop", linear({0, 0}, {10, 0}, {stop(0.4, black), stop(0.6, white)}), 9, 0,
         rs::SampledColour{1, 1, 1, 1}},
        {"radial concentric", radial({0, 0}, 0, {0, 0}, 10, bw), 3, 4, rs::SampledColour{0.5, 0.5, 0.5, 1}},
        {"radial padded outside", radial({0, 0}, 0, {0, 0}, 10, bw), 30, 40, rs::SampledColour{1, 1, 1, 1}},
        {"radial linear case", radial({0, 0}, 0, {10, 0}, 10, bw), 10, 0, rs::SampledColour{0.5, 0.5, 0.5, 1}},
        {"radial degenerate", radial({0, 0}, 0, {0, 0}, 0, bw), 1, 1, rs::SampledColour{0, 0, 0, 0}},
        {"radial outside the cone", radial({0, 0}, 5, {20, 0}, 5, bw), 10, 30, rs::SampledColour{0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = rs::sample_paint(c.paint, c.x, c.y);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->r, c.want->r, 1e-9) << c.name;
        EXPECT_NEAR(got->g, c.want->g, 1e-9) << c.name;
        EXPECT_NEAR(got->b, c.want->b, 1e-9) << c.name;
        EXPECT_NEAR(got->a, c.want->a, 1e-9) << c.name;
    }
}

}  // namespace
