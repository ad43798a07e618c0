#include "pelkrender_geometry/boolean.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace pelkrender_geometry::boolean {

namespace {

using path_json::Path;
using path_json::Point;
using path_json::Segment;
using path_json::Subpath;
using i128 = __int128;
using Fail = std::unexpected<BooleanError>;

constexpr double kMaxCoordinate = 1e12;
constexpr double kFlatness = 114695.11111111112;  // (914400 / 2700)^2
constexpr int kMaxSubdivision = 64;
constexpr int kMaxPasses = 16;
// Edges (and split points per pass) at most: beyond this the overlay's memory
// and quadratic passes are out of bounds and the merge is refused.
constexpr std::size_t kMaxEdges = std::size_t(1) << 22;

// ---- flattening ----

IPoint to_grid(Point p) {
    return IPoint{static_cast<std::int64_t>(std::round(p.x)), static_cast<std::int64_t>(std::round(p.y))};
}

// Squared distance from p to the segment a-b.
double dist2_to_chord(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = 0;
    if (len2 != 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

Point mid(Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

struct Cubic {
    Point p0, c1, c2, p3;
    int depth;
};

void push_point(std::vector<IPoint>& out, Point p) {
    IPoint g = to_grid(p);
    if (out.empty() || out.back() != g) out.push_back(g);
}

// Subdivision at t = 1/2 until both control points lie near the chord; an
// explicit stack (first half on top) keeps the order and bounds the depth.
void flatten_cubic(std::vector<IPoint>& out, Cubic c, std::vector<Cubic>& stack) {
    stack.clear();
    stack.push_back(c);
    while (!stack.empty()) {
        Cubic k = stack.back();
        stack.pop_back();
        if (out.size() > kMaxEdges) return;
        double d = std::max(dist2_to_chord(k.c1, k.p0, k.p3), dist2_to_chord(k.c2, k.p0, k.p3));
        if (d <= kFlatness || k.depth >= kMaxSubdivision) {
            push_point(out, k.p3);
            continue;
        }
        Point ab = mid(k.p0, k.c1), bc = mid(k.c1, k.c2), cd = mid(k.c2, k.p3);
        Point abc = mid(ab, bc), bcd = mid(bc, cd);
        Point m = mid(abc, bcd);
        stack.push_back(Cubic{m, bcd, cd, k.p3, k.depth + 1});
        stack.push_back(Cubic{k.p0, ab, abc, m, k.depth + 1});
    }
}

bool in_range(const Subpath& sub) {
    bool ok = true;
    for (const auto& s : sub.segments)
        path_json::for_each_point(
            s, [&](Point p) { ok = ok && std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate; });
    return ok;
}

// ---- exact arithmetic ----

i128 cross(IPoint o, IPoint a, IPoint b) {
    return static_cast<i128>(a.x - o.x) * (b.y - o.y) - static_cast<i128>(a.y - o.y) * (b.x - o.x);
}

int sign(i128 v) { return (v > 0) - (v < 0); }

i128 floor_div(i128 a, i128 b) {  // b > 0
    i128 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// num / den to the nearest integer, halves toward +infinity (den > 0).
i128 round_half_up(i128 num, i128 den) { return floor_div(2 * num + den, 2 * den); }

bool strictly_between(IPoint p, const Edge& e) { return e.lo < p && p < e.hi; }

void sort_merge(std::vector<Edge>& edges) {
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.key() < b.key(); });
    std::size_t out = 0;
    for (std::size_t i = 0; i < edges.size();) {
        Edge e = edges[i];
        std::size_t j = i + 1;
        for (; j < edges.size() && edges[j].key() == e.key(); ++j) e.winding += edges[j].winding;
        if (e.winding != 0) edges[out++] = e;
        i = j;
    }
    edges.resize(out);
}

struct Splits {
    std::vector<std::vector<IPoint>> points;
    std::size_t total = 0;
    void add(std::size_t i, IPoint p) {
        points[i].push_back(p);
        ++total;
    }
};

// ---- classification and tracing ----

struct Segment2 {
    IPoint lo, hi;
    std::size_t first, last;  // range in the edge list
};

// Whether segment r lies strictly below (greater y) the point (mx2 / 2, my2 / 2)
// at that x; r is not vertical and spans the x.
bool below(const Segment2& r, i128 mx2, i128 my2) {
    i128 dx = r.hi.x - r.lo.x;
    i128 dy = r.hi.y - r.lo.y;
    // y_r(x) = lo.y + dy (x - lo.x) / dx, compared with my2 / 2, scaled by 2 dx > 0.
    return 2 * static_cast<i128>(r.lo.y) * dx + dy * (mx2 - 2 * static_cast<i128>(r.lo.x)) > my2 * dx;
}

struct Boundary {
    IPoint lo, hi;
    std::uint64_t left = 0;
    std::uint64_t right = 0;
};

struct Ring {
    i128 area2 = 0;
    std::vector<IPoint> points;
    std::uint64_t label = 0;
};

i128 ring_area(const std::vector<IPoint>& pts) {
    i128 a = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const IPoint& p = pts[i];
        const IPoint& q = pts[(i + 1) % pts.size()];
        a += static_cast<i128>(p.x) * q.y - static_cast<i128>(p.y) * q.x;
    }
    return a;
}

// Angular order of directions: [0, 180) degrees from +x towards +y first.
bool angle_less(IPoint a, IPoint b) {
    bool ha = a.y > 0 || (a.y == 0 && a.x > 0);
    bool hb = b.y > 0 || (b.y == 0 && b.x > 0);
    if (ha != hb) return ha;
    return static_cast<i128>(a.x) * b.y - static_cast<i128>(a.y) * b.x > 0;
}

std::expected<std::vector<Ring>, BooleanError> trace(const std::vector<Boundary>& bounds) {
    std::size_t n = bounds.size() * 2;
    auto from = [&](std::size_t h) { return h % 2 == 0 ? bounds[h / 2].lo : bounds[h / 2].hi; };
    auto to = [&](std::size_t h) { return h % 2 == 0 ? bounds[h / 2].hi : bounds[h / 2].lo; };
    auto label = [&](std::size_t h) { return h % 2 == 0 ? bounds[h / 2].left : bounds[h / 2].right; };
    auto dir = [&](std::size_t h) {
        IPoint a = from(h), b = to(h);
        return IPoint{b.x - a.x, b.y - a.y};
    };
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (from(a) != from(b)) return from(a) < from(b);
        if (angle_less(dir(a), dir(b))) return true;
        if (angle_less(dir(b), dir(a))) return false;
        return a < b;
    });
    std::vector<std::size_t> pos(n), group_start(n), group_end(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && from(order[j]) == from(order[i])) ++j;
        for (std::size_t k = i; k < j; ++k) {
            pos[order[k]] = k;
            group_start[k] = i;
            group_end[k] = j;
        }
        i = j;
    }
    auto successor = [&](std::size_t h) {
        std::size_t r = h ^ 1;
        std::size_t idx = pos[r];
        std::size_t prev = idx == group_start[idx] ? group_end[idx] - 1 : idx - 1;
        return order[prev];
    };
    std::vector<bool> visited(n, false);
    std::vector<Ring> rings;
    for (std::size_t h = 0; h < n; ++h) {
        if (visited[h] || label(h) == 0) continue;
        Ring ring;
        ring.label = label(h);
        std::size_t cur = h;
        for (;;) {
            visited[cur] = true;
            ring.points.push_back(from(cur));
            std::size_t next = successor(cur);
            if (next == h) break;
            if (visited[next] || label(next) != ring.label) return Fail(BooleanError::topology());
            cur = next;
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

// Collinear points dropped, zero rings dropped, each ring from its smallest point.
void clean(std::vector<Ring>& rings) {
    std::vector<Ring> out;
    out.reserve(rings.size());
    for (auto& r : rings) {
        const auto& p = r.points;
        std::size_t m = p.size();
        std::vector<IPoint> kept;
        kept.reserve(m);
        for (std::size_t i = 0; i < m; ++i) {
            IPoint a = p[(i + m - 1) % m], b = p[i], c = p[(i + 1) % m];
            i128 cx = cross(a, b, c);
            i128 dot = static_cast<i128>(b.x - a.x) * (c.x - b.x) + static_cast<i128>(b.y - a.y) * (c.y - b.y);
            if (cx == 0 && dot > 0) continue;
            kept.push_back(b);
        }
        i128 area = ring_area(kept);
        if (area == 0) continue;
        auto smallest = std::min_element(kept.begin(), kept.end());
        std::rotate(kept.begin(), smallest, kept.end());
        out.push_back(Ring{area, std::move(kept), r.label});
    }
    rings = std::move(out);
}

Subpath ring_subpath(const Ring& r) {
    Subpath s;
    s.closed = true;
    s.segments.reserve(r.points.size());
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        Point p{static_cast<double>(r.points[i].x), static_cast<double>(r.points[i].y)};
        if (i == 0)
            s.segments.push_back(path_json::M{p});
        else
            s.segments.push_back(path_json::L{p});
    }
    return s;
}

// Ray parity from the doubled probe point towards +y.
bool contains(const Ring& outer, i128 px2, i128 py2) {
    bool inside = false;
    const auto& p = outer.points;
    for (std::size_t i = 0; i < p.size(); ++i) {
        IPoint a = p[i], b = p[(i + 1) % p.size()];
        if (a.x > b.x) std::swap(a, b);
        if (!(2 * static_cast<i128>(a.x) <= px2 && px2 < 2 * static_cast<i128>(b.x))) continue;
        if (below(Segment2{a, b, 0, 0}, px2, py2)) inside = !inside;
    }
    return inside;
}

}  // namespace

