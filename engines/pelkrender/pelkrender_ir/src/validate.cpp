// The render IR checker: resource pass, page pass and omission pass. Every
// check stops at the first broken rule and reports it with its locator.
#include "pelkrender_ir/validate.hpp"

#include <cmath>
#include <expected>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "validate_detail.hpp"

namespace pelkrender_ir::validate {
namespace {

using annotation::Annotation;
using color::ColorSpace;
using geometry::Point;
using geometry::Rect;
using Fault = std::expected<void, ValidationErrorKind>;

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool finite(const Rect& r) {
    return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height);
}
bool finite(const geometry::Affine& t) {
    return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.e) && finite(t.f);
}

// Finite, then > 0.
Fault positive(double v, std::string_view field) {
    if (!finite(v)) return std::unexpected(NonFinite{std::string(field)});
    if (!(v > 0)) return std::unexpected(NotPositive{std::string(field), v});
    return {};
}

// Finite, then >= 0.
Fault non_negative(double v, std::string_view field) {
    if (!finite(v)) return std::unexpected(NonFinite{std::string(field)});
    if (v < 0) return std::unexpected(Negative{std::string(field), v});
    return {};
}

// Finite, then within [min, max].
Fault in_range(double v, double min, double max, std::string_view field) {
    if (!finite(v)) return std::unexpected(NonFinite{std::string(field)});
    if (v < min || v > max) return std::unexpected(OutOfRange{std::string(field), v, min, max});
    return {};
}

struct Range {
    double min;
    double max;
};

constexpr Range kUnit{0.0, 1.0};

class Checker {
public:
    explicit Checker(const ValidationContext& ctx) : ctx_(ctx) {}

    // Component count of a space, after checking its table reference.
    std::expected<std::size_t, ValidationErrorKind> components(const ColorSpace& space) const {
        struct Visit {
            const ValidationContext& ctx;
            std::expected<std::size_t, ValidationErrorKind> operator()(const color::DeviceGray&) const { return 1; }
            std::expected<std::size_t, ValidationErrorKind> operator()(const color::DeviceRgb&) const { return 3; }
            std::expected<std::size_t, ValidationErrorKind> operator()(const color::DeviceCmyk&) const { return 4; }
            std::expected<std::size_t, ValidationErrorKind> operator()(const color::IccBased& s) const {
                if (s.id.value >= ctx.icc_profiles.size()) {
                    return std::unexpected(UnknownIccProfile{s.id.value, ctx.icc_profiles.size()});
                }
                return ctx.icc_profiles[s.id.value].components;
            }
            std::expected<std::size_t, ValidationErrorKind> operator()(const color::Resource& s) const {
                if (s.id.value >= ctx.color_spaces.size()) {
                    return std::unexpected(UnknownColorSpace{s.id.value, ctx.color_spaces.size()});
                }
                const auto& res = ctx.color_spaces[s.id.value];
                if (std::holds_alternative<color::Lab>(res)) return 3;
                if (std::holds_alternative<color::Separation>(res)) return 1;
                return std::get<color::DeviceN>(res).names.size();
            }
        };
        return std::visit(Visit{ctx_}, space);
    }

