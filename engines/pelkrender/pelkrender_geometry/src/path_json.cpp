#include "pelkrender_geometry/path_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/json_text.hpp"
#include "base/numtext.hpp"
#include "base/strict_json.hpp"
#include "base/wire.hpp"
#include "pelkrender_geometry/presets.hpp"

namespace pelkrender_geometry::path_json {

namespace {

namespace ir = pelkrender_ir::path;

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kArcMaxSweep = 1350000.0;

// Neither infinite nor NaN, and inside the signed 64-bit range.
bool finite(double v) { return std::fabs(v) < kTwo63; }
bool finite(Point p) { return finite(p.x) && finite(p.y); }

std::string_view fill_name(PathFillMode m) { return base::wire::name(m); }

// ---- writing ----

void put_num(std::string& out, double v) { out += base::numtext::json_float(v); }

void put_point(std::string& out, std::string_view key, Point p) {
    out += '"';
    out += key;
    out += "\":[";
    put_num(out, p.x);
    out += ',';
    put_num(out, p.y);
    out += ']';
}

void put_segment(std::string& out, const Segment& s) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, M>) {
                out += "{\"t\":\"M\",";
                put_point(out, "p", v.p);
            } else if constexpr (std::is_same_v<T, L>) {
                out += "{\"t\":\"L\",";
                put_point(out, "p", v.p);
            } else if constexpr (std::is_same_v<T, C>) {
                out += "{\"t\":\"C\",";
                put_point(out, "c1", v.c1);
                out += ',';
                put_point(out, "c2", v.c2);
                out += ',';
                put_point(out, "p", v.p);
            } else if constexpr (std::is_same_v<T, Q>) {
                out += "{\"t\":\"Q\",";
                put_point(out, "c", v.c);
                out += ',';
                put_point(out, "p", v.p);
            } else {
                out += "{\"t\":\"A\",\"wr\":";
                put_num(out, v.wr);
                out += ",\"hr\":";
                put_num(out, v.hr);
                out += ",\"st_deg\":";
                put_num(out, v.st_deg);
                out += ",\"sw_deg\":";
                put_num(out, v.sw_deg);
            }
            out += '}';
        },
        s);
}

// ---- reading ----

namespace sj = base::strict_json;
using Void = sj::Result<void>;

template <class T>
Void put(T& slot, sj::Result<T> v) {
    if (!v) return std::unexpected(std::move(v.error()));
    slot = *v;
    return {};
}

Void read_point(sj::Reader& r, Point& p) {
    return sj::read_array(r, "a point [x, y]", 2, [&](std::size_t i) { return put(i == 0 ? p.x : p.y, sj::read_f64(r)); });
}

Void read_fill(sj::Reader& r, PathFillMode& fill) {
    const auto& names = base::wire::Names<PathFillMode>::list;
    auto i = sj::read_variant(r, std::span<const std::string_view>(names));
    if (!i) return std::unexpected(std::move(i.error()));
    fill = static_cast<PathFillMode>(*i);
    return {};
}

constexpr std::string_view kSegmentTags[] = {"M", "L", "C", "Q", "A"};
constexpr sj::Field kPointFields[] = {{"p", false}};
constexpr sj::Field kCubicFields[] = {{"c1", false}, {"c2", false}, {"p", false}};
constexpr sj::Field kQuadFields[] = {{"c", false}, {"p", false}};
constexpr sj::Field kArcFields[] = {{"wr", false}, {"hr", false}, {"st_deg", false}, {"sw_deg", false}};

std::span<const sj::Field> segment_fields(std::size_t variant) {
    switch (variant) {
        case 0:
        case 1: return kPointFields;
        case 2: return kCubicFields;
        case 3: return kQuadFields;
        default: return kArcFields;
    }
}

Void read_segment(sj::Reader& r, std::vector<Segment>& out) {
    Segment seg;
    auto v = sj::read_tagged(r, "Segment", "t", kSegmentTags, segment_fields, [&](std::size_t variant, std::size_t i) -> Void {
        switch (variant) {
            case 0: return read_point(r, seg.emplace<M>().p);
            case 1: return read_point(r, seg.emplace<L>().p);
            case 2: {
                C& c = std::holds_alternative<C>(seg) ? std::get<C>(seg) : seg.emplace<C>();
                return read_point(r, i == 0 ? c.c1 : i == 1 ? c.c2 : c.p);
            }
            case 3: {
                Q& q = std::holds_alternative<Q>(seg) ? std::get<Q>(seg) : seg.emplace<Q>();
                return read_point(r, i == 0 ? q.c : q.p);
            }
            default: {
                A& a = std::holds_alternative<A>(seg) ? std::get<A>(seg) : seg.emplace<A>();
                double* slots[] = {&a.wr, &a.hr, &a.st_deg, &a.sw_deg};
                return put(*slots[i], sj::read_f64(r));
            }
        }
    });
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(seg));
    return {};
}

