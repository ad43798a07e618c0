#include "pelkrender_raster/snap.hpp"

#include <cmath>
#include <vector>

#include "base/numtext.hpp"
#include "draw.hpp"
#include "paint.hpp"

namespace pelkrender_raster::snap {

namespace ir = pelkrender_ir;

namespace {

constexpr double kEps = 0.001;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kKappa = 0.5522847498;

bool near(double a, double b) { return std::fabs(a - b) <= kEps; }

}  // namespace

double requantise(double v) {
    if (!std::isfinite(v)) return v;
    const std::string text = base::numtext::fixed(std::fabs(v), 3);
    const auto point = text.find('.');
    const auto whole = base::numtext::parse_f64(std::string_view(text).substr(0, point), base::numtext::kPlainFloat);
    double d = whole ? *whole : 0.0;
    double c = 0.1;
    for (std::size_t i = point + 1; point != std::string::npos && i < text.size(); ++i) {
        d = d + c * (text[i] - '0');
        c = c * 0.1;
    }
    return v < 0 ? -d : d;
}

Mapping Mapping::make(const Transform& t, double scale, float scale_f, double page_height) {
    Mapping m;
    m.pure = t == Transform::scale(scale_f, scale_f);
    m.s = scale;
    m.page_height = page_height;
    m.t = t;
    m.tol = m.pure ? 0.0 : 0.0005;
    return m;
}

Pt map_point(const Mapping& m, double x, double y) {
    if (m.pure) return {m.s * requantise(x), m.s * m.page_height - m.s * requantise(m.page_height - y)};
    const Transform& t = m.t;
    return {double(t.sx) * x + double(t.kx) * y + double(t.tx), double(t.ky) * x + double(t.sy) * y + double(t.ty)};
}

double snap(double v, double tol) { return std::floor(v + 0.5 + tol); }

std::optional<DeviceRect> device_rect(const ir::path::Path& path, const Mapping& m) {
    const auto& segs = path.segments;
    if (segs.empty()) return std::nullopt;
    const auto* first = std::get_if<ir::path::MoveTo>(&segs[0]);
    if (!first) return std::nullopt;
    std::vector<Pt> pts{map_point(m, first->to.x, first->to.y)};
    for (std::size_t i = 1; i < segs.size(); ++i) {
        if (const auto* line = std::get_if<ir::path::LineTo>(&segs[i])) {
            if (pts.size() == 5) return std::nullopt;
            pts.push_back(map_point(m, line->to.x, line->to.y));
        } else if (std::holds_alternative<ir::path::Close>(segs[i])) {
            if (i + 1 != segs.size()) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (pts.size() == 5) {
        if (!near(pts[4].x, pts[0].x) || !near(pts[4].y, pts[0].y)) return std::nullopt;
    } else if (pts.size() != 4) {
        return std::nullopt;
    }
    const Pt& p0 = pts[0];
    const Pt& p1 = pts[1];
    const Pt& p2 = pts[2];
    const Pt& p3 = pts[3];
    const bool horizontal_first = near(p0.y, p1.y) && near(p1.x, p2.x) && near(p2.y, p3.y) && near(p3.x, p0.x);
    const bool vertical_first = near(p0.x, p1.x) && near(p1.y, p2.y) && near(p2.x, p3.x) && near(p3.y, p0.y);
    if (!horizontal_first && !vertical_first) return std::nullopt;
    DeviceRect r{p0.x, p0.y, p0.x, p0.y};
    for (int i = 1; i < 4; ++i) {
        r.x0 = std::min(r.x0, pts[i].x), r.x1 = std::max(r.x1, pts[i].x);
        r.y0 = std::min(r.y0, pts[i].y), r.y1 = std::max(r.y1, pts[i].y);
    }
    return r;
}

namespace {

struct Subpath {
    std::vector<ir::geometry::Point> points;
    bool closed = false;
};

std::optional<std::vector<Subpath>> subpaths_of(const ir::path::Path& path) {
    std::vector<Subpath> out;
    for (const auto& seg : path.segments) {
        if (const auto* mv = std::get_if<ir::path::MoveTo>(&seg)) {
            out.push_back({{mv->to}, false});
        } else if (const auto* line = std::get_if<ir::path::LineTo>(&seg)) {
            if (out.empty()) return std::nullopt;
            out.back().points.push_back(line->to);
        } else if (std::holds_alternative<ir::path::Close>(seg)) {
            if (out.empty()) return std::nullopt;
            out.back().closed = true;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

int sign_of(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The segment from p to q, or nothing when it is diagonal, too short, or its
// width does not stay across its axis.
std::optional<Segment> segment_of(const Mapping& m, double w, ir::geometry::Point p, ir::geometry::Point q) {
    const Pt d0 = map_point(m, p.x, p.y), d1 = map_point(m, q.x, q.y);
    Segment s;
    if (std::fabs(d0.y - d1.y) <= kEps && std::fabs(d0.x - d1.x) > kEps) {
        s.a = d0.x, s.b = d1.x, s.centre = (d0.y + d1.y) / 2;
    } else if (std::fabs(d0.x - d1.x) <= kEps && std::fabs(d0.y - d1.y) > kEps) {
        s.a = d0.y, s.b = d1.y, s.centre = (d0.x + d1.x) / 2, s.vertical = true;
    } else {
        return std::nullopt;
    }
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    if (!(len > 0)) return std::nullopt;
    const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
    const double nx = -uy * w, ny = ux * w;
    const double sx = m.t.sx, kx = m.t.kx, ky = m.t.ky, sy = m.t.sy;
    const double mx = sx * nx + kx * ny, my = ky * nx + sy * ny;
    if (!s.vertical) {
        if (!(std::fabs(mx) <= kEps)) return std::nullopt;
        s.half_width = std::fabs(my) / 2;
        s.half_extent = std::fabs((w / 2) * (sx * ux + kx * uy));
    } else {
        if (!(std::fabs(my) <= kEps)) return std::nullopt;
        s.half_width = std::fabs(mx) / 2;
        s.half_extent = std::fabs((w / 2) * (ky * ux + sy * uy));
    }
    return s;
}

// Direction of a segment as (dx, dy) with components -1, 0 or 1.
std::pair<int, int> direction(const Segment& s) {
    const int d = sign_of(s.b - s.a);
    return s.vertical ? std::pair{0, d} : std::pair{d, 0};
}

void corner_piece(Path& out, const Segment& cur, const Segment& next, double tol) {
    const double cx = cur.vertical ? cur.centre : cur.b;
    const double cy = cur.vertical ? cur.b : cur.centre;
    const double r = cur.half_width;
    const auto [dx1, dy1] = direction(cur);
    const auto [dx2, dy2] = direction(next);
    const double sx = dx1 - dx2 < 0 ? -1.0 : 1.0;
    const double sy = dy1 - dy2 < 0 ? -1.0 : 1.0;
    const double x0 = snap(cx - r, tol);
    double x1 = snap(cx + r, tol);
    if (x1 == x0) x1 = x0 + 1;
    const double y0 = snap(cy - r, tol);
    double y1 = snap(cy + r, tol);
    if (y1 == y0) y1 = y0 + 1;
    const double px = sx > 0 ? x1 - 0.01 : x0;
    const double py = sy > 0 ? y1 - 0.01 : y0;
    const double ccx = (x0 + x1 - 0.01) / 2, ccy = (y0 + y1 - 0.01) / 2;
    const double k = r * kKappa;
    const auto f = [](double v) { return static_cast<float>(v); };
    out.move_to(f(ccx), f(ccy));
    if (sx * sy > 0) {
        out.line_to(f(px), f(ccy));
        out.cubic_to(f(px), f(cy + k * sy), f(cx + k * sx), f(py), f(ccx), f(py));
    } else {
        out.line_to(f(ccx), f(py));
        out.cubic_to(f(cx + k * sx), f(py), f(px), f(cy + k * sy), f(px), f(ccy));
    }
    out.close();
}

enum class Join { Zero, PrevWidth, Corner, Decline };

// How the end of `cur` meets `other` (the segment before or after it).
Join join_with(const Segment& cur, const Segment& other, ir::paint::LineJoin join, double miter_limit) {
    if (cur.vertical == other.vertical) {
        const bool same = (cur.a <= cur.b) == (other.a <= other.b);
        return same ? Join::Zero : Join::Decline;
    }
    switch (join) {
        case ir::paint::LineJoin::Round: return Join::Corner;
        case ir::paint::LineJoin::Miter: return miter_limit >= kSqrt2 ? Join::PrevWidth : Join::Decline;
        default: return Join::Decline;
    }
}

}  // namespace

std::optional<SnappedStroke> stroke_rectangles(const ir::path::Path& path, const ir::paint::StrokeStyle& style,
                                               const Mapping& m) {
    const auto* width = std::get_if<ir::paint::UserSpace>(&style.width);
    if (!width || !(width->width > 0) || style.cap == ir::paint::LineCap::Round || style.dash) return std::nullopt;
    const double w = width->width;
    auto subpaths = subpaths_of(path);
    if (!subpaths) return std::nullopt;
    SnappedStroke out;
    bool any = false;
    for (auto& sp : *subpaths) {
        auto& pts = sp.points;
        if (sp.closed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
        if (pts.size() < 2) continue;
        const std::size_t n = sp.closed ? pts.size() : pts.size() - 1;
        std::vector<Segment> segs;
        segs.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto s = segment_of(m, w, pts[i], pts[(i + 1) % pts.size()]);
            if (!s) return std::nullopt;
            segs.push_back(*s);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Segment& cur = segs[i];
            const Segment* prev = i > 0 ? &segs[i - 1] : (sp.closed ? &segs[n - 1] : nullptr);
            const Segment* next = i + 1 < n ? &segs[i + 1] : (sp.closed ? &segs[0] : nullptr);
            double start = 0, end = 0;
            if (!prev) {
                start = style.cap == ir::paint::LineCap::Square ? cur.half_extent : 0.0;
            } else {
                switch (join_with(cur, *prev, style.join, style.miter_limit)) {
                    case Join::Decline: return std::nullopt;
                    case Join::PrevWidth: start = prev->half_width; break;
                    default: break;
                }
            }
            if (!next) {
                end = style.cap == ir::paint::LineCap::Square ? cur.half_extent : 0.0;
            } else {
                switch (join_with(cur, *next, style.join, style.miter_limit)) {
                    case Join::Decline: return std::nullopt;
                    case Join::PrevWidth: end = next->half_width; break;
                    case Join::Corner:
                        corner_piece(out.path, cur, *next, m.tol);
                        out.anti_alias = true;
                        break;
                    default: break;
                }
            }
            const double low = cur.b >= cur.a ? cur.a - start : cur.b - end;
            const double high = cur.b >= cur.a ? cur.b + end : cur.a + start;
            const double l = snap(low, m.tol);
            double r = snap(high, m.tol);
            if (r == l) r = l + 1;
            const double t0 = snap(cur.centre - cur.half_width, m.tol);
            double b0 = snap(cur.centre + cur.half_width, m.tol);
            if (b0 == t0) b0 = t0 + 1;
            const float fl = float(l), fr = float(r), ft = float(t0), fb = float(b0);
            if (!cur.vertical) {
                out.path.move_to(fl, ft), out.path.line_to(fr, ft), out.path.line_to(fr, fb), out.path.line_to(fl, fb);
            } else {
                out.path.move_to(ft, fl), out.path.line_to(fb, fl), out.path.line_to(fb, fr), out.path.line_to(ft, fr);
            }
            out.path.close();
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return out;
}

namespace {

Mapping mapping_of(const PaintingContext& ctx, const Transform& t) {
    const double h = ctx.doc && ctx.page < ctx.doc->pages.size() ? ctx.doc->pages[ctx.page].size.height : 0.0;
    return Mapping::make(t, ctx.scale, ctx.scale_f, h);
}

}  // namespace

bool rectangle_fill(PaintingContext& ctx, RasterLayer& layer, const ir::op::Fill& fill, const Transform& t,
                    const std::string& locator) {
    const Mapping m = mapping_of(ctx, t);
    const auto rect = device_rect(fill.path, m);
    if (!rect) return false;
    const double l = snap(rect->x0, m.tol), top = snap(rect->y0, m.tol);
    double r = snap(rect->x1, m.tol), bottom = snap(rect->y1, m.tol);
    if (r == l) r = l + 1;
    if (bottom == top) bottom = top + 1;
    Path path;
    path.move_to(float(l), float(top));
    path.line_to(float(r), float(top));
    path.line_to(float(r), float(bottom));
    path.line_to(float(l), float(bottom));
    path.close();
    fill_device_path_with_paint(layer, path, convert_paint(ctx, fill.paint, locator), false, t);
    return true;
}

bool rectilinear_stroke(PaintingContext& ctx, RasterLayer& layer, const ir::op::Stroke& stroke, const Transform& t,
                        const std::string& locator) {
    const auto snapped = stroke_rectangles(stroke.path, stroke.style, mapping_of(ctx, t));
    if (!snapped) return false;
    fill_device_path_with_paint(layer, snapped->path, convert_paint(ctx, stroke.paint, locator), snapped->anti_alias, t);
    return true;
}

}  // namespace pelkrender_raster::snap