// ---- errors ----

BooleanError BooleanError::input_count() { return {InputCount{}}; }
BooleanError BooleanError::path(path_json::PathError error) { return {Path{std::move(error)}}; }
BooleanError BooleanError::coordinate_range() { return {CoordinateRange{}}; }
BooleanError BooleanError::topology() { return {Topology{}}; }
BooleanError BooleanError::empty() { return {Empty{}}; }

std::string BooleanError::to_string() const {
    switch (kind.index()) {
        case 0: return "merge needs one to 64 input outlines";
        case 1: return std::get<Path>(kind).error.to_string();
        case 2: return "merge coordinates exceed the exact overlay range";
        case 3: return "merge could not resolve the snapped edge topology";
        default: return "merge produced no filled region";
    }
}

// ---- the overlay ----

std::vector<IPoint> flatten(const Subpath& sub) {
    std::vector<IPoint> out;
    std::vector<Cubic> stack;
    Point prev{0, 0};
    for (const auto& s : sub.segments) {
        if (const auto* m = std::get_if<path_json::M>(&s)) {
            push_point(out, m->p);
            prev = m->p;
        } else if (const auto* l = std::get_if<path_json::L>(&s)) {
            push_point(out, l->p);
            prev = l->p;
        } else if (const auto* c = std::get_if<path_json::C>(&s)) {
            flatten_cubic(out, Cubic{prev, c->c1, c->c2, c->p, 0}, stack);
            prev = c->p;
        } else if (const auto* q = std::get_if<path_json::Q>(&s)) {
            Point c1{prev.x + 2.0 / 3.0 * (q->c.x - prev.x), prev.y + 2.0 / 3.0 * (q->c.y - prev.y)};
            Point c2{q->p.x + 2.0 / 3.0 * (q->c.x - q->p.x), q->p.y + 2.0 / 3.0 * (q->c.y - q->p.y)};
            flatten_cubic(out, Cubic{prev, c1, c2, q->p, 0}, stack);
            prev = q->p;
        }
    }
    return out;
}