constexpr sj::Field kSubpathFields[] = {{"closed", false}, {"segments", false}, {"fill", true}, {"stroke", true}};
constexpr sj::Field kPathFields[] = {{"w", false}, {"h", false}, {"subpaths", false}};

Void read_subpath(sj::Reader& r, std::vector<Subpath>& out) {
    Subpath sub;
    auto e = sj::read_struct(r, "Subpath", kSubpathFields, sj::Positional::Counted, [&](std::size_t i) -> Void {
        switch (i) {
            case 0: return put(sub.closed, sj::read_bool(r));
            case 1: return sj::read_seq(r, [&] { return read_segment(r, sub.segments); });
            case 2: return read_fill(r, sub.fill);
            default: return put(sub.stroke, sj::read_bool(r));
        }
    });
    if (!e) return e;
    out.push_back(std::move(sub));
    return {};
}

Void read_path(sj::Reader& r, Path& path) {
    return sj::read_struct(r, "Path", kPathFields, sj::Positional::Counted, [&](std::size_t i) -> Void {
        switch (i) {
            case 0: return put(path.w, sj::read_f64(r));
            case 1: return put(path.h, sj::read_f64(r));
            default: return sj::read_seq(r, [&] { return read_subpath(r, path.subpaths); });
        }
    });
}

// Curve point by repeated linear interpolation.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
double quad_at(double s, double c, double p, double t) { return lerp(lerp(s, c, t), lerp(c, p, t), t); }
double cubic_at(double s, double c1, double c2, double p, double t) {
    double a = lerp(s, c1, t), b = lerp(c1, c2, t), c = lerp(c2, p, t);
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

struct Box {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();
    // NaN values are ignored.
    void add_x(double x) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
    }
    void add_y(double y) {
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    void add(Point p) {
        add_x(p.x);
        add_y(p.y);
    }
};

void quad_extrema(double s, double c, double p, bool x_axis, Box& box) {
    double t = (s - c) / (s - 2 * c + p);
    if (t > 0 && t < 1) {
        double v = quad_at(s, c, p, t);
        x_axis ? box.add_x(v) : box.add_y(v);
    }
}

void cubic_extrema(double s, double c1, double c2, double p, bool x_axis, Box& box) {
    double a = c1 - s, b = c2 - c1, d = p - c2;
    double qa = a - 2 * b + d;
    double qb = 2 * (b - a);
    double roots[2];
    int n = 0;
    if (qa == 0) {
        roots[n++] = -a / qb;
    } else {
        double q = -(qb + std::copysign(1.0, qb) * std::sqrt(qb * qb - 4 * qa * a)) / 2;
        roots[n++] = q / qa;
        roots[n++] = a / q;
    }
    for (int i = 0; i < n; ++i) {
        double t = roots[i];
        if (t > 0 && t < 1) {  // NaN fails both
            double v = cubic_at(s, c1, c2, p, t);
            x_axis ? box.add_x(v) : box.add_y(v);
        }
    }
}

Point segment_end(const Segment& s, Point prev) {
    return std::visit(
        [&](const auto& v) -> Point {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, A>)
                return prev;
            else
                return v.p;
        },
        s);
}

bool has_arc(const Subpath& sub) {
    return std::any_of(sub.segments.begin(), sub.segments.end(),
                       [](const Segment& s) { return std::holds_alternative<A>(s); });
}

void measure(const Subpath& sub, Box& box) {
    Point prev{0, 0};
    for (const auto& seg : sub.segments) {
        if (const auto* q = std::get_if<Q>(&seg)) {
            quad_extrema(prev.x, q->c.x, q->p.x, true, box);
            quad_extrema(prev.y, q->c.y, q->p.y, false, box);
        } else if (const auto* c = std::get_if<C>(&seg)) {
            cubic_extrema(prev.x, c->c1.x, c->c2.x, c->p.x, true, box);
            cubic_extrema(prev.y, c->c1.y, c->c2.y, c->p.y, false, box);
        }
        if (!std::holds_alternative<A>(seg)) box.add(segment_end(seg, prev));
        prev = segment_end(seg, prev);
    }
}

double round_away(double v) { return std::round(v); }

}  // namespace

// ---- errors ----

