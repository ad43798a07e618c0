#include "pelkrender_geometry/eval.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/numtext.hpp"

namespace pelkrender_geometry::eval {

GeometryError GeometryError::unknown_preset(std::string_view name) {
    return {UnknownPreset{std::string(name)}};
}
GeometryError GeometryError::invalid_shape_size(double width, double height) {
    return {InvalidShapeSize{width, height}};
}
GeometryError GeometryError::unknown_guide(std::string name, std::string context) {
    return {UnknownGuide{std::move(name), std::move(context)}};
}
GeometryError GeometryError::non_finite(std::string context) { return {NonFinite{std::move(context)}}; }

std::string GeometryError::to_string() const {
    if (auto* e = std::get_if<UnknownPreset>(&kind)) return fmt::format("unknown preset geometry `{}`", e->name);
    if (auto* e = std::get_if<InvalidShapeSize>(&kind))
        return fmt::format("invalid shape size {} x {}", base::numtext::plain(e->width),
                           base::numtext::plain(e->height));
    if (auto* e = std::get_if<UnknownGuide>(&kind))
        return fmt::format("unknown guide name `{}` in {}", e->name, e->context);
    return fmt::format("non-finite coordinate in {}", std::get<NonFinite>(kind).context);
}

namespace {

using model::GeometryDef;
using model::Guide;
using model::Operand;
using path::Point;

// Values of adjust values and guides by the definition's own names. Up to
// kInline entries (every preset fits) live on the stack, so an evaluation
// allocates only its result.
class NameTable {
public:
    NameTable(double w, double h, std::size_t capacity) : w_(w), h_(h) {
        if (capacity > kInline) {
            heap_.resize(capacity);
            entries_ = heap_.data();
        }
    }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    std::optional<double> operator()(std::string_view name) const {
        for (std::size_t i = 0; i < size_; ++i)
            if (entries_[i].first == name) return entries_[i].second;
        return formula::builtin_guide(name, w_, h_);
    }

    // The table holds at most the capacity given: one entry per adjust value
    // and guide of the definition.
    void set(std::string_view name, double value) {
        for (std::size_t i = 0; i < size_; ++i) {
            if (entries_[i].first == name) {
                entries_[i].second = value;
                return;
            }
        }
        entries_[size_++] = {name, value};
    }

private:
    using Entry = std::pair<std::string_view, double>;
    static constexpr std::size_t kInline = 256;
    double w_;
    double h_;
    std::array<Entry, kInline> inline_{};
    std::vector<Entry> heap_;
    Entry* entries_ = inline_.data();
    std::size_t size_ = 0;
};

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const path::PathCommand& c) {
    namespace ir = pelkrender_ir::path;
    return std::visit(
        [](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, ir::MoveTo> || std::is_same_v<T, ir::LineTo>) return finite(s.to);
            else if constexpr (std::is_same_v<T, ir::QuadTo>) return finite(s.ctrl) && finite(s.to);
            else if constexpr (std::is_same_v<T, ir::CubicTo>) return finite(s.ctrl1) && finite(s.ctrl2) && finite(s.to);
            else return true;
        },
        c);
}

class Evaluator {
public:
    Evaluator(const GeometryDef& def, std::span<const Guide> overrides, double w, double h, double max_sweep)
        : def_(def), overrides_(overrides), w_(w), h_(h), max_sweep_(max_sweep),
          names_(w, h, def.av_lst.size() + def.gd_lst.size()),
          arc_pieces_(path::max_arc_pieces(max_sweep)) {}

    std::expected<EvaluatedGeometry, GeometryError> run() {
        EvaluatedGeometry out;
        for (const Guide& av : def_.av_lst) {
            const formula::Formula* f = &av.fmla;
            for (const Guide& o : overrides_)
                if (o.name == av.name) f = &o.fmla;
            auto v = f->evaluate(names_);
            if (!v) return std::unexpected(GeometryError::unknown_guide(std::move(v.error()),
                                                                        fmt::format("adjust value `{}`", av.name)));
            names_.set(av.name, *v);
        }
        for (const Guide& o : overrides_) {
            bool known = false;
            for (const Guide& av : def_.av_lst) known = known || av.name == o.name;
            if (known) continue;
            bool seen = false;
            for (const std::string& n : out.ignored_adjustments) seen = seen || n == o.name;
            if (!seen) out.ignored_adjustments.push_back(o.name);
        }
        for (const Guide& gd : def_.gd_lst) {
            auto v = gd.fmla.evaluate(names_);
            if (!v)
                return std::unexpected(
                    GeometryError::unknown_guide(std::move(v.error()), fmt::format("guide `{}`", gd.name)));
            names_.set(gd.name, *v);
        }
        out.paths.reserve(def_.path_lst.size());
        for (std::size_t p = 0; p < def_.path_lst.size(); ++p) {
            auto sp = eval_path(p);
            if (!sp) return std::unexpected(std::move(sp.error()));
            out.paths.push_back(std::move(*sp));
        }
        out.connection_sites.reserve(def_.cxn_lst.size());
        for (std::size_t i = 0; i < def_.cxn_lst.size(); ++i) {
            const auto& site = def_.cxn_lst[i];
            auto ctx = [&] { return fmt::format("connection site {}", i); };
            double ang = 0, x = 0, y = 0;
            if (auto e = resolve(site.ang, ang, ctx)) return std::unexpected(std::move(*e));
            if (auto e = resolve(site.x, x, ctx)) return std::unexpected(std::move(*e));
            if (auto e = resolve(site.y, y, ctx)) return std::unexpected(std::move(*e));
            double deg = ang / 60000.0;
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(deg))
                return std::unexpected(GeometryError::non_finite(ctx()));
            out.connection_sites.push_back({x, y, deg});
        }
        if (def_.rect) {
            auto ctx = [] { return std::string("text rectangle"); };
            TextRect r;
            if (auto e = resolve(def_.rect->l, r.l, ctx)) return std::unexpected(std::move(*e));
            if (auto e = resolve(def_.rect->t, r.t, ctx)) return std::unexpected(std::move(*e));
            if (auto e = resolve(def_.rect->r, r.r, ctx)) return std::unexpected(std::move(*e));
            if (auto e = resolve(def_.rect->b, r.b, ctx)) return std::unexpected(std::move(*e));
            if (!std::isfinite(r.l) || !std::isfinite(r.t) || !std::isfinite(r.r) || !std::isfinite(r.b))
                return std::unexpected(GeometryError::non_finite(ctx()));
            out.text_rect = r;
        } else {
            out.text_rect = {0.0, 0.0, w_, h_};
        }
        return out;
    }