    // Range of component k of a space whose reference was already checked.
    Range component_range(const ColorSpace& space, std::size_t k) const {
        if (const auto* icc = std::get_if<color::IccBased>(&space)) {
            const auto& range = ctx_.icc_profiles[icc->id.value].range;
            if (2 * k + 1 < range.size()) {
                return Range{range[2 * k], range[2 * k + 1]};
            }
            return Range{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        }
        if (const auto* res = std::get_if<color::Resource>(&space)) {
            if (const auto* lab = std::get_if<color::Lab>(&ctx_.color_spaces[res->id.value])) {
                if (k == 0) return Range{0.0, 100.0};
                if (k == 1) return Range{lab->range[0], lab->range[1]};
                return Range{lab->range[2], lab->range[3]};
            }
        }
        return kUnit;
    }

    // Count, then each component finite and within its range.
    Fault colour_components(const std::vector<double>& values, const std::optional<ColorSpace>& space,
                            std::string_view field) const {
        std::size_t expected = 0;
        if (space) {
            auto n = components(*space);
            if (!n) return std::unexpected(n.error());
            expected = *n;
        }
        if (values.size() != expected) {
            return std::unexpected(ComponentCount{std::string(field), values.size(), expected});
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
            const Range r = component_range(*space, k);
            PELK_TRY(in_range(values[k], r.min, r.max, field));
        }
        return {};
    }

    static Fault path(const path::Path& p, std::string_view field) {
        if (p.segments.empty()) return {};
        if (!std::holds_alternative<path::MoveTo>(p.segments.front())) return std::unexpected(PathMissingMoveTo{});
        for (const auto& seg : p.segments) {
            bool ok = true;
            if (const auto* m = std::get_if<path::MoveTo>(&seg)) {
                ok = finite(m->to);
            } else if (const auto* l = std::get_if<path::LineTo>(&seg)) {
                ok = finite(l->to);
            } else if (const auto* q = std::get_if<path::QuadTo>(&seg)) {
                ok = finite(q->ctrl) && finite(q->to);
            } else if (const auto* c = std::get_if<path::CubicTo>(&seg)) {
                ok = finite(c->ctrl1) && finite(c->ctrl2) && finite(c->to);
            }
            if (!ok) return std::unexpected(NonFinite{std::string(field)});
        }
        return {};
    }

    Fault stops(const std::vector<paint::GradientStop>& stops,
                const std::optional<ColorSpace>& space) const {
        if (stops.empty()) return std::unexpected(NoGradientStops{});
        double previous = 0.0;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const auto& s = stops[i];
            PELK_TRY(in_range(s.offset, 0.0, 1.0, "stops.offset"));
            if (s.offset < previous) return std::unexpected(GradientStopsOutOfOrder{i});
            previous = s.offset;
            PELK_TRY(colour_components(s.components, space, "stops.components"));
        }
        return {};
    }

    Fault paint(const paint::Paint& p) const {
        if (std::holds_alternative<paint::Rgba>(p)) return {};
        if (const auto* c = std::get_if<paint::Color>(&p)) {
            return colour_components(c->components, c->space, "paint.components");
        }
        if (const auto* g = std::get_if<paint::LinearGradient>(&p)) {
            if (!finite(g->start)) return std::unexpected(NonFinite{"paint.start"});
            if (!finite(g->end)) return std::unexpected(NonFinite{"paint.end"});
            if (g->start == g->end) return std::unexpected(DegenerateGradient{});
            return stops(g->stops, g->interpolation_space);
        }
        if (const auto* g = std::get_if<paint::RadialGradient>(&p)) {
            if (!finite(g->start_center)) return std::unexpected(NonFinite{"paint.start_center"});
            PELK_TRY(non_negative(g->start_radius, "paint.start_radius"));
            if (!finite(g->end_center)) return std::unexpected(NonFinite{"paint.end_center"});
            PELK_TRY(non_negative(g->end_radius, "paint.end_radius"));
            const bool same_circle = g->start_center == g->end_center && g->start_radius == g->end_radius;
            const bool both_points = g->start_radius == 0 && g->end_radius == 0;
            if (same_circle || both_points) return std::unexpected(DegenerateGradient{});
            return stops(g->stops, g->interpolation_space);
        }
        const auto& img = std::get<paint::ImagePaint>(p);
        if (img.image.value >= ctx_.image_count) return std::unexpected(UnknownImage{img.image.value, ctx_.image_count});
        if (!finite(img.rect)) return std::unexpected(NonFinite{"paint.rect"});
        if (!(img.rect.width > 0)) return std::unexpected(NotPositive{"paint.rect.width", img.rect.width});
        if (!(img.rect.height > 0)) return std::unexpected(NotPositive{"paint.rect.height", img.rect.height});
        return {};
    }