PathError PathError::geometry(eval::GeometryError error) { return {Geometry{std::move(error)}}; }
PathError PathError::bad_extents() { return {Invalid{"path extents must be nonnegative finite coordinates"}}; }
PathError PathError::contour_without_move() { return {Invalid{"each contour must begin with a move"}}; }
PathError PathError::bad_command() { return {Invalid{"invalid path command or coordinate"}}; }
PathError PathError::bad_adjust_value() { return {Invalid{"adjust values must be finite"}}; }
PathError PathError::message(std::string text) { return {Message{std::move(text)}}; }
PathError PathError::guides_unsupported() { return {GuidesUnsupported{}}; }
PathError PathError::mixed_units() { return {MixedUnits{}}; }

std::string PathError::to_string() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Geometry>)
                return v.error.to_string();
            else if constexpr (std::is_same_v<T, Invalid> || std::is_same_v<T, Message>)
                return v.message;
            else if constexpr (std::is_same_v<T, GuidesUnsupported>)
                return "custom outlines with guides are unsupported";
            else
                return "cannot mix proportional and unscaled coordinates on one axis";
        },
        kind);
}

// ---- validation and bounds ----

std::expected<void, PathError> Path::validate() const {
    if (!(w >= 0 && w < kTwo63) || !(h >= 0 && h < kTwo63)) return std::unexpected(PathError::bad_extents());
    for (const auto& sub : subpaths) {
        if (sub.segments.empty() || !std::holds_alternative<M>(sub.segments.front()))
            return std::unexpected(PathError::contour_without_move());
        for (std::size_t i = 0; i < sub.segments.size(); ++i) {
            const auto& seg = sub.segments[i];
            bool ok = true;
            if (i > 0 && std::holds_alternative<M>(seg)) ok = false;
            if (const auto* a = std::get_if<A>(&seg)) {
                ok = ok && a->wr >= 0 && finite(a->wr) && a->hr >= 0 && finite(a->hr) &&
                     finite(a->st_deg * 60000) && finite(a->sw_deg * 60000);
            } else {
                for_each_point(seg, [&](Point p) { ok = ok && finite(p); });
            }
            if (!ok) return std::unexpected(PathError::bad_command());
        }
    }
    return {};
}

std::optional<Bounds> Path::bounds() const {
    Box box;
    for (const auto& sub : subpaths) {
        if (has_arc(sub))
            measure(replace_arcs(sub), box);
        else
            measure(sub, box);
    }
    if (!std::isfinite(box.min_x)) return std::nullopt;
    return Bounds{{box.min_x, box.min_y}, {box.max_x - box.min_x, box.max_y - box.min_y}};
}

Subpath replace_arcs(const Subpath& sub) {
    Subpath out{sub.closed, {}, sub.fill, sub.stroke};
    out.segments.reserve(sub.segments.size());
    Point prev{0, 0};
    for (const auto& seg : sub.segments) {
        const auto* a = std::get_if<A>(&seg);
        if (!a) {
            out.segments.push_back(seg);
            prev = segment_end(seg, prev);
            continue;
        }
        double st = std::fmod(a->st_deg, 360.0);
        if (st < 0) st += 360.0;
        double sw = std::clamp(a->sw_deg, -360.0, 360.0);
        path::PathBuilder b;
        b.current = prev;
        path::append_arc(b, a->wr, a->hr, a->wr, a->hr, st * 60000, sw * 60000, kArcMaxSweep);
        for (const auto& cmd : b.commands)
            if (const auto* c = std::get_if<ir::CubicTo>(&cmd)) out.segments.push_back(C{c->ctrl1, c->ctrl2, c->to});
        prev = b.current;
    }
    return out;
}

Path apply_xfrm(const Path& path, bool flip_h, bool flip_v, Point offset, Point extent, double rot_deg) {
    double r = std::fmod(rot_deg, 360.0);
    if (r < 0) r += 360.0;
    double sn, cs;
    if (r == 0) {
        sn = 0, cs = 1;
    } else if (r == 90) {
        sn = 1, cs = 0;
    } else if (r == 180) {
        sn = 0, cs = -1;
    } else if (r == 270) {
        sn = -1, cs = 0;
    } else {
        double rad = r * std::numbers::pi / 180;
        sn = std::sin(rad);
        cs = std::cos(rad);
    }
    double sx = path.w == 0 ? 1 : extent.x / path.w;
    double sy = path.h == 0 ? 1 : extent.y / path.h;
    Point centre{offset.x + extent.x / 2, offset.y + extent.y / 2};
    auto map = [&](Point& p) {
        double x = sx * p.x - extent.x / 2;
        double y = sy * p.y - extent.y / 2;
        if (flip_h) x = -x;
        if (flip_v) y = -y;
        p = Point{centre.x + cs * x - sn * y, centre.y + sn * x + cs * y};
    };
    Path out;
    out.subpaths.reserve(path.subpaths.size());
    for (const auto& sub : path.subpaths) {
        Subpath s = has_arc(sub) ? replace_arcs(sub) : sub;
        for (auto& seg : s.segments) for_each_point(seg, map);
        out.subpaths.push_back(std::move(s));
    }
    return out;
}