private:
    template <class Context>
    std::optional<GeometryError> resolve(const Operand& o, double& out, Context&& ctx) const {
        if (auto* n = std::get_if<Operand::Number>(&o.value)) {
            out = n->value;
            return std::nullopt;
        }
        const std::string& name = std::get<Operand::Guide>(o.value).name;
        auto v = names_(name);
        if (!v) return GeometryError::unknown_guide(name, ctx());
        out = *v;
        return std::nullopt;
    }

    std::expected<ShapePath, GeometryError> eval_path(std::size_t p) {
        const model::PathDef& def = def_.path_lst[p];
        double sx = def.w && *def.w != 0 ? w_ / *def.w : 1.0;
        double sy = def.h && *def.h != 0 ? h_ / *def.h : 1.0;
        path::PathBuilder b;
        // Room for the most a command can append (an implicit move, and up to
        // arc_pieces curves for an arc), so the list never grows.
        std::size_t room = 0;
        for (const auto& cmd : def.commands) room += std::holds_alternative<model::ArcTo>(cmd) ? 1 + arc_pieces_ : 2;
        b.commands.reserve(room);
        for (std::size_t c = 0; c < def.commands.size(); ++c) {
            auto ctx = [&] { return fmt::format("path {} command {}", p, c); };
            std::optional<GeometryError> err;
            auto point = [&](const model::PointDef& d, Point& out) {
                if (!err) err = resolve(d.x, out.x, ctx);
                if (!err) err = resolve(d.y, out.y, ctx);
                out.x *= sx;
                out.y *= sy;
            };
            std::visit(
                [&](const auto& cmd) {
                    using T = std::decay_t<decltype(cmd)>;
                    if constexpr (std::is_same_v<T, model::MoveTo>) {
                        Point a;
                        point(cmd.pt, a);
                        if (!err) b.move_to(a);
                    } else if constexpr (std::is_same_v<T, model::LnTo>) {
                        Point a;
                        point(cmd.pt, a);
                        if (!err) b.line_to(a);
                    } else if constexpr (std::is_same_v<T, model::QuadBezTo>) {
                        Point c1, a;
                        point(cmd.ctrl, c1);
                        point(cmd.pt, a);
                        if (!err) b.quad_to(c1, a);
                    } else if constexpr (std::is_same_v<T, model::CubicBezTo>) {
                        Point c1, c2, a;
                        point(cmd.ctrl1, c1);
                        point(cmd.ctrl2, c2);
                        point(cmd.pt, a);
                        if (!err) b.cubic_to(c1, c2, a);
                    } else if constexpr (std::is_same_v<T, model::ArcTo>) {
                        double wr = 0, hr = 0, st = 0, sw = 0;
                        if (!err) err = resolve(cmd.wR, wr, ctx);
                        if (!err) err = resolve(cmd.hR, hr, ctx);
                        if (!err) err = resolve(cmd.stAng, st, ctx);
                        if (!err) err = resolve(cmd.swAng, sw, ctx);
                        if (err) return;
                        if (!std::isfinite(wr) || !std::isfinite(hr) || !std::isfinite(st) || !std::isfinite(sw)) {
                            err = GeometryError::non_finite(ctx());
                            return;
                        }
                        path::append_arc(b, wr, hr, sx * wr, sy * hr, st, sw, max_sweep_);
                    } else {
                        b.close();
                    }
                },
                def.commands[c]);
            if (err) return std::unexpected(std::move(*err));
        }
        for (const path::PathCommand& cmd : b.commands)
            if (!finite(cmd)) return std::unexpected(GeometryError::non_finite(fmt::format("path {}", p)));
        return ShapePath{std::move(b.commands), def.stroke, def.extrusion_ok, def.fill};
    }

    const GeometryDef& def_;
    std::span<const Guide> overrides_;
    double w_;
    double h_;
    double max_sweep_;
    NameTable names_;
    std::size_t arc_pieces_;
};

}  // namespace

std::expected<EvaluatedGeometry, GeometryError> evaluate(const GeometryDef& def, std::span<const Guide> overrides,
                                                         double w, double h, double max_arc_sweep) {
    if (!std::isfinite(w) || w < 0 || !std::isfinite(h) || h < 0)
        return std::unexpected(GeometryError::invalid_shape_size(w, h));
    return Evaluator(def, overrides, w, h, max_arc_sweep).run();
}

}  // namespace pelkrender_geometry::eval
