#include "pelkrender_pdf/painter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "pelkrender_pdf/color.hpp"
#include "pelkrender_pdf/glyph_run.hpp"

namespace pelkrender_pdf::painter {

namespace ir = pelkrender_ir;
using writer::push_real;
using writer::push_triple;
using writer::push_matrix;

namespace {

void point(std::string& out, double x, double y) {
    push_real(out, x);
    out += ' ';
    push_real(out, y);
}

constexpr std::string_view kBlendNames[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",
                                            "Lighten",    "ColorDodge", "ColorBurn", "HardLight", "SoftLight",
                                            "Difference", "Exclusion",  "Hue",       "Saturation", "Color",
                                            "Luminosity"};


Painter form_painter(Painter& parent, std::uint64_t owner, bool marking) {
    Painter f;
    f.owner_form = owner;
    f.current_element = marking ? parent.current_element : std::nullopt;
    f.renderer = parent.renderer;
    f.page_index = parent.page_index;
    f.ctm = Affine::identity();
    f.stream_to_page = full_transform(parent);
    f.marking = marking;
    return f;
}

std::string bbox_text(const Painter& p) {
    const auto& page = p.renderer->pages.at(p.page_index);
    const auto box = page_area_in_user_space(full_transform(p), page.width, page.height, 0);
    if (!box) return "[0 0 0 0]";
    return "[" + writer::rect(box->x0, box->y0, box->x1, box->y1) + "]";
}

void write_form(Painter& form, std::uint64_t number, std::string_view bbox, std::string_view extra) {
    auto& r = *form.renderer;
    std::string structure;
    if (!form.marked_refs.empty()) {
        const auto key = r.next_struct_parent++;
        base::Bytes record;
        auto put = [&](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) record.push_back(static_cast<base::Byte>(v >> (8 * i)));
        };
        put(form.marked_refs.size());
        for (const auto v : form.marked_refs) put(v);
        r.page_structure.emplace_back(key, r.pdf.append_raw(record));
        structure = fmt::format(" /StructParents {}", key);
    }
    r.pdf.write_deflated(number,
                         fmt::format("/Type /XObject /Subtype /Form /BBox {} {} /Resources << {} >>{}", bbox, extra,
                                     renderer::resource_dictionary(form.resources), structure),
                         base::as_bytes(form.content), 4);
}

void clip_and_ops(Painter& p, const ir::op::Group& group, std::string_view locator) {
    if (group.clip) write_clip(p, *group.clip, locator);
    p.paint_ops(group.ops, locator);
}

}  // namespace

std::string name_resource(std::map<std::string, std::uint64_t>& category, std::string_view prefix,
                          std::uint64_t number) {
    std::string n = fmt::format("{}{}", prefix, number);
    category.emplace(n, number);
    return n;
}

std::string name_ext_gstate(Painter& p, std::uint64_t number) {
    p.renderer->page_transparency = true;
    return name_resource(p.resources.ext_gstate, "G", number);
}

Affine full_transform(const Painter& p) { return p.stream_to_page * p.ctm; }

std::string group_space(Painter& p, const std::optional<ir::color::ColorSpace>& space) {
    if (!space) return "/DeviceRGB";
    auto operand = color::color_space(*p.renderer, *space);
    if (!operand) {
        if (!p.renderer->failure) p.renderer->failure = std::move(operand).error();
        return "/DeviceRGB";
    }
    return color::operand_text(*operand);
}

Painter Painter::for_page(renderer::Renderer& r, std::uint64_t page_index, double height) {
    Painter p;
    p.renderer = &r;
    p.page_index = page_index;
    p.ctm = Affine{1, 0, 0, -1, 0, height};
    p.stream_to_page = Affine::identity();
    return p;
}

void Painter::paint_ops(const std::vector<ir::op::Op>& ops, std::string_view parent_locator) {
    std::string locator;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        locator.assign(parent_locator);
        locator += fmt::format("/op[{}]", i);
        paint_op(ops[i], locator);
    }
}

void Painter::paint_ops(const ir::op::OpList& ops, std::string_view parent_locator) {
    paint_ops(static_cast<const std::vector<ir::op::Op>&>(ops), parent_locator);
}

void Painter::paint_op(const ir::op::Op& op, std::string_view locator) {
    if (const auto* fill = std::get_if<ir::op::Fill>(&op)) {
        content += "q\n";
        if (std::holds_alternative<Painted>(set_paint(*this, fill->paint, false, locator))) {
            write_path(content, fill->path.segments);
            content += fill->fill_rule == ir::path::FillRule::EvenOdd ? "f*\n" : "f\n";
        }
        content += "Q\n";
    } else if (const auto* stroke = std::get_if<ir::op::Stroke>(&op)) {
        content += "q\n";
        write_stroke_style(content, stroke->style);
        if (std::holds_alternative<Painted>(set_paint(*this, stroke->paint, true, locator))) {
            write_path(content, stroke->path.segments);
            content += "S\n";
        }
        content += "Q\n";
    } else if (const auto* run = std::get_if<ir::text::GlyphRun>(&op)) {
        content += "q\nBT\n";
        paint_glyph_run(*this, *run, locator);
        content += "ET\nQ\n";
    } else if (const auto* image = std::get_if<ir::op::ImageOp>(&op)) {
        paint_image(*this, *image, locator);
    } else if (const auto* group = std::get_if<ir::op::Group>(&op)) {
        paint_group(*this, *group, locator);
    } else {
        const auto& unknown = std::get<ir::op::UnknownOp>(op);
        renderer->omit(std::string(locator), std::string(ir::backend::kUnknownOpCode),
                       ir::backend::unknown_op_message(unknown.kind), ir::document::Severity::Error);
    }
}