    static Fault stroke_style(const paint::StrokeStyle& s) {
        if (const auto* w = std::get_if<paint::UserSpace>(&s.width)) {
            PELK_TRY(non_negative(w->width, "style.width"));
        }
        PELK_TRY(in_range(s.miter_limit, 1.0, std::numeric_limits<double>::max(), "style.miter_limit"));
        if (s.dash) {
            if (!finite(s.dash->phase)) return std::unexpected(NonFinite{"style.dash.phase"});
            bool any_nonzero = false;
            for (const double v : s.dash->array) {
                PELK_TRY(non_negative(v, "style.dash.array"));
                any_nonzero = any_nonzero || v != 0;
            }
            if (!any_nonzero) return std::unexpected(ZeroDashPattern{});
            if (s.dash->array.size() % 2 != 0) return std::unexpected(OddDashArray{s.dash->array.size()});
        }
        return {};
    }

    Fault glyph_run(const text::GlyphRun& run, bool in_clip) const {
        if (run.font.value >= ctx_.font_count) return std::unexpected(UnknownFont{run.font.value, ctx_.font_count});
        PELK_TRY(positive(run.size, "size"));
        if (!finite(run.origin)) return std::unexpected(NonFinite{"origin"});
        if (const auto* g = std::get_if<text::ShapedGlyphs>(&run.shaping)) {
            const std::size_t n = g->glyph_ids.size();
            if (g->advances.size() != n || g->offsets.size() != n || g->clusters.size() != n) {
                return std::unexpected(GlyphArrayLengthMismatch{n, g->advances.size(), g->offsets.size(), g->clusters.size()});
            }
            for (const double a : g->advances) {
                if (!finite(a)) return std::unexpected(NonFinite{"shaping.advances"});
            }
            for (const auto& o : g->offsets) {
                if (!finite(o.x) || !finite(o.y)) return std::unexpected(NonFinite{"shaping.offsets"});
            }
            const std::size_t len = run.text.size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t c = g->clusters[i];
                const bool inside = len == 0 ? c == 0 : c < len;
                if (!inside) return std::unexpected(ClusterOutOfBounds{i, c, len});
                if (c != 0 && (static_cast<unsigned char>(run.text[c]) & 0xC0) == 0x80) {
                    return std::unexpected(ClusterNotCharBoundary{i, c});
                }
            }
        }
        if (text::adds_to_clip(run.mode) && !in_clip) return std::unexpected(TextClipModeOutsideClip{});
        if (run.fill.has_value() != text::uses_fill(run.mode)) return std::unexpected(TextPaintMismatch{"fill"});
        if (run.stroke.has_value() != text::uses_stroke(run.mode)) return std::unexpected(TextPaintMismatch{"stroke"});
        if (run.fill) PELK_TRY(paint(*run.fill));
        if (run.stroke) {
            PELK_TRY(stroke_style(run.stroke->style));
            PELK_TRY(paint(run.stroke->paint));
        }
        return {};
    }

    // Sampled function that maps 1 input to 1 output in [0, 1].
    static Fault transfer(const color::SampledFunction& f) {
        if (f.size.size() != 1 || f.outputs != 1) {
            return std::unexpected(SampledFunctionShape{f.size.size(), f.outputs, 1, 1});
        }
        if (f.size[0] < 2) return std::unexpected(SampledFunctionTooFewSamples{0, f.size[0]});
        if (f.samples.size() != f.size[0]) return std::unexpected(SampleCountMismatch{f.samples.size(), f.size[0]});
        for (const double v : f.samples) {
            PELK_TRY(in_range(v, 0.0, 1.0, "transfer"));
        }
        return {};
    }

    // The op walker. Faults leave the locator stack as it was at the fault.
    Fault ops(const std::vector<op::Op>& list, std::size_t depth) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            steps_.push_back(document::OpStep{i});
            PELK_TRY(one_op(list[i], depth));
            steps_.pop_back();
        }
        return {};
    }

    Fault one_op(const op::Op& o, std::size_t depth) {
        if (const auto* f = std::get_if<op::Fill>(&o)) {
            PELK_TRY(path(f->path, "path"));
            return paint(f->paint);
        }
        if (const auto* s = std::get_if<op::Stroke>(&o)) {
            PELK_TRY(path(s->path, "path"));
            PELK_TRY(stroke_style(s->style));
            return paint(s->paint);
        }
        if (const auto* img = std::get_if<op::ImageOp>(&o)) {
            if (img->image.value >= ctx_.image_count) return std::unexpected(UnknownImage{img->image.value, ctx_.image_count});
            if (!finite(img->rect)) return std::unexpected(NonFinite{"rect"});
            if (img->rect.width < 0) return std::unexpected(Negative{"rect", img->rect.width});
            if (img->rect.height < 0) return std::unexpected(Negative{"rect", img->rect.height});
            return {};
        }
        if (const auto* run = std::get_if<text::GlyphRun>(&o)) return glyph_run(*run, false);
        if (const auto* g = std::get_if<op::Group>(&o)) return check_group(*g, depth, false);
        const auto& unknown = std::get<op::UnknownOp>(o);
        if (!ctx_.newer_minor || op::is_known_kind(unknown.kind)) return std::unexpected(UnexpectedUnknownOp{unknown.kind});
        return {};
    }

    // Depth is checked before anything inside the group is looked at, so the
    // walk never goes deeper than kMaxGroupDepth groups.
    Fault check_group(const op::Group& g, std::size_t depth, bool soft_mask_group) {
        if (depth >= kMaxGroupDepth) return std::unexpected(GroupTooDeep{kMaxGroupDepth});
        if (!finite(g.transform)) return std::unexpected(NonFinite{"transform"});
        const op::TextClip* text_clip = nullptr;
        if (g.clip) {
            if (const auto* pc = std::get_if<op::PathClip>(&g.clip->value)) {
                PELK_TRY(path(pc->path, "clip.path"));
            } else {
                text_clip = &std::get<op::TextClip>(g.clip->value);
                bool adds = false;
                for (const auto& run : text_clip->runs) {
                    adds = adds || text::adds_to_clip(run.mode);
                }
                if (!adds) return std::unexpected(TextClipWithoutClipRun{});
            }
        }
        PELK_TRY(in_range(g.opacity, 0.0, 1.0, "opacity"));
        if (g.blend_space) {
            if (!g.isolated && !soft_mask_group) return std::unexpected(BlendSpaceOnNonIsolatedGroup{});
            auto n = components(*g.blend_space);
            if (!n) return std::unexpected(n.error());
        }
        if (g.structure) {
            if (soft_mask_group) return std::unexpected(StructureInSoftMask{});
            if (const auto* h = std::get_if<annotation::role::Heading>(&g.structure->role)) {
                if (h->level < 1 || h->level > 6) return std::unexpected(InvalidHeadingLevel{h->level});
            }
        }
        if (text_clip) {
            for (std::size_t i = 0; i < text_clip->runs.size(); ++i) {
                steps_.push_back(document::ClipRunStep{i});
                PELK_TRY(glyph_run(text_clip->runs[i], true));
                steps_.pop_back();
            }
        }
        if (g.soft_mask) {
            const op::SoftMask& mask = *g.soft_mask;
            steps_.push_back(document::SoftMaskStep{});
            if (mask.backdrop) {
                if (mask.kind == op::SoftMaskKind::Alpha) return std::unexpected(MaskBackdropOnAlphaMask{});
                if (mask.backdrop->color.a != 255) return std::unexpected(MaskBackdropNotOpaque{});
                PELK_TRY(colour_components(mask.backdrop->components, mask.group.blend_space,
                                             "backdrop.components"));
            }
            if (mask.transfer) PELK_TRY(transfer(*mask.transfer));
            PELK_TRY(check_group(mask.group, depth + 1, true));
            steps_.pop_back();
        }
        return ops(g.ops, depth + 1);
    }

    const std::vector<document::LocatorStep>& steps() const { return steps_; }

