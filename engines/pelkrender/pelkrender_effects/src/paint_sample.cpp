// Paint sampling for coverage planes: solid colours and gradients.
#include <algorithm>
#include <cmath>
#include <variant>

#include "pelkrender_effects/raster.hpp"

namespace pelkrender_effects::raster {

namespace {

namespace ir = pelkrender_ir::paint;

constexpr SampledColour kTransparent{0.0, 0.0, 0.0, 0.0};

SampledColour of(const ir::Rgba& c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

double extend(ir::Extend mode, double t) {
    switch (mode) {
        case ir::Extend::Pad: return std::clamp(t, 0.0, 1.0);
        case ir::Extend::Repeat: return t - std::floor(t);
        case ir::Extend::Reflect: {
            double r = std::fmod(t, 2.0);
            if (r < 0.0) r += 2.0;
            return r > 1.0 ? 2.0 - r : r;
        }
    }
    return t;
}

SampledColour stop_colour(const std::vector<ir::GradientStop>& stops, double t) {
    if (stops.empty()) return {1.0, 1.0, 1.0, 1.0};
    if (t <= stops.front().offset) return of(stops.front().color);
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        const auto& a = stops[i];
        const auto& b = stops[i + 1];
        if (a.offset <= t && t <= b.offset) {
            if (b.offset == a.offset) return of(b.color);
            const double u = (t - a.offset) / (b.offset - a.offset);
            const SampledColour ca = of(a.color), cb = of(b.color);
            return {ca.r + (cb.r - ca.r) * u, ca.g + (cb.g - ca.g) * u, ca.b + (cb.b - ca.b) * u,
                    ca.a + (cb.a - ca.a) * u};
        }
    }
    return of(stops.back().color);
}

std::optional<SampledColour> gradient_at(const ir::LinearGradient& g, double x, double y) {
    const double dx = g.end.x - g.start.x, dy = g.end.y - g.start.y, d2 = dx * dx + dy * dy;
    if (!(d2 > 0.0)) return kTransparent;
    const double t = ((x - g.start.x) * dx + (y - g.start.y) * dy) / d2;
    if (std::isnan(t)) return kTransparent;
    return stop_colour(g.stops, extend(g.extend, t));
}

std::optional<SampledColour> gradient_at(const ir::RadialGradient& g, double x, double y) {
    const double cdx = g.end_center.x - g.start_center.x, cdy = g.end_center.y - g.start_center.y;
    const double r0 = g.start_radius, dr = g.end_radius - g.start_radius;
    const double qx = x - g.start_center.x, qy = y - g.start_center.y;
    const double A = cdx * cdx + cdy * cdy - dr * dr;
    const double B = qx * cdx + qy * cdy + r0 * dr;
    const double C = qx * qx + qy * qy - r0 * r0;
    double t;
    if (std::abs(A) < 1e-12) {
        if (std::abs(B) < 1e-12) return kTransparent;
        t = C / (2.0 * B);
        if (!(r0 + dr * t >= 0.0)) return kTransparent;
    } else {
        const double disc = B * B - A * C;
        if (!(disc >= 0.0)) return kTransparent;
        const double root = std::sqrt(disc);
        const double t1 = (B + root) / A, t2 = (B - root) / A;
        const double hi = std::max(t1, t2), lo = std::min(t1, t2);
        if (r0 + dr * hi >= 0.0)
            t = hi;
        else if (r0 + dr * lo >= 0.0)
            t = lo;
        else
            return kTransparent;
    }
    if (std::isnan(t)) return kTransparent;
    return stop_colour(g.stops, extend(g.extend, t));
}

}  // namespace

std::optional<SampledColour> sample_paint(const ir::Paint& paint, double x, double y) {
    return std::visit(
        [&](const auto& p) -> std::optional<SampledColour> {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ir::Rgba>)
                return of(p);
            else if constexpr (std::is_same_v<T, ir::Color>)
                return of(p.fallback);
            else if constexpr (std::is_same_v<T, ir::ImagePaint>)
                return std::nullopt;
            else
                return gradient_at(p, x, y);
        },
        paint);
}

}  // namespace pelkrender_effects::raster