void write_path(std::string& out, const std::vector<ir::path::PathSegment>& segments) {
    ir::geometry::Point current, start;
    for (const auto& seg : segments) {
        if (const auto* m = std::get_if<ir::path::MoveTo>(&seg)) {
            point(out, m->to.x, m->to.y);
            out += " m\n";
            current = start = m->to;
        } else if (const auto* l = std::get_if<ir::path::LineTo>(&seg)) {
            point(out, l->to.x, l->to.y);
            out += " l\n";
            current = l->to;
        } else if (const auto* q = std::get_if<ir::path::QuadTo>(&seg)) {
            const double c1x = current.x + 2.0 / 3.0 * (q->ctrl.x - current.x);
            const double c1y = current.y + 2.0 / 3.0 * (q->ctrl.y - current.y);
            const double c2x = q->to.x + 2.0 / 3.0 * (q->ctrl.x - q->to.x);
            const double c2y = q->to.y + 2.0 / 3.0 * (q->ctrl.y - q->to.y);
            point(out, c1x, c1y);
            out += ' ';
            point(out, c2x, c2y);
            out += ' ';
            point(out, q->to.x, q->to.y);
            out += " c\n";
            current = q->to;
        } else if (const auto* c = std::get_if<ir::path::CubicTo>(&seg)) {
            point(out, c->ctrl1.x, c->ctrl1.y);
            out += ' ';
            point(out, c->ctrl2.x, c->ctrl2.y);
            out += ' ';
            point(out, c->to.x, c->to.y);
            out += " c\n";
            current = c->to;
        } else {
            out += "h\n";
            current = start;
        }
    }
}

void write_stroke_style(std::string& out, const ir::paint::StrokeStyle& style) {
    if (const auto* w = std::get_if<ir::paint::UserSpace>(&style.width))
        push_real(out, w->width);
    else
        out += '0';
    out += " w\n";
    out += fmt::format("{} J\n{} j\n", static_cast<int>(style.cap), static_cast<int>(style.join));
    push_real(out, style.miter_limit);
    out += " M\n";
    if (!style.dash) {
        out += "[] 0 d\n";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < style.dash->array.size(); ++i) {
        if (i) out += ' ';
        push_real(out, style.dash->array[i]);
    }
    out += "] ";
    push_real(out, style.dash->phase);
    out += " d\n";
}

bool set_alpha(Painter& p, std::uint8_t alpha, bool stroking) {
    if (alpha == 255) return false;
    std::string dict = stroking ? "<< /CA " : "<< /ca ";
    push_real(dict, alpha / 255.0);
    dict += " >>";
    const auto number = p.renderer->intern_ext_gstate(dict);
    p.content += "/" + name_ext_gstate(p, number) + " gs\n";
    return true;
}

SetPaint set_paint(Painter& p, const ir::paint::Paint& paint, bool stroking, std::string_view locator) {
    if (const auto* solid = std::get_if<ir::paint::Rgba>(&paint)) {
        push_triple(p.content, solid->r / 255.0, solid->g / 255.0, solid->b / 255.0);
        p.content += stroking ? " RG\n" : " rg\n";
        return Painted{set_alpha(p, solid->a, stroking)};
    }
    if (const auto* c = std::get_if<ir::paint::Color>(&paint)) {
        std::string components;
        for (std::size_t i = 0; i < c->components.size(); ++i) {
            if (i) components += ' ';
            push_real(components, c->components[i]);
        }
        const auto [kind, index] = color::kind_of(c->space);
        if (kind <= 2) {
            static constexpr std::string_view kFill[] = {"g", "rg", "k"};
            static constexpr std::string_view kStroke[] = {"G", "RG", "K"};
            p.content += fmt::format("{} {}\n", components, stroking ? kStroke[kind] : kFill[kind]);
        } else {
            auto operand = color::color_space(*p.renderer, kind, index);
            if (!operand) {
                if (!p.renderer->failure) p.renderer->failure = std::move(operand).error();
                return Unavailable{};
            }
            const auto n = name_resource(p.resources.color_space, "C", std::get<std::uint64_t>(*operand));
            p.content += fmt::format("/{} {} {} {}\n", n, stroking ? "CS" : "cs", components, stroking ? "SCN" : "scn");
        }
        return Painted{set_alpha(p, c->fallback.a, stroking)};
    }
    return set_pattern_paint(p, paint, stroking, locator);
}