private:
    const ValidationContext& ctx_;
    std::vector<document::LocatorStep> steps_;
};

// --- annotations ---------------------------------------------------------

bool inside(double v, double extent) {
    constexpr double kTolerance = 0.002;
    return v >= -kTolerance && v <= extent + kTolerance;
}

bool inside(Point p, const geometry::Size& page) { return inside(p.x, page.width) && inside(p.y, page.height); }

// Finite, non-negative extent, inside the page.
Fault page_rect(const Rect& r, const geometry::Size& page, std::string_view field) {
    if (!finite(r)) return std::unexpected(NonFinite{std::string(field)});
    if (r.width < 0) return std::unexpected(Negative{std::string(field), r.width});
    if (r.height < 0) return std::unexpected(Negative{std::string(field), r.height});
    if (!inside(r.x, page.width) || !inside(r.y, page.height) || !inside(r.x + r.width, page.width) ||
        !inside(r.y + r.height, page.height)) {
        return std::unexpected(OutsidePage{std::string(field)});
    }
    return {};
}

Fault markup(const annotation::MarkupInfo& m) {
    if (m.id && m.id->empty()) return std::unexpected(EmptyString{"markup.id"});
    if (m.reply_to && m.reply_to->empty()) return std::unexpected(EmptyString{"markup.reply_to"});
    if (m.date && !detail::valid_date(*m.date)) return std::unexpected(InvalidDate{"markup.date"});
    return {};
}

