#include "pelkrender_geometry/presets.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/numtext.hpp"
#include "preset_text.hpp"
#include "xml_tree.hpp"

namespace pelkrender_geometry::presets {

namespace {

using xml_tree::Element;
using xml_tree::Tree;
using Fail = std::unexpected<std::string>;

std::string lacks(const Element& e, std::string_view attr) {
    return fmt::format("`{}` lacks `{}`", e.local_name(), attr);
}

std::string expected_found(std::string_view want, const Element& e) {
    return fmt::format("expected `{}`, found `{}`", want, e.local_name());
}

std::expected<std::string_view, std::string> required(const Element& e, std::string_view attr) {
    auto v = e.attr(attr);
    if (!v) return Fail(lacks(e, attr));
    return *v;
}

class Loader {
public:
    explicit Loader(const Tree& tree) : tree_(tree) {}

    const Element& at(std::uint32_t i) const { return tree_.elements[i]; }

    std::expected<std::vector<model::Guide>, std::string> guide_list(const Element& list) const {
        std::vector<model::Guide> out;
        for (std::uint32_t c : list.children) {
            const Element& gd = at(c);
            if (gd.local_name() != "gd") return Fail(expected_found("gd", gd));
            auto name = required(gd, "name");
            if (!name) return Fail(name.error());
            auto fmla = required(gd, "fmla");
            if (!fmla) return Fail(fmla.error());
            auto f = formula::Formula::from_str(*fmla);
            if (!f) return Fail(fmt::format("guide `{}`: {}", *name, f.error().to_string()));
            out.push_back({std::string(*name), std::move(*f)});
        }
        return out;
    }

    std::expected<model::PointDef, std::string> point(const Element& e) const {
        if (e.local_name() != "pt" && e.local_name() != "pos")
            return Fail(fmt::format("expected a point, found `{}`", e.local_name()));
        auto x = required(e, "x");
        if (!x) return Fail(x.error());
        auto y = required(e, "y");
        if (!y) return Fail(y.error());
        return model::PointDef{formula::Operand::parse(*x), formula::Operand::parse(*y)};
    }

    std::expected<model::ConnectionSiteDef, std::string> site(const Element& cxn) const {
        if (cxn.children.size() != 1 || at(cxn.children[0]).local_name() != "pos")
            return Fail(fmt::format("`{}` must contain exactly one `{}`", "cxn", "pos"));
        auto ang = required(cxn, "ang");
        if (!ang) return Fail(ang.error());
        auto pos = point(at(cxn.children[0]));
        if (!pos) return Fail(pos.error());
        return model::ConnectionSiteDef{formula::Operand::parse(*ang), pos->x, pos->y};
    }

    static std::expected<std::optional<double>, std::string> extent(const Element& e, std::string_view attr) {
        auto v = e.attr(attr);
        if (!v) return std::optional<double>();
        std::string_view digits = *v;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        bool ok = !digits.empty();
        for (char c : digits) ok = ok && c >= '0' && c <= '9';
        auto n = ok ? base::numtext::parse_u64(digits) : std::unexpected(base::numtext::NumError::InvalidDigit);
        if (!n) return Fail(fmt::format("bad path extent `{}`", *v));
        return std::optional<double>(static_cast<double>(*n));
    }

    static std::expected<bool, std::string> boolean(const Element& e, std::string_view attr) {
        auto v = e.attr(attr);
        if (!v) return true;
        if (*v == "1" || *v == "true") return true;
        if (*v == "0" || *v == "false") return false;
        return Fail(fmt::format("bad boolean `{}`", *v));
    }

    std::expected<model::PathDef, std::string> path(const Element& e) const {
        model::PathDef p;
        auto w = extent(e, "w");
        if (!w) return Fail(w.error());
        auto h = extent(e, "h");
        if (!h) return Fail(h.error());
        p.w = *w;
        p.h = *h;
        if (auto fill = e.attr("fill")) {
            auto mode = base::wire::parse<model::PathFillMode>(*fill);
            if (!mode) return Fail(fmt::format("bad fill `{}`", *fill));
            p.fill = *mode;
        }
        auto stroke = boolean(e, "stroke");
        if (!stroke) return Fail(stroke.error());
        auto extrusion = boolean(e, "extrusionOk");
        if (!extrusion) return Fail(extrusion.error());
        p.stroke = *stroke;
        p.extrusion_ok = *extrusion;
        for (std::uint32_t c : e.children) {
            const Element& cmd = at(c);
            std::string_view name = cmd.local_name();
            std::size_t need = name == "moveTo" || name == "lnTo" ? 1
                               : name == "quadBezTo"              ? 2
                               : name == "cubicBezTo"             ? 3
                                                                  : 0;
            if (need > 0) {
                std::vector<model::PointDef> pts;
                for (std::uint32_t k : cmd.children) {
                    auto pt = point(at(k));
                    if (!pt) return Fail(pt.error());
                    pts.push_back(std::move(*pt));
                }
                if (pts.size() != need)
                    return Fail(fmt::format("`{}` needs {} points, has {}", name, need, pts.size()));
                if (name == "moveTo") p.commands.emplace_back(model::MoveTo{pts[0]});
                else if (name == "lnTo") p.commands.emplace_back(model::LnTo{pts[0]});
                else if (name == "quadBezTo") p.commands.emplace_back(model::QuadBezTo{pts[0], pts[1]});
                else p.commands.emplace_back(model::CubicBezTo{pts[0], pts[1], pts[2]});
            } else if (name == "arcTo") {
                formula::Operand ops[4];
                const std::string_view names[4] = {"wR", "hR", "stAng", "swAng"};
                for (int i = 0; i < 4; ++i) {
                    auto v = required(cmd, names[i]);
                    if (!v) return Fail(v.error());
                    ops[i] = formula::Operand::parse(*v);
                }
                p.commands.emplace_back(model::ArcTo{ops[0], ops[1], ops[2], ops[3]});
            } else if (name == "close") {
                p.commands.emplace_back(model::Close{});
            } else {
                return Fail(fmt::format("unexpected path command `{}`", name));
            }
        }
        return p;
    }