void write_clip(Painter& p, const ir::op::Clip& clip, std::string_view locator) {
    if (const auto* path = std::get_if<ir::op::PathClip>(&clip.value)) {
        if (path->path.segments.empty())
            p.content += "0 0 0 0 re\n";
        else
            write_path(p.content, path->path.segments);
        p.content += path->fill_rule == ir::path::FillRule::EvenOdd ? "W* n\n" : "W n\n";
        return;
    }
    const auto& text = std::get<ir::op::TextClip>(clip.value);
    p.content += "BT\n";
    bool ext_gstate = false;
    for (std::size_t i = 0; i < text.runs.size(); ++i)
        ext_gstate |= paint_glyph_run(p, text.runs[i], fmt::format("{}/clip/run[{}]", locator, i));
    p.content += "ET\n";
    // The group's content starts opaque and unmasked.
    if (ext_gstate) {
        const auto number = p.renderer->intern_ext_gstate("<< /ca 1 /CA 1 /SMask /None >>");
        p.content += "/" + name_ext_gstate(p, number) + " gs\n";
    }
}

void paint_group(Painter& p, const ir::op::Group& group, std::string_view locator) {
    // Structure tags are written by the structure tree code, not yet part of
    // this build; the group's content is painted without them.
    const Affine saved_ctm = p.ctm;
    p.content += "q\n";
    if (!group.transform.is_identity()) {
        const auto& t = group.transform;
        push_matrix(p.content, t.a, t.b, t.c, t.d, t.e, t.f);
        p.content += " cm\n";
    }
    p.ctm = p.ctm * group.transform;
    const bool plain = !(group.opacity < 1) && group.blend_mode == ir::op::BlendMode::Normal && !group.soft_mask &&
                       !group.isolated && !group.knockout;
    if (plain) {
        clip_and_ops(p, group, locator);
    } else {
        auto& r = *p.renderer;
        r.page_transparency = true;
        std::string gs = "/ca ";
        push_real(gs, group.opacity);
        gs += " /CA ";
        push_real(gs, group.opacity);
        gs += fmt::format(" /BM /{}", kBlendNames[static_cast<std::size_t>(group.blend_mode) & 15]);
        if (group.soft_mask) {
            const auto& mask = *group.soft_mask;
            const auto mask_form = r.pdf.reserve();
            const std::string bbox = bbox_text(p);
            Painter f = form_painter(p, mask_form, false);
            paint_group(f, mask.group, fmt::format("{}/soft_mask", locator));
            write_form(f, mask_form, bbox,
                       fmt::format("/Group << /S /Transparency /CS {} >>", group_space(p, mask.group.blend_space)));
            gs += fmt::format(" /SMask << /Type /Mask /S /{} /G {} 0 R",
                              mask.kind == ir::op::SoftMaskKind::Luminosity ? "Luminosity" : "Alpha", mask_form);
            if (mask.kind == ir::op::SoftMaskKind::Luminosity && mask.backdrop) {
                gs += " /BC [";
                if (!mask.backdrop->components.empty()) {
                    for (std::size_t i = 0; i < mask.backdrop->components.size(); ++i) {
                        if (i) gs += ' ';
                        push_real(gs, mask.backdrop->components[i]);
                    }
                } else {
                    const auto& c = mask.backdrop->color;
                    push_triple(gs, c.r / 255.0, c.g / 255.0, c.b / 255.0);
                }
                gs += ']';
            }
            if (mask.transfer)
                gs += fmt::format(" /TR {} 0 R", color::sampled_function(r, *mask.transfer, {{0.0, 1.0}}));
            gs += " >>";
        }
        const auto gs_number = r.pdf.add_object("<< " + gs + " >>");
        const auto form_number = r.pdf.reserve();
        const std::string bbox = bbox_text(p);
        Painter f = form_painter(p, form_number, p.marking);
        clip_and_ops(f, group, locator);
        std::string extra = fmt::format("/Group << /S /Transparency /I {} /K {}", group.isolated ? "true" : "false",
                                        group.knockout ? "true" : "false");
        if (group.isolated) extra += " /CS " + group_space(p, group.blend_space);
        extra += " >>";
        write_form(f, form_number, bbox, extra);
        const std::string g = name_ext_gstate(p, gs_number);
        const std::string x = name_resource(p.resources.xobject, "X", form_number);
        p.content += fmt::format("/{} gs\n/{} Do\n", g, x);
    }
    p.content += "Q\n";
    p.ctm = saved_ctm;
}

std::optional<Box> page_area_in_user_space(const Affine& m, double width, double height, double margin) {
    const double det = m.determinant();
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const auto inv = m.inverse();
    if (!inv) return std::nullopt;
    const ir::geometry::Point corners[] = {
        {-margin, -margin}, {width + margin, -margin}, {-margin, height + margin}, {width + margin, height + margin}};
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& c : corners) {
        const auto q = inv->apply(c);
        b.x0 = std::min(b.x0, q.x);
        b.y0 = std::min(b.y0, q.y);
        b.x1 = std::max(b.x1, q.x);
        b.y1 = std::max(b.y1, q.y);
    }
    for (const double v : {b.x0, b.y0, b.x1, b.y1})
        if (!std::isfinite(v)) return std::nullopt;
    return b;
}

}  // namespace pelkrender_pdf::painter