Fault text_markup(const annotation::TextMarkupAnnotation& a, const geometry::Size& page) {
    if (a.quads.empty()) return std::unexpected(NoQuads{});
    for (const auto& q : a.quads) {
        for (const Point p : {q.top_left, q.top_right, q.bottom_left, q.bottom_right}) {
            if (!finite(p)) return std::unexpected(NonFinite{"quads"});
            if (!inside(p, page)) return std::unexpected(OutsidePage{"quads"});
        }
    }
    return {};
}

Fault one_annotation(const Annotation& a, const geometry::Size& page, const Checker& checker,
                     std::size_t page_count) {
    if (const auto* link = std::get_if<annotation::LinkAnnotation>(&a)) {
        if (!finite(link->rect)) return std::unexpected(NonFinite{"rect"});
        if (link->rect.width < 0) return std::unexpected(Negative{"rect", link->rect.width});
        if (link->rect.height < 0) return std::unexpected(Negative{"rect", link->rect.height});
        if (const auto* t = std::get_if<annotation::PageTarget>(&link->target)) {
            if (t->index >= page_count) return std::unexpected(UnknownPageTarget{t->index, page_count});
            if (t->point && !finite(*t->point)) return std::unexpected(NonFinite{"target.point"});
        } else if (std::get<annotation::UriTarget>(link->target).uri.empty()) {
            return std::unexpected(EmptyString{"target.uri"});
        }
        return {};
    }
    PELK_TRY(markup(*annotation::markup_of(a)));
    if (const auto* t = std::get_if<annotation::TextAnnotation>(&a)) {
        PELK_TRY(page_rect(t->rect, page, "rect"));
        if (t->popup) PELK_TRY(page_rect(t->popup->rect, page, "popup.rect"));
        return {};
    }
    if (const auto* f = std::get_if<annotation::FreeTextAnnotation>(&a)) {
        PELK_TRY(page_rect(f->rect, page, "rect"));
        PELK_TRY(non_negative(f->border_width, "border_width"));
        for (const auto& run : f->runs) {
            PELK_TRY(checker.glyph_run(run, false));
        }
        return {};
    }
    if (const auto* h = std::get_if<annotation::Highlight>(&a)) return text_markup(*h, page);
    if (const auto* u = std::get_if<annotation::Underline>(&a)) return text_markup(*u, page);
    return text_markup(std::get<annotation::StrikeOut>(a), page);
}

