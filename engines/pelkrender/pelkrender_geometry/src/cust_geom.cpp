#include "pelkrender_geometry/cust_geom.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/wire.hpp"
#include "xml_tree.hpp"

namespace pelkrender_geometry::cust_geom {

namespace {

using path_json::A;
using path_json::C;
using path_json::L;
using path_json::M;
using path_json::Path;
using path_json::PathError;
using path_json::Point;
using path_json::Q;
using path_json::Segment;
using path_json::Subpath;
using path::PathFillMode;
using xml_tree::Element;
using xml_tree::Tree;

using Fail = std::unexpected<PathError>;

Fail message(std::string text) { return Fail(PathError::message(std::move(text))); }

std::optional<double> number(std::string_view text) {
    auto v = base::numtext::parse_f64(text);
    if (!v) return std::nullopt;
    return *v;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::expected<double, PathError> operand(const Element& el, std::string_view name) {
    auto text = el.attr(name);
    if (!text) return message(fmt::format("missing {} operand", name));
    auto v = number(*text);
    if (v && std::isfinite(*v)) return *v + 0.0;  // -0 reads as 0
    if (!v && !text->empty() && is_ascii_letter(text->front())) return Fail(PathError::guides_unsupported());
    return message(fmt::format("invalid {} operand", name));
}

std::expected<double, PathError> extent(const Element& el, std::string_view name) {
    auto text = el.attr(name);
    if (!text) return 0.0;
    auto v = number(*text);
    if (!v || !(*v >= 0) || std::isinf(*v)) return message(fmt::format("invalid {} extent", name));
    return *v == 0 ? 0.0 : *v;
}

// The first k children must be points and there must be no more.
std::expected<void, PathError> points(const Tree& tree, const Element& cmd, std::size_t k, Point* out) {
    if (cmd.children.size() < k) return message("missing command point");
    for (std::size_t i = 0; i < k; ++i) {
        const Element& pt = tree.elements[cmd.children[i]];
        if (pt.local_name() != "pt") return message("missing command point");
    }
    if (cmd.children.size() > k) return message("unexpected extra command point");
    for (std::size_t i = 0; i < k; ++i) {
        const Element& pt = tree.elements[cmd.children[i]];
        auto x = operand(pt, "x");
        if (!x) return Fail(x.error());
        auto y = operand(pt, "y");
        if (!y) return Fail(y.error());
        out[i] = Point{*x, *y};
    }
    return {};
}

struct PathReader {
    std::vector<Subpath> done;
    std::optional<Subpath> open;
    Point last_move{0, 0};
    PathFillMode fill = PathFillMode::Norm;
    bool stroke = true;

    void finish() {
        if (open) done.push_back(std::move(*open));
        open.reset();
    }
    void ensure_open() {
        if (!open) open = Subpath{false, {M{last_move}}, fill, stroke};
    }
    void append(Segment s) {
        ensure_open();
        open->segments.push_back(std::move(s));
    }
};

std::expected<std::vector<Subpath>, PathError> read_commands(const Tree& tree, const Element& el, PathFillMode fill,
                                                             bool stroke) {
    PathReader r;
    r.fill = fill;
    r.stroke = stroke;
    for (auto ci : el.children) {
        const Element& cmd = tree.elements[ci];
        std::string_view name = cmd.local_name();
        Point pts[3];
        if (name == "moveTo") {
            if (auto ok = points(tree, cmd, 1, pts); !ok) return Fail(ok.error());
            r.finish();
            r.open = Subpath{false, {M{pts[0]}}, fill, stroke};
            r.last_move = pts[0];
        } else if (name == "lnTo") {
            if (auto ok = points(tree, cmd, 1, pts); !ok) return Fail(ok.error());
            r.append(L{pts[0]});
        } else if (name == "quadBezTo") {
            if (auto ok = points(tree, cmd, 2, pts); !ok) return Fail(ok.error());
            r.append(Q{pts[0], pts[1]});
        } else if (name == "cubicBezTo") {
            if (auto ok = points(tree, cmd, 3, pts); !ok) return Fail(ok.error());
            r.append(C{pts[0], pts[1], pts[2]});
        } else if (name == "arcTo") {
            A a;
            for (auto [n, slot] : {std::pair<std::string_view, double*>{"wR", &a.wr},
                                   {"hR", &a.hr},
                                   {"stAng", &a.st_deg},
                                   {"swAng", &a.sw_deg}}) {
                auto v = operand(cmd, n);
                if (!v) return Fail(v.error());
                *slot = *v;
            }
            a.st_deg /= 60000;
            a.sw_deg /= 60000;
            r.append(a);
        } else if (name == "close") {
            if (r.open) {
                r.open->closed = true;
                r.finish();
            }
        } else {
            return message(fmt::format("unexpected path command {}", name));
        }
    }
    r.finish();
    return std::move(r.done);
}

void rescale(std::vector<Subpath>& subs, double fx, double fy) {
    for (auto& sub : subs) {
        bool arcs = false;
        for (const auto& s : sub.segments) arcs = arcs || std::holds_alternative<A>(s);
        if (arcs) sub = path_json::replace_arcs(sub);
        auto scale = [&](Point& p) { p = Point{p.x * fx, p.y * fy}; };
        for (auto& s : sub.segments) path_json::for_each_point(s, scale);
    }
}

std::expected<Path, PathError> read_cust_geom(const Tree& tree, const Element& root) {
    if (root.local_name() != "custGeom") return message("expected a custGeom element");
    for (auto ci : root.children) {
        const Element& c = tree.elements[ci];
        if ((c.local_name() == "avLst" || c.local_name() == "gdLst") && !c.children.empty())
            return Fail(PathError::guides_unsupported());
    }
    const Element* list = nullptr;
    for (auto ci : root.children) {
        const Element& c = tree.elements[ci];
        if (c.local_name() != "pathLst") continue;
        if (list) return message("duplicate pathLst");
        list = &c;
    }
    if (!list) return message("missing pathLst");
    Path out;
    bool first = true;
    for (auto pi : list->children) {
        const Element& el = tree.elements[pi];
        if (el.local_name() != "path") return message("pathLst contains an element other than path");
        auto w = extent(el, "w");
        if (!w) return Fail(w.error());
        auto h = extent(el, "h");
        if (!h) return Fail(h.error());
        if (first) {
            out.w = *w;
            out.h = *h;
        } else if ((*w == 0) != (out.w == 0) || (*h == 0) != (out.h == 0)) {
            return Fail(PathError::mixed_units());
        }
        PathFillMode fill = PathFillMode::Norm;
        if (auto f = el.attr("fill")) {
            auto m = base::wire::parse<PathFillMode>(*f);
            if (!m) return message("unknown path fill mode");
            fill = *m;
        }
        bool stroke = true;
        if (auto s = el.attr("stroke")) {
            if (*s == "1" || *s == "true")
                stroke = true;
            else if (*s == "0" || *s == "false")
                stroke = false;
            else
                return message("expected a boolean stroke attribute");
        }
        auto subs = read_commands(tree, el, fill, stroke);
        if (!subs) return Fail(subs.error());
        if (!first && (*w != out.w || *h != out.h))
            rescale(*subs, *w == 0 ? 1 : out.w / *w, *h == 0 ? 1 : out.h / *h);
        for (auto& s : *subs) out.subpaths.push_back(std::move(s));
        first = false;
    }
    if (auto ok = out.validate(); !ok) return Fail(ok.error());
    return out;
}

// ---- writing ----

void put_int(std::string& out, double v) { out += base::numtext::integer(path_json::round_i64(v)); }

struct Writer {
    std::string& out;
    std::string_view q;

    void open(std::string_view name) { out += fmt::format("<{}{}>", q, name); }
    void close(std::string_view name) { out += fmt::format("</{}{}>", q, name); }
    void point(Point p) {
        out += fmt::format("<{}pt x=\"", q);
        put_int(out, p.x);
        out += "\" y=\"";
        put_int(out, p.y);
        out += "\"/>";
    }
    void command(std::string_view name, std::initializer_list<Point> pts) {
        open(name);
        for (auto p : pts) point(p);
        close(name);
    }
    void segment(const Segment& s) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, M>) {
                    command("moveTo", {v.p});
                } else if constexpr (std::is_same_v<T, L>) {
                    command("lnTo", {v.p});
                } else if constexpr (std::is_same_v<T, Q>) {
                    command("quadBezTo", {v.c, v.p});
                } else if constexpr (std::is_same_v<T, C>) {
                    command("cubicBezTo", {v.c1, v.c2, v.p});
                } else {
                    out += fmt::format("<{}arcTo wR=\"", q);
                    put_int(out, v.wr);
                    out += "\" hR=\"";
                    put_int(out, v.hr);
                    out += "\" stAng=\"";
                    put_int(out, v.st_deg * 60000);
                    out += "\" swAng=\"";
                    put_int(out, v.sw_deg * 60000);
                    out += "\"/>";
                }
            },
            s);
    }
};

}  // namespace

