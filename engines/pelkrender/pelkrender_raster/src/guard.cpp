#include "pelkrender_raster/guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pelkrender_raster::guard {

namespace {

using P = BasicPoint<double>;

bool inside_band(double x, double y, double w, double h, double band) {
    return x >= -band && x <= w + band && y >= -band && y <= h + band;
}

// One segment of a contour: a line (to), a quadratic (c1, to) or a cubic
// (c1, c2, to); its start is the previous segment's end.
struct Segment {
    Verb verb = Verb::Line;
    P c1, c2, to;
};

// The segment of a drawing verb whose points start at index `pi`.
Segment segment_at(const DevicePath& path, Verb v, std::size_t pi) {
    Segment s{v, {}, {}, {}};
    if (v == Verb::Line) s.to = path.points[pi];
    if (v == Verb::Quad) s.c1 = path.points[pi], s.to = path.points[pi + 1];
    if (v == Verb::Cubic) s.c1 = path.points[pi], s.c2 = path.points[pi + 1], s.to = path.points[pi + 2];
    return s;
}

struct Box {
    double x0, y0, x1, y1;
};

Box box_of(const P& from, const Segment& s) {
    Box b{from.x, from.y, from.x, from.y};
    auto add = [&](const P& p) {
        b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
    };
    if (s.verb == Verb::Quad) add(s.c1);
    if (s.verb == Verb::Cubic) add(s.c1), add(s.c2);
    add(s.to);
    return b;
}

P mid(const P& a, const P& b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// Halves segments that reach beyond the band but meet the page grown by one
// pixel; far-away pieces become straight lines. Iterative, depth-bounded.
void subdivide(const P& start, const Segment& seg, double w, double h, double band, std::vector<Segment>& out) {
    struct Item {
        P from;
        Segment seg;
        int depth;
    };
    std::vector<Item> stack{{start, seg, 0}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const Box b = box_of(it.from, it.seg);
        if (b.x0 >= -band && b.x1 <= w + band && b.y0 >= -band && b.y1 <= h + band) {
            out.push_back(it.seg);
            continue;
        }
        const bool meets_page = b.x1 >= -1.0 && b.x0 <= w + 1.0 && b.y1 >= -1.0 && b.y0 <= h + 1.0;
        if (!meets_page || it.depth >= kMaxHalvings) {
            out.push_back(Segment{Verb::Line, {}, {}, it.seg.to});
            continue;
        }
        Segment first, second;
        const P& p0 = it.from;
        switch (it.seg.verb) {
            case Verb::Quad: {
                const P a = mid(p0, it.seg.c1), b2 = mid(it.seg.c1, it.seg.to), m = mid(a, b2);
                first = {Verb::Quad, a, {}, m};
                second = {Verb::Quad, b2, {}, it.seg.to};
                break;
            }
            case Verb::Cubic: {
                const P ab = mid(p0, it.seg.c1), bc = mid(it.seg.c1, it.seg.c2), cd = mid(it.seg.c2, it.seg.to);
                const P abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
                first = {Verb::Cubic, ab, abc, m};
                second = {Verb::Cubic, bcd, cd, it.seg.to};
                break;
            }
            default: {
                const P m = mid(p0, it.seg.to);
                first = {Verb::Line, {}, {}, m};
                second = {Verb::Line, {}, {}, it.seg.to};
                break;
            }
        }
        // Second half below the first so the first is examined first.
        stack.push_back({first.to, second, it.depth + 1});
        stack.push_back({p0, first, it.depth + 1});
    }
}

// One half-plane: axis 0 x, 1 y; keep values >= limit (lower) or <= limit.
struct Plane {
    int axis;
    bool lower;
    double limit;
    bool inside(const P& p) const {
        const double v = axis == 0 ? p.x : p.y;
        return lower ? v >= limit : v <= limit;
    }
    P cross(const P& a, const P& b) const {
        const double va = axis == 0 ? a.x : a.y, vb = axis == 0 ? b.x : b.y;
        const double t = (limit - va) / (vb - va);
        P r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        (axis == 0 ? r.x : r.y) = limit;
        return r;
    }
};

struct Contour {
    P start;
    std::vector<Segment> segs;
};

// Sutherland-Hodgman against one half-plane over a closed contour.
Contour clip_plane(Contour c, const Plane& plane) {
    if (!c.segs.empty() && !(c.segs.back().to == c.start)) c.segs.push_back(Segment{Verb::Line, {}, {}, c.start});
    Contour out;
    bool have_start = false;
    P last{};
    auto emit_point = [&](const Segment& s) {
        if (!have_start) {
            out.start = s.to;
            have_start = true;
            last = s.to;
            return;
        }
        if (s.to == last && s.verb == Verb::Line) return;
        out.segs.push_back(s);
        last = s.to;
    };
    auto line = [](const P& p) { return Segment{Verb::Line, {}, {}, p}; };
    P from = c.start;
    // A contour is a list of segments starting at `start`; the first emitted
    // point becomes the new start.
    if (plane.inside(from)) emit_point(line(from));
    for (const auto& s : c.segs) {
        const bool in0 = plane.inside(from), in1 = plane.inside(s.to);
        if (in0 && in1) {
            emit_point(s);
        } else if (!in0 && in1) {
            emit_point(line(plane.cross(from, s.to)));
            emit_point(line(s.to));
        } else if (in0 && !in1) {
            emit_point(line(plane.cross(from, s.to)));
        }
        from = s.to;
    }
    if (!have_start) out.segs.clear();
    return out;
}

}  // namespace

bool in_band(const Bounds& bounds, const Transform& t, std::uint32_t width, std::uint32_t height, double margin,
             double band, double ox, double oy) {
    const double x0 = double(bounds.x0) - margin, y0 = double(bounds.y0) - margin;
    const double x1 = double(bounds.x1) + margin, y1 = double(bounds.y1) + margin;
    const std::array<P, 4> corners{P{x0, y0}, P{x1, y0}, P{x1, y1}, P{x0, y1}};
    for (const auto& c : corners) {
        const double dx = double(t.sx) * c.x + double(t.kx) * c.y + double(t.tx) - ox;
        const double dy = double(t.ky) * c.x + double(t.sy) * c.y + double(t.ty) - oy;
        if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
        if (!inside_band(dx, dy, width, height, band)) return false;
    }
    return true;
}

std::optional<DevicePath> map_path(const Path& path, const Transform& t, double ox, double oy) {
    DevicePath out;
    out.verbs = path.verbs;
    out.points.reserve(path.points.size());
    for (const auto& p : path.points) {
        const double x = double(t.sx) * p.x + double(t.kx) * p.y + double(t.tx) - ox;
        const double y = double(t.ky) * p.x + double(t.sy) * p.y + double(t.ty) - oy;
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        out.points.push_back({x, y});
    }
    return out;
}

std::optional<DevicePath> guard_clip(const DevicePath& path, std::uint32_t width, std::uint32_t height, double band) {
    const double w = width, h = height;
    // Split into contours, each closed.
    std::vector<Contour> contours;
    std::size_t pi = 0;
    bool open = false;
    for (Verb v : path.verbs) {
        switch (v) {
            case Verb::Move:
                contours.push_back({path.points[pi], {}});
                open = true;
                break;
            case Verb::Line:
            case Verb::Quad:
            case Verb::Cubic: {
                if (!open) {
                    const P s = contours.empty() ? P{} : contours.back().start;
                    contours.push_back({s, {}});
                    open = true;
                }
                const Segment s = segment_at(path, v, pi);
                contours.back().segs.push_back(s);
                break;
            }
            case Verb::Close:
                open = false;
                break;
        }
        pi += std::size_t(point_count(v));
    }

    DevicePath out;
    const std::array<Plane, 4> planes{Plane{0, true, -band}, Plane{0, false, w + band}, Plane{1, true, -band},
                                      Plane{1, false, h + band}};
    for (auto& c : contours) {
        if (c.segs.empty()) continue;
        const P last = c.segs.back().to;
        if (!(last == c.start)) c.segs.push_back(Segment{Verb::Line, {}, {}, c.start});
        Contour fine{c.start, {}};
        P from = c.start;
        for (const auto& s : c.segs) {
            subdivide(from, s, w, h, band, fine.segs);
            from = s.to;
        }
        for (const auto& plane : planes) {
            fine = clip_plane(fine, plane);
            if (fine.segs.empty()) break;
        }
        if (fine.segs.empty()) continue;
        out.move_to(fine.start.x, fine.start.y);
        for (const auto& s : fine.segs) {
            if (s.verb == Verb::Line) out.line_to(s.to.x, s.to.y);
            if (s.verb == Verb::Quad) out.quad_to(s.c1.x, s.c1.y, s.to.x, s.to.y);
            if (s.verb == Verb::Cubic) out.cubic_to(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y);
        }
        out.close();
    }
    if (out.verbs.size() < 2) return std::nullopt;
    for (const auto& p : out.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return out;
}

double LengthMap::length(double dx, double dy) const {
    const double ux = a * dx + c * dy, uy = b * dx + d * dy;
    return std::hypot(ux, uy);
}

namespace {

// Appends the chords of one segment (its start excluded).
void flatten(const P& from, const Segment& s, std::vector<P>& out) {
    if (s.verb == Verb::Line) {
        out.push_back(s.to);
        return;
    }
    // Deviation of the control points from the chord bounds the error.
    auto dist = [&](const P& p) {
        const double dx = s.to.x - from.x, dy = s.to.y - from.y;
        const double len = std::hypot(dx, dy);
        if (len == 0.0) return std::hypot(p.x - from.x, p.y - from.y);
        return std::fabs((p.x - from.x) * dy - (p.y - from.y) * dx) / len;
    };
    double dev = dist(s.c1);
    if (s.verb == Verb::Cubic) dev = std::max(dev, dist(s.c2));
    const int n = static_cast<int>(std::clamp(std::ceil(std::sqrt(dev / 0.25)), 1.0, 256.0));
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1.0 - t;
        if (s.verb == Verb::Quad) {
            out.push_back({u * u * from.x + 2 * u * t * s.c1.x + t * t * s.to.x,
                           u * u * from.y + 2 * u * t * s.c1.y + t * t * s.to.y});
        } else {
            out.push_back({u * u * u * from.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.to.x,
                           u * u * u * from.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.to.y});
        }
    }
    out.back() = s.to;
}

constexpr std::size_t kMaxDashes = 1000000;

// Walks a dash pattern along lengths: on, off, on, ... starting at the phase.
class Dasher {
public:
    explicit Dasher(const StrokeDash* dash) : dash_(dash) {
        if (!dash_) return;
        for (float v : dash_->array) total_ += v;
        left_ = dash_->array[0];
        advance(std::fmod(double(dash_->phase), total_) + (dash_->phase < 0 ? total_ : 0.0));
    }

    // Moves along without drawing (whole periods are skipped at once).
    void advance(double len) {
        if (!dash_ || !(len > 0)) return;
        if (len > left_) {
            len -= left_;
            next();
            if (len > total_) len = std::fmod(len, total_);
        }
        while (len > 0 && steps_ < kMaxSteps) {
            if (len >= left_) {
                len -= left_;
                next();
            } else {
                left_ -= len;
                len = 0;
            }
        }
    }

    // Calls on(t0, t1) for each dash within a stretch of length `len`
    // (fractions of the stretch) and off() where a dash ends.
    template <typename On, typename Off>
    void walk(double len, On&& on, Off&& off) {
        double pos = 0.0;
        while (len - pos > left_ && steps_ < kMaxSteps) {
            if (on_) {
                on(pos / len, (pos + left_) / len);
                off();
            }
            pos += left_;
            next();
        }
        if (on_ && len > pos) on(pos / len, 1.0);
        left_ -= len - pos;
    }

private:
    static constexpr std::size_t kMaxSteps = 4 * kMaxDashes;

    void next() {
        idx_ = (idx_ + 1) % dash_->array.size();
        left_ = dash_->array[idx_];
        on_ = idx_ % 2 == 0;
        ++steps_;
    }

    const StrokeDash* dash_;
    double total_ = 0.0;
    double left_ = 0.0;
    std::size_t idx_ = 0;
    bool on_ = true;
    std::size_t steps_ = 0;
};

// Liang-Barsky on one segment; false when nothing of it is inside.
bool clip_segment(P& a, P& b, double x0, double y0, double x1, double y1) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
    }
    const P na{a.x + dx * t0, a.y + dy * t0}, nb{a.x + dx * t1, a.y + dy * t1};
    a = na, b = nb;
    return true;
}

}  // namespace