ValidationError at_annotation(std::size_t page, std::size_t index, ValidationErrorKind kind) {
    return ValidationError{fmt::format("page[{}]/annotation[{}]", page, index), std::move(kind)};
}

// Unique ids, reply targets that exist, no reply cycles.
std::expected<void, ValidationError> annotation_identities(const std::vector<Annotation>& list,
                                                           std::size_t page_index) {
    const std::size_t n = list.size();
    std::unordered_map<std::string_view, std::size_t> ids;
    for (std::size_t i = 0; i < n; ++i) {
        const auto* m = annotation::markup_of(list[i]);
        if (m && m->id && !ids.emplace(*m->id, i).second) {
            return std::unexpected(at_annotation(page_index, i, DuplicateAnnotationId{*m->id}));
        }
    }
    // next[i]: the annotation that i replies to, or n for none.
    std::vector<std::size_t> next(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto* m = annotation::markup_of(list[i]);
        if (!m || !m->reply_to) continue;
        const auto it = ids.find(*m->reply_to);
        if (it == ids.end()) {
            return std::unexpected(at_annotation(page_index, i, UnknownReplyTarget{*m->reply_to}));
        }
        next[i] = it->second;
    }
    // Every annotation has at most one successor, so the annotations that lie
    // on a cycle are found in one linear pass; the first of them in page
    // order is the one whose reply chain comes back to it first.
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(n, kUnseen);
    std::vector<bool> on_cycle(n, false);
    for (std::size_t start = 0; start < n; ++start) {
        std::size_t cur = start;
        while (cur != n && state[cur] == kUnseen) {
            state[cur] = kOnPath;
            cur = next[cur];
        }
        if (cur != n && state[cur] == kOnPath) {
            std::size_t c = cur;
            do {
                on_cycle[c] = true;
                c = next[c];
            } while (c != cur);
        }
        for (cur = start; cur != n && state[cur] == kOnPath; cur = next[cur]) {
            state[cur] = kDone;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (on_cycle[i]) return std::unexpected(at_annotation(page_index, i, ReplyCycle{}));
    }
    return {};
}

// --- resources -------------------------------------------------------------

ValidationError at(std::string locator, ValidationErrorKind kind) {
    return ValidationError{std::move(locator), std::move(kind)};
}

Fault font(const text::FontResource& f) {
    if (f.family.empty()) return std::unexpected(EmptyString{"family"});
    if (f.weight < 1 || f.weight > 1000) return std::unexpected(InvalidFontWeight{f.weight});
    if (f.units_per_em && *f.units_per_em == 0) return std::unexpected(ZeroUnitsPerEm{});
    if (const auto* named = std::get_if<text::NamedFace>(&f.source)) {
        if (named->name.empty()) return std::unexpected(EmptyString{"source.name"});
    } else {
        if (resource::view(std::get<text::EmbeddedFace>(f.source).data).empty()) return std::unexpected(EmptyResourceData{});
        if (!f.units_per_em) return std::unexpected(MissingUnitsPerEm{});
    }
    return {};
}

Fault image(const resource::ImageResource& img) {
    if (const auto* e = std::get_if<resource::EmbeddedImage>(&img.source)) {
        if (resource::view(e->bytes).empty()) return std::unexpected(EmptyResourceData{});
    } else if (std::get<resource::KeyedImage>(img.source).key.empty()) {
        return std::unexpected(EmptyString{"source.key"});
    }
    if (img.mime.empty()) return std::unexpected(EmptyString{"mime"});
    if (img.intrinsic_size && (img.intrinsic_size->width == 0 || img.intrinsic_size->height == 0)) {
        return std::unexpected(ZeroIntrinsicSize{});
    }
    return {};
}

Fault icc_profile(const color::IccProfile& p) {
    if (resource::view(p.data).empty()) return std::unexpected(EmptyResourceData{});
    if (p.components != 1 && p.components != 3 && p.components != 4) return std::unexpected(InvalidIccComponents{p.components});
    if (p.range.size() != 2u * p.components) return std::unexpected(ComponentCount{"range", p.range.size(), 2u * p.components});
    for (std::size_t k = 0; k + 1 < p.range.size(); k += 2) {
        if (!finite(p.range[k]) || !finite(p.range[k + 1]) || p.range[k] > p.range[k + 1]) {
            return std::unexpected(InvalidRange{"range"});
        }
    }
    return {};
}

Fault lab(const color::Lab& l) {
    PELK_TRY(positive(l.white_point.x, "white_point.x"));
    PELK_TRY(in_range(l.white_point.y, 1.0, 1.0, "white_point.y"));
    PELK_TRY(positive(l.white_point.z, "white_point.z"));
    for (const double v : {l.black_point.x, l.black_point.y, l.black_point.z}) {
        PELK_TRY(non_negative(v, "black_point"));
    }
    const auto& r = l.range;
    if (!finite(r[0]) || !finite(r[1]) || !finite(r[2]) || !finite(r[3]) || r[0] > r[1] || r[2] > r[3]) {
        return std::unexpected(InvalidRange{"range"});
    }
    return {};
}

// Alternate space and tint transform of a Separation or DeviceN space.
Fault tint(const ColorSpace& alternate, const color::SampledFunction& f, std::size_t inputs,
           const Checker& checker, const ValidationContext& ctx) {
    if (const auto* res = std::get_if<color::Resource>(&alternate)) {
        if (res->id.value < ctx.color_spaces.size() &&
            !std::holds_alternative<color::Lab>(ctx.color_spaces[res->id.value])) {
            return std::unexpected(InvalidAlternateSpace{});
        }
    }
    auto outputs = checker.components(alternate);
    if (!outputs) return std::unexpected(outputs.error());
    if (f.size.size() != inputs || f.outputs != *outputs) {
        return std::unexpected(SampledFunctionShape{f.size.size(), f.outputs, inputs, *outputs});
    }
    std::uint64_t expected = f.outputs;
    bool overflow = false;
    for (std::size_t d = 0; d < f.size.size(); ++d) {
        if (f.size[d] < 2) return std::unexpected(SampledFunctionTooFewSamples{d, f.size[d]});
        overflow = overflow || __builtin_mul_overflow(expected, std::uint64_t{f.size[d]}, &expected);
    }
    if (overflow) return std::unexpected(SampleCountMismatch{f.samples.size(), std::nullopt});
    if (f.samples.size() != expected) return std::unexpected(SampleCountMismatch{f.samples.size(), expected});
    for (std::size_t j = 0; j < f.samples.size(); ++j) {
        const Range r = checker.component_range(alternate, j % f.outputs);
        PELK_TRY(in_range(f.samples[j], r.min, r.max, "tint_transform"));
    }
    return {};
}

Fault color_space(const color::ColorSpaceResource& cs, const Checker& checker, const ValidationContext& ctx) {
    if (const auto* l = std::get_if<color::Lab>(&cs)) return lab(*l);
    if (const auto* sep = std::get_if<color::Separation>(&cs)) {
        if (sep->name.empty()) return std::unexpected(EmptyString{"name"});
        return tint(sep->alternate, sep->tint_transform, 1, checker, ctx);
    }
    const auto& dn = std::get<color::DeviceN>(cs);
    if (dn.names.empty()) return std::unexpected(EmptyString{"names"});
    for (const auto& name : dn.names) {
        if (name.empty()) return std::unexpected(EmptyString{"names"});
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& name : dn.names) {
        if (name != "None" && !seen.insert(name).second) return std::unexpected(DuplicateColorant{name});
    }
    return tint(dn.alternate, dn.tint_transform, dn.names.size(), checker, ctx);
}

std::expected<void, ValidationError> omissions(const document::Document& doc) {
    for (std::size_t i = 0; i < doc.omissions.size(); ++i) {
        const auto& o = doc.omissions[i];
        std::optional<ValidationErrorKind> fault;
        if (o.locator.empty()) {
            fault = EmptyString{"locator"};
        } else if (!detail::valid_omission_kind(o.kind)) {
            fault = InvalidOmissionKind{o.kind};
        } else if (o.reason.empty()) {
            fault = EmptyString{"reason"};
        }
        if (fault) return std::unexpected(at(fmt::format("omission[{}]", i), std::move(*fault)));
    }
    return {};
}

}  // namespace