std::expected<Path, PathError> parse_cust_geom(std::string_view xml) {
    auto tree = xml_tree::parse_ns(xml);
    if (tree) return read_cust_geom(*tree, tree->elements[0]);
    if (!tree.error().undeclared_prefix) return message(std::move(tree.error().message));
    std::string wrapped = fmt::format("<fragment xmlns:{}=\"{}\">{}</fragment>", *tree.error().undeclared_prefix,
                                      kDrawingMlNamespace, xml);
    auto second = xml_tree::parse_ns(wrapped);
    if (!second) return message(std::move(second.error().message));
    const Element& frag = second->elements[0];
    if (frag.children.size() != 1) return message("expected a single custGeom element");
    return read_cust_geom(*second, second->elements[frag.children[0]]);
}

std::string path_to_cust_geom_xml(const Path& path, std::string_view prefix) {
    std::string q = prefix.empty() ? std::string() : std::string(prefix) + ":";
    std::string out;
    Writer wr{out, q};
    out += fmt::format("<{0}custGeom><{0}avLst/><{0}gdLst/><{0}ahLst/><{0}cxnLst/>"
                       "<{0}rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/><{0}pathLst>",
                       q);
    std::int64_t w = path_json::round_i64(path.w);
    std::int64_t h = path_json::round_i64(path.h);
    const auto& subs = path.subpaths;
    for (std::size_t i = 0; i < subs.size();) {
        std::size_t j = i + 1;
        while (j < subs.size() && subs[j].fill == subs[i].fill && subs[j].stroke == subs[i].stroke) ++j;
        out += fmt::format("<{}path", q);
        if (w != 0) out += fmt::format(" w=\"{}\"", base::numtext::integer(w));
        if (h != 0) out += fmt::format(" h=\"{}\"", base::numtext::integer(h));
        if (subs[i].fill != PathFillMode::Norm) out += fmt::format(" fill=\"{}\"", base::wire::name(subs[i].fill));
        if (!subs[i].stroke) out += " stroke=\"0\"";
        out += '>';
        for (std::size_t k = i; k < j; ++k) {
            for (const auto& s : subs[k].segments) wr.segment(s);
            if (subs[k].closed) out += fmt::format("<{}close/>", q);
        }
        out += fmt::format("</{}path>", q);
        i = j;
    }
    out += fmt::format("</{0}pathLst></{0}custGeom>", q);
    return out;
}

}  // namespace pelkrender_geometry::cust_geom
