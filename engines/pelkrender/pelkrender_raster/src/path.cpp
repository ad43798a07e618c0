#include "pelkrender_raster/path.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

std::optional<Bounds> path_bounds(const Path& path) {
    if (path.points.empty()) return std::nullopt;
    Bounds b{path.points[0].x, path.points[0].y, path.points[0].x, path.points[0].y};
    for (const auto& p : path.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    if (!std::isfinite(b.x1 - b.x0) || !std::isfinite(b.y1 - b.y0)) return std::nullopt;
    return b;
}

std::optional<Path> convert_path(const ir::path::Path& in) {
    Path out;
    out.verbs.reserve(in.segments.size());
    out.points.reserve(in.segments.size() * 2);
    std::optional<BasicPoint<float>> start;  // of the current contour
    auto f = [](double v) { return static_cast<float>(v); };
    auto reopen = [&] {
        if (!out.verbs.empty() && out.verbs.back() == Verb::Close && start) out.move_to(start->x, start->y);
    };
    for (const auto& seg : in.segments) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, ir::path::MoveTo>) {
                    if (!out.verbs.empty() && out.verbs.back() == Verb::Move) {
                        out.points.back() = {f(s.to.x), f(s.to.y)};
                    } else {
                        out.move_to(f(s.to.x), f(s.to.y));
                    }
                    start = out.points.back();
                } else if constexpr (std::is_same_v<S, ir::path::LineTo>) {
                    reopen();
                    out.line_to(f(s.to.x), f(s.to.y));
                } else if constexpr (std::is_same_v<S, ir::path::QuadTo>) {
                    reopen();
                    out.quad_to(f(s.ctrl.x), f(s.ctrl.y), f(s.to.x), f(s.to.y));
                } else if constexpr (std::is_same_v<S, ir::path::CubicTo>) {
                    reopen();
                    out.cubic_to(f(s.ctrl1.x), f(s.ctrl1.y), f(s.ctrl2.x), f(s.ctrl2.y), f(s.to.x), f(s.to.y));
                } else {
                    if (!out.verbs.empty() && out.verbs.back() != Verb::Close) out.close();
                }
            },
            seg);
    }
    if (out.verbs.size() < 2 || !path_bounds(out)) return std::nullopt;
    return out;
}

std::optional<StrokeDash> make_dash(const std::vector<float>& array, float phase) {
    if (array.size() < 2 || array.size() % 2 != 0 || !std::isfinite(phase)) return std::nullopt;
    float sum = 0.0f;
    for (float v : array) {
        if (!(v >= 0.0f) || !std::isfinite(v)) return std::nullopt;
        sum += v;
    }
    if (!(sum > 0.0f) || !std::isfinite(sum)) return std::nullopt;
    return StrokeDash{array, phase};
}

Stroke make_stroke(const ir::paint::StrokeStyle& style, float scale) {
    Stroke s;
    if (const auto* w = std::get_if<ir::paint::UserSpace>(&style.width)) {
        s.width = static_cast<float>(w->width);
    } else {
        s.width = 1.0f / scale;
    }
    s.miter_limit = static_cast<float>(style.miter_limit);
    s.cap = style.cap;
    s.join = style.join;
    if (style.dash) {
        std::vector<float> array;
        array.reserve(style.dash->array.size());
        for (double v : style.dash->array) array.push_back(static_cast<float>(v));
        s.dash = make_dash(array, static_cast<float>(style.dash->phase));
    }
    return s;
}

float stroke_reach(const Stroke& stroke) {
    return std::max(0.0f, stroke.width * 0.5f * std::max(stroke.miter_limit, 1.4142135f));
}

}  // namespace pelkrender_raster