std::expected<ValidationContext, ValidationError> validate_resources(const document::Document& doc,
                                                                     std::size_t page_count) {
    if (doc.ir_version.major != document::IrVersion::current().major) {
        return std::unexpected(at("document", UnsupportedIrVersion{doc.ir_version}));
    }
    if (page_count == 0) return std::unexpected(at("document", NoPages{}));

    ValidationContext ctx;
    ctx.icc_profiles = doc.icc_profiles;
    ctx.color_spaces = doc.color_spaces;
    ctx.font_count = doc.fonts.size();
    ctx.image_count = doc.images.size();
    ctx.page_count = page_count;
    ctx.newer_minor = doc.ir_version.minor > document::IrVersion::current().minor;

    for (std::size_t i = 0; i < doc.fonts.size(); ++i) {
        if (Fault f = font(doc.fonts[i]); !f) return std::unexpected(at(fmt::format("font[{}]", i), std::move(f.error())));
    }
    for (std::size_t i = 0; i < doc.images.size(); ++i) {
        if (Fault f = image(doc.images[i]); !f) return std::unexpected(at(fmt::format("image[{}]", i), std::move(f.error())));
    }
    for (std::size_t i = 0; i < doc.icc_profiles.size(); ++i) {
        if (Fault f = icc_profile(doc.icc_profiles[i]); !f) {
            return std::unexpected(at(fmt::format("icc_profile[{}]", i), std::move(f.error())));
        }
    }
    const Checker checker(ctx);
    for (std::size_t i = 0; i < doc.color_spaces.size(); ++i) {
        if (Fault f = color_space(doc.color_spaces[i], checker, ctx); !f) {
            return std::unexpected(at(fmt::format("color_space[{}]", i), std::move(f.error())));
        }
    }
    return ctx;
}