std::expected<std::vector<Edge>, BooleanError> arrange(std::vector<Edge> edges) {
    for (int pass = 0;;) {
        sort_merge(edges);
        Splits splits{std::vector<std::vector<IPoint>>(edges.size())};
        bool any = false;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const Edge& a = edges[i];
            std::int64_t a_ymin = std::min(a.lo.y, a.hi.y), a_ymax = std::max(a.lo.y, a.hi.y);
            if (splits.total > kMaxEdges) return Fail(BooleanError::topology());
            for (std::size_t j = i + 1; j < edges.size(); ++j) {
                const Edge& b = edges[j];
                if (b.lo.x > a.hi.x) break;
                std::int64_t b_ymin = std::min(b.lo.y, b.hi.y), b_ymax = std::max(b.lo.y, b.hi.y);
                if (b_ymax < a_ymin || a_ymax < b_ymin) continue;
                if (a.lo == b.lo && a.hi == b.hi) continue;
                i128 d1 = cross(a.lo, a.hi, b.lo), d2 = cross(a.lo, a.hi, b.hi);
                i128 d3 = cross(b.lo, b.hi, a.lo), d4 = cross(b.lo, b.hi, a.hi);
                if (sign(d1) * sign(d2) < 0 && sign(d3) * sign(d4) < 0) {
                    // a.lo + (a.hi - a.lo) * d3 / (d3 - d4)
                    i128 den = d3 - d4;
                    i128 nx = static_cast<i128>(a.hi.x - a.lo.x) * d3;
                    i128 ny = static_cast<i128>(a.hi.y - a.lo.y) * d3;
                    if (den < 0) den = -den, nx = -nx, ny = -ny;
                    IPoint p{a.lo.x + static_cast<std::int64_t>(round_half_up(nx, den)),
                             a.lo.y + static_cast<std::int64_t>(round_half_up(ny, den))};
                    if (p != a.lo && p != a.hi) splits.add(i, p), any = true;
                    if (p != b.lo && p != b.hi) splits.add(j, p), any = true;
                    continue;
                }
                if (d1 == 0 && strictly_between(b.lo, a)) splits.add(i, b.lo), any = true;
                if (d2 == 0 && strictly_between(b.hi, a)) splits.add(i, b.hi), any = true;
                if (d3 == 0 && strictly_between(a.lo, b)) splits.add(j, a.lo), any = true;
                if (d4 == 0 && strictly_between(a.hi, b)) splits.add(j, a.hi), any = true;
            }
        }
        if (!any) return edges;
        if (++pass == kMaxPasses) return Fail(BooleanError::topology());
        std::vector<Edge> next;
        next.reserve(edges.size() * 2);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const Edge& e = edges[i];
            auto& pts = splits.points[i];
            if (pts.empty()) {
                next.push_back(e);
                continue;
            }
            IPoint d{e.hi.x - e.lo.x, e.hi.y - e.lo.y};
            auto key = [&](IPoint p) {
                return static_cast<i128>(p.x - e.lo.x) * d.x + static_cast<i128>(p.y - e.lo.y) * d.y;
            };
            std::sort(pts.begin(), pts.end(), [&](IPoint a, IPoint b) {
                i128 ka = key(a), kb = key(b);
                if (ka != kb) return ka < kb;
                return a < b;
            });
            pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
            IPoint prev = e.lo;
            auto emit = [&](IPoint u, IPoint v) {
                if (u == v) return;
                if (u < v)
                    next.push_back(Edge{u, v, e.run, e.winding});
                else
                    next.push_back(Edge{v, u, e.run, -e.winding});
            };
            for (IPoint p : pts) {
                emit(prev, p);
                prev = p;
            }
            emit(prev, e.hi);
        }
        edges = std::move(next);
    }
}