std::pair<Path, Frame> to_local(const Path& path, std::optional<Frame> frame) {
    Frame f;
    if (frame) {
        f = *frame;
    } else if (auto b = path.bounds()) {
        f.origin = {std::floor(b->min.x), std::floor(b->min.y)};
        f.size = {std::ceil(b->min.x + b->size.x) - f.origin.x, std::ceil(b->min.y + b->size.y) - f.origin.y};
    }
    Path out = path;
    for (auto& sub : out.subpaths)
        for (auto& seg : sub.segments)
            for_each_point(seg, [&](Point& p) { p = Point{p.x - f.origin.x, p.y - f.origin.y}; });
    return {std::move(out), f};
}

std::expected<Path, PathError> preset_to_path(std::string_view name,
                                              std::span<const std::pair<std::string, double>> adjust,
                                              double width, double height) {
    const auto* def = presets::preset(name);
    if (!def) return std::unexpected(PathError::geometry(eval::GeometryError::unknown_preset(name)));
    std::vector<model::Guide> overrides;
    overrides.reserve(adjust.size());
    for (const auto& [n, v] : adjust) {
        if (!std::isfinite(v)) return std::unexpected(PathError::bad_adjust_value());
        formula::Operand op{formula::Operand::Number{v}};
        overrides.push_back(model::Guide{n, formula::Formula::make(formula::Operator::Val, std::span(&op, 1))});
    }
    auto geom = eval::evaluate(*def, overrides, width, height, kArcMaxSweep);
    if (!geom) return std::unexpected(PathError::geometry(std::move(geom.error())));
    Path out;
    out.w = round_away(width);
    out.h = round_away(height);
    auto rp = [](Point p) { return Point{round_away(p.x), round_away(p.y)}; };
    for (const auto& sp : geom->paths) {
        std::optional<Subpath> open;
        auto finish = [&] {
            if (open) out.subpaths.push_back(std::move(*open));
            open.reset();
        };
        for (const auto& cmd : sp.commands) {
            if (const auto* m = std::get_if<ir::MoveTo>(&cmd)) {
                finish();
                open = Subpath{false, {M{rp(m->to)}}, sp.fill, sp.stroke};
                continue;
            }
            if (!open) continue;
            if (const auto* l = std::get_if<ir::LineTo>(&cmd))
                open->segments.push_back(L{rp(l->to)});
            else if (const auto* q = std::get_if<ir::QuadTo>(&cmd))
                open->segments.push_back(Q{rp(q->ctrl), rp(q->to)});
            else if (const auto* c = std::get_if<ir::CubicTo>(&cmd))
                open->segments.push_back(C{rp(c->ctrl1), rp(c->ctrl2), rp(c->to)});
            else
                open->closed = true;
        }
        finish();
    }
    if (auto ok = out.validate(); !ok) return std::unexpected(ok.error());
    return out;
}

std::int64_t round_i64(double v) {
    double r = std::round(v);
    if (std::isnan(r)) return 0;
    if (r >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (r < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// ---- JSON ----

std::string to_json(const Path& path) {
    std::string out = "{\"w\":";
    put_num(out, path.w);
    out += ",\"h\":";
    put_num(out, path.h);
    out += ",\"subpaths\":[";
    for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
        const auto& sub = path.subpaths[i];
        if (i) out += ',';
        out += sub.closed ? "{\"closed\":true,\"segments\":[" : "{\"closed\":false,\"segments\":[";
        for (std::size_t k = 0; k < sub.segments.size(); ++k) {
            if (k) out += ',';
            put_segment(out, sub.segments[k]);
        }
        out += ']';
        if (sub.fill != PathFillMode::Norm) {
            out += ",\"fill\":";
            base::append_json_string(out, fill_name(sub.fill));
        }
        if (!sub.stroke) out += ",\"stroke\":false";
        out += '}';
    }
    out += "]}";
    return out;
}

std::expected<Path, std::string> from_json(std::string_view text) {
    // Malformed text is refused as a whole; errors name no position.
    sj::Reader r(text, sj::Options{.values_in_messages = false});
    if (r.malformed()) return std::unexpected("invalid JSON text");
    Path path;
    auto e = read_path(r, path);
    if (e) e = r.finish();
    if (!e) return std::unexpected(std::move(e.error().message));
    return path;
}

}  // namespace pelkrender_geometry::path_json