std::expected<void, ValidationError> validate_page(const ValidationContext& ctx, std::size_t page_index,
                                                   const document::Page& page) {
    auto at_page = [&](ValidationErrorKind kind) {
        return std::unexpected(ValidationError{fmt::format("page[{}]", page_index), std::move(kind)});
    };
    if (Fault f = positive(page.size.width, "size.width"); !f) return at_page(std::move(f.error()));
    if (Fault f = positive(page.size.height, "size.height"); !f) return at_page(std::move(f.error()));

    Checker checker(ctx);
    if (Fault f = checker.ops(page.ops, 0); !f) {
        return std::unexpected(ValidationError{document::ir_locator(page_index, checker.steps()), std::move(f.error())});
    }
    for (std::size_t i = 0; i < page.annotations.size(); ++i) {
        if (Fault f = one_annotation(page.annotations[i], page.size, checker, ctx.page_count); !f) {
            return std::unexpected(at_annotation(page_index, i, std::move(f.error())));
        }
    }
    return annotation_identities(page.annotations, page_index);
}

}  // namespace pelkrender_ir::validate

namespace pelkrender_ir::document {

std::expected<void, validate::ValidationError> Document::validate() const {
    auto ctx = validate::validate_resources(*this, pages.size());
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (auto r = validate::validate_page(*ctx, i, pages[i]); !r) return r;
    }
    return validate::omissions(*this);
}

std::expected<void, validate::ValidationError> Document::validate_page_resources(std::size_t page_count) const {
    auto ctx = validate::validate_resources(*this, page_count);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    return validate::omissions(*this);
}

}  // namespace pelkrender_ir::document