std::expected<std::vector<Path>, BooleanError> merge(std::span<const MergeInput> inputs, MergeMode mode) {
    if (inputs.empty() || inputs.size() > 64) return Fail(BooleanError::input_count());
    std::vector<Edge> edges;
    std::vector<std::uint32_t> run_input;  // run -> input
    for (std::size_t in = 0; in < inputs.size(); ++in) {
        const Path& path = inputs[in].path;
        if (auto ok = path.validate(); !ok) return Fail(BooleanError::path(ok.error()));
        bool run_open = false;
        const Subpath* prev = nullptr;
        for (const auto& sub : path.subpaths) {
            if (sub.fill == path::PathFillMode::None) {
                run_open = false;
                prev = nullptr;
                continue;
            }
            if (!run_open || prev->stroke != sub.stroke || prev->fill != sub.fill) {
                run_input.push_back(static_cast<std::uint32_t>(in));
                run_open = true;
            }
            prev = &sub;
            auto run = static_cast<std::uint32_t>(run_input.size() - 1);
            bool arcs = std::any_of(sub.segments.begin(), sub.segments.end(),
                                    [](const Segment& s) { return std::holds_alternative<path_json::A>(s); });
            Subpath replaced;
            const Subpath* s = &sub;
            if (arcs) {
                replaced = path_json::replace_arcs(sub);
                s = &replaced;
            }
            if (!in_range(*s)) return Fail(BooleanError::coordinate_range());
            auto pts = flatten(*s);
            if (pts.size() > kMaxEdges || edges.size() + pts.size() > kMaxEdges)
                return Fail(BooleanError::topology());
            if (pts.size() < 3) continue;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                IPoint a = pts[i], b = pts[(i + 1) % pts.size()];
                if (a == b) continue;
                if (a < b)
                    edges.push_back(Edge{a, b, run, 1});
                else
                    edges.push_back(Edge{b, a, run, -1});
            }
        }
    }
    auto arranged = arrange(std::move(edges));
    if (!arranged) return Fail(arranged.error());
    const auto& fin = *arranged;

    // Segments: runs of equal (lo, hi) in the edge list.
    std::vector<Segment2> segs;
    for (std::size_t i = 0; i < fin.size();) {
        std::size_t j = i + 1;
        while (j < fin.size() && fin[j].lo == fin[i].lo && fin[j].hi == fin[i].hi) ++j;
        segs.push_back(Segment2{fin[i].lo, fin[i].hi, i, j});
        i = j;
    }

    const std::uint64_t all = inputs.size() == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << inputs.size()) - 1;
    std::vector<std::int64_t> wind(run_input.size(), 0);
    std::vector<std::uint32_t> touched;
    auto input_set = [&]() {
        std::uint64_t set = 0;
        for (auto r : touched) {
            std::int64_t w = wind[r];
            std::uint32_t in = run_input[r];
            bool inside = inputs[in].even_odd ? (w % 2 != 0) : (w != 0);
            if (inside) set |= std::uint64_t(1) << in;
        }
        return set;
    };
    auto label_of = [&](std::uint64_t set) -> std::uint64_t {
        switch (mode) {
            case MergeMode::Union: return set != 0;
            case MergeMode::Combine: return std::popcount(set) % 2;
            case MergeMode::Intersect: return set == all;
            case MergeMode::Subtract: return set == 1;
            default: return set;
        }
    };
    auto touch = [&](std::uint32_t run, std::int64_t delta) {
        if (std::find(touched.begin(), touched.end(), run) == touched.end()) touched.push_back(run);
        wind[run] += delta;
    };

    // Segments that can span a given x, found through buckets of x: every
    // non-vertical segment is listed in each bucket its x range [lo, hi] meets.
    // When that listing would grow beyond a few entries per segment, every
    // segment starting left of the point is scanned instead.
    std::int64_t xmin = 0, xmax = 0;
    std::size_t slanted = 0;
    for (const auto& q : segs) {
        if (q.lo.x == q.hi.x) continue;
        xmin = slanted == 0 ? q.lo.x : std::min(xmin, q.lo.x);
        xmax = slanted == 0 ? q.hi.x : std::max(xmax, q.hi.x);
        ++slanted;
    }
    std::size_t nb = std::clamp<std::size_t>(slanted / 4, 1, 1 << 16);
    i128 width = (static_cast<i128>(xmax) - xmin) / static_cast<i128>(nb) + 1;
    auto bucket = [&](i128 x) -> std::size_t {
        if (x < xmin) return 0;
        i128 b = (x - xmin) / width;
        return b >= static_cast<i128>(nb) ? nb - 1 : static_cast<std::size_t>(b);
    };
    std::vector<std::vector<std::uint32_t>> buckets;
    std::size_t listed = 0;
    for (const auto& q : segs)
        if (q.lo.x != q.hi.x) listed += bucket(q.hi.x) - bucket(q.lo.x) + 1;
    bool use_buckets = listed <= 16 * segs.size() + 4096;
    if (use_buckets) {
        buckets.resize(nb);
        for (std::size_t k = 0; k < segs.size(); ++k) {
            const auto& q = segs[k];
            if (q.lo.x == q.hi.x) continue;
            for (std::size_t b = bucket(q.lo.x), e = bucket(q.hi.x); b <= e; ++b)
                buckets[b].push_back(static_cast<std::uint32_t>(k));
        }
    }

    std::vector<Boundary> bounds;
    for (std::size_t s = 0; s < segs.size(); ++s) {
        const Segment2& q = segs[s];
        i128 mx2 = static_cast<i128>(q.lo.x) + q.hi.x;
        i128 my2 = static_cast<i128>(q.lo.y) + q.hi.y;
        bool vertical = q.lo.x == q.hi.x;
        for (auto r : touched) wind[r] = 0;
        touched.clear();
        auto visit = [&](std::size_t k) {
            const Segment2& r = segs[k];
            i128 rl = 2 * static_cast<i128>(r.lo.x), rh = 2 * static_cast<i128>(r.hi.x);
            if (k == s) return;
            bool spans = vertical ? (rl < mx2 && mx2 <= rh) : (rl <= mx2 && mx2 < rh);
            if (!spans || !below(r, mx2, my2)) return;
            for (std::size_t e = r.first; e < r.last; ++e) touch(fin[e].run, -fin[e].winding);
        };
        if (use_buckets) {
            // floor(mx2 / 2): a spanning segment covers this x.
            i128 x = mx2 >= 0 ? mx2 / 2 : -((-mx2 + 1) / 2);
            if (x >= xmin && x <= xmax)
                for (auto k : buckets[bucket(x)]) visit(k);
        } else {
            for (std::size_t k = 0; k < segs.size() && 2 * static_cast<i128>(segs[k].lo.x) <= mx2; ++k) visit(k);
        }
        std::uint64_t left = label_of(input_set());
        for (std::size_t e = q.first; e < q.last; ++e) touch(fin[e].run, -fin[e].winding);
        std::uint64_t right = label_of(input_set());
        if (left != right) bounds.push_back(Boundary{q.lo, q.hi, left, right});
    }
    for (auto r : touched) wind[r] = 0;

    auto traced = trace(bounds);
    if (!traced) return Fail(traced.error());
    std::vector<Ring> rings = std::move(*traced);
    clean(rings);
    std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
        if (a.points != b.points)
            return std::lexicographical_compare(a.points.begin(), a.points.end(), b.points.begin(), b.points.end());
        return a.label < b.label;
    });
    if (rings.empty()) return Fail(BooleanError::empty());

    if (mode != MergeMode::Fragment) {
        Path out;
        out.subpaths.reserve(rings.size());
        for (const auto& r : rings) out.subpaths.push_back(ring_subpath(r));
        return std::vector<Path>{std::move(out)};
    }
    std::vector<std::size_t> outers;
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (rings[i].area2 > 0) outers.push_back(i);
    std::vector<std::vector<std::size_t>> holes(outers.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Ring& h = rings[i];
        if (h.area2 > 0) continue;
        IPoint p0 = h.points[0], p1 = h.points[1];
        i128 px2 = static_cast<i128>(p0.x) + p1.x, py2 = static_cast<i128>(p0.y) + p1.y;
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < outers.size(); ++k) {
            const Ring& o = rings[outers[k]];
            if (o.label != h.label || !(o.area2 > -h.area2)) continue;
            if (best && !(o.area2 < rings[outers[*best]].area2)) continue;
            if (contains(o, px2, py2)) best = k;
        }
        if (!best) return Fail(BooleanError::topology());
        holes[*best].push_back(i);
    }
    std::vector<Path> out;
    out.reserve(outers.size());
    for (std::size_t k = 0; k < outers.size(); ++k) {
        Path p;
        p.subpaths.push_back(ring_subpath(rings[outers[k]]));
        for (auto h : holes[k]) p.subpaths.push_back(ring_subpath(rings[h]));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace pelkrender_geometry::boolean