std::vector<Polyline> band_polylines(const DevicePath& path, std::uint32_t width, std::uint32_t height,
                                     const std::optional<StrokeDash>& dash, const LengthMap& lengths, double band) {
    const double w = width, h = height;
    std::vector<Polyline> lines;
    std::size_t pi = 0;
    P start{}, cur{};
    bool open = false;
    std::vector<Segment> pieces;
    for (Verb v : path.verbs) {
        switch (v) {
            case Verb::Move:
                start = cur = path.points[pi];
                lines.push_back({{cur}, false});
                open = true;
                break;
            case Verb::Line:
            case Verb::Quad:
            case Verb::Cubic: {
                if (!open) {
                    lines.push_back({{start}, false});
                    cur = start;
                    open = true;
                }
                const Segment s = segment_at(path, v, pi);
                pieces.clear();
                subdivide(cur, s, w, h, band, pieces);
                P from = cur;
                for (const auto& piece : pieces) {
                    flatten(from, piece, lines.back().points);
                    from = piece.to;
                }
                cur = s.to;
                break;
            }
            case Verb::Close:
                if (open) lines.back().closed = true;
                open = false;
                cur = start;
                break;
        }
        pi += std::size_t(point_count(v));
    }
    std::erase_if(lines, [](const Polyline& l) { return l.points.size() < 2; });

    const double x0 = -band, y0 = -band, x1 = w + band, y1 = h + band;
    std::vector<Polyline> out;
    Polyline piece;
    auto finish = [&] {
        if (piece.points.size() >= 2) out.push_back(std::move(piece));
        piece = Polyline{};
    };
    // Appends a visible stretch a -> b to the current piece.
    auto draw = [&](const P& a, const P& b) {
        if (piece.points.empty() || !(piece.points.back() == a)) {
            finish();
            piece.points.push_back(a);
        }
        piece.points.push_back(b);
    };
    for (auto& line : lines) {
        bool whole = true;
        for (const auto& p : line.points) whole = whole && inside_band(p.x, p.y, w, h, band);
        if (whole && !dash) {
            out.push_back(std::move(line));
            continue;
        }
        std::vector<P> pts = std::move(line.points);
        if (line.closed) pts.push_back(pts.front());
        Dasher dasher(dash ? &*dash : nullptr);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            P a = pts[i - 1], b = pts[i];
            const double len = lengths.length(b.x - a.x, b.y - a.y);
            if (!clip_segment(a, b, x0, y0, x1, y1)) {
                finish();
                if (dash) dasher.advance(len);
                continue;
            }
            if (!dash) {
                draw(a, b);
                continue;
            }
            const P& s0 = pts[i - 1];
            const double before = lengths.length(a.x - s0.x, a.y - s0.y);
            const double inside = lengths.length(b.x - a.x, b.y - a.y);
            if (!std::isfinite(len) || !std::isfinite(before) || !std::isfinite(inside)) break;
            if (before > 0) {
                finish();
                dasher.advance(before);
            }
            dasher.walk(inside, [&](double t0, double t1) {
                const P p0 = t0 == 0.0 ? a : P{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
                const P p1 = t1 == 1.0 ? b : P{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
                draw(p0, p1);
            }, finish);
            dasher.advance(std::max(0.0, len - before - inside));
            if (out.size() > kMaxDashes) break;
        }
        finish();
    }
    return out;
}

}  // namespace pelkrender_raster::guard