    std::expected<model::GeometryDef, std::string> preset(const Element& e) const {
        model::GeometryDef def;
        for (std::uint32_t c : e.children) {
            const Element& part = at(c);
            std::string_view name = part.local_name();
            if (name == "avLst" || name == "gdLst") {
                auto list = guide_list(part);
                if (!list) return Fail(list.error());
                (name == "avLst" ? def.av_lst : def.gd_lst) = std::move(*list);
            } else if (name == "ahLst") {
                continue;
            } else if (name == "cxnLst") {
                for (std::uint32_t k : part.children) {
                    const Element& cxn = at(k);
                    if (cxn.local_name() != "cxn") return Fail(expected_found("cxn", cxn));
                    auto s = site(cxn);
                    if (!s) return Fail(s.error());
                    def.cxn_lst.push_back(std::move(*s));
                }
            } else if (name == "rect") {
                formula::Operand ops[4];
                const std::string_view names[4] = {"l", "t", "r", "b"};
                for (int i = 0; i < 4; ++i) {
                    auto v = required(part, names[i]);
                    if (!v) return Fail(v.error());
                    ops[i] = formula::Operand::parse(*v);
                }
                def.rect = model::RectDef{ops[0], ops[1], ops[2], ops[3]};
            } else if (name == "pathLst") {
                for (std::uint32_t k : part.children) {
                    const Element& pe = at(k);
                    if (pe.local_name() != "path") return Fail(expected_found("path", pe));
                    auto p = path(pe);
                    if (!p) return Fail(p.error());
                    def.path_lst.push_back(std::move(*p));
                }
            } else {
                return Fail(fmt::format("unexpected element `{}`", name));
            }
        }
        return def;
    }

private:
    const Tree& tree_;
};

struct Builtin {
    PresetTable table;
    std::vector<std::string> names;
};

const Builtin& builtin() {
    static const Builtin b = [] {
        Builtin out;
        out.table = load_builtin_or_stop(detail::preset_text());
        out.names.reserve(out.table.size());
        for (const auto& entry : out.table) out.names.push_back(entry.first);
        return out;
    }();
    return b;
}

}  // namespace

std::expected<PresetTable, std::string> parse_preset_definitions(std::string_view text) {
    auto tree = xml_tree::parse(text);
    if (!tree) return Fail(tree.error());
    Loader loader(*tree);
    PresetTable table;
    for (std::uint32_t c : tree->elements[0].children) {
        const Element& e = loader.at(c);
        std::string_view name = e.local_name();
        auto def = loader.preset(e);
        if (!def) return Fail(fmt::format("preset `{}`: {}", name, def.error()));
        auto it = table.find(name);
        if (it != table.end()) {
            if (!(it->second == *def)) return Fail(fmt::format("preset `{}` is defined twice, differently", name));
            continue;
        }
        table.emplace(std::string(name), std::move(*def));
    }
    if (table.empty()) return Fail(std::string("no preset definitions"));
    return table;
}

PresetTable load_builtin_or_stop(std::string_view text) {
    auto table = parse_preset_definitions(text);
    if (!table) {
        std::fprintf(stderr, "embedded presetShapeDefinitions.xml is invalid: %s\n", table.error().c_str());
        std::abort();
    }
    return std::move(*table);
}

const model::GeometryDef* preset(std::string_view name) {
    const auto& t = builtin().table;
    auto it = t.find(name);
    return it == t.end() ? nullptr : &it->second;
}

std::span<const std::string> preset_names() { return builtin().names; }

std::expected<eval::EvaluatedGeometry, eval::GeometryError> evaluate_preset(
    std::string_view name, std::span<const model::Guide> overrides, double w, double h) {
    const model::GeometryDef* def = preset(name);
    if (!def) return std::unexpected(eval::GeometryError::unknown_preset(name));
    return eval::evaluate(*def, overrides, w, h, 5400000.0);
}

}  // namespace pelkrender_geometry::presets
