// Font resolution, the glyph census and the positioned glyphs of runs.
#include "pelkrender_pdf/font.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <hb.h>

#include "base/debug_text.hpp"
#include "base/utf8.hpp"
#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::font {

namespace ir = pelkrender_ir;
namespace fonts = pelkrender_fonts;

void HbFontRelease::operator()(hb_font_t* font) const { hb_font_destroy(font); }

FontCensus FontCensus::make(std::size_t font_count) {
    FontCensus c;
    c.used_glyphs.resize(font_count);
    c.glyph_text.resize(font_count);
    c.ambiguous_glyphs.resize(font_count);
    c.glyph_widths.resize(font_count);
    return c;
}

fonts::style::FontStyle style_request(const ir::text::FontResource& resource) {
    const bool bold = resource.weight > 599;
    const bool italic = std::holds_alternative<ir::text::font_style::Italic>(resource.style) ||
                        std::holds_alternative<ir::text::font_style::Oblique>(resource.style);
    return static_cast<fonts::style::FontStyle>((bold ? 1 : 0) | (italic ? 2 : 0));
}

bool postscript_name_matches(std::string_view requested, std::string_view postscript_name) {
    const std::string_view name = base::utf8::trim_white_space(requested);
    if (name.size() != postscript_name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(postscript_name[i])) return false;
    }
    return true;
}

namespace {

// The text between two byte offsets, when both lie on character boundaries.
std::optional<std::string_view> slice(std::string_view text, std::size_t from, std::size_t to) {
    if (from > to || to > text.size()) return std::nullopt;
    if (!base::utf8::is_boundary(text, from) || !base::utf8::is_boundary(text, to)) return std::nullopt;
    return text.substr(from, to - from);
}

std::string reversed_characters(std::string_view s) {
    std::vector<std::string_view> chars;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        base::utf8::next(s, pos);
        chars.push_back(s.substr(start, pos - start));
    }
    std::string out;
    out.reserve(s.size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
    return out;
}

}  // namespace

bool decreases_any(const std::vector<std::uint32_t>& clusters, std::size_t count) {
    const std::size_t n = std::min(clusters.size(), count);
    for (std::size_t i = 1; i < n; ++i)
        if (clusters[i] < clusters[i - 1]) return true;
    return false;
}

std::optional<BuiltShaping> build_shaping(base::ByteView bytes, std::uint32_t index) {
    auto reader = fonts::FontReader::parse_with_lookups(bytes, index, std::make_shared<fonts::FontLookups>());
    if (!reader) return std::nullopt;
    hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                             nullptr);
    if (!blob) return std::nullopt;
    hb_face_t* face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    hb_font_t* hb = hb_font_create(face);
    hb_face_destroy(face);
    if (hb == hb_font_get_empty()) return std::nullopt;
    return BuiltShaping{HbFont(hb), std::move(*reader)};
}

void owner_texts(std::string_view text, const std::vector<std::uint32_t>& clusters,
                 const std::vector<double>& advances, std::size_t glyph_count, bool reverse,
                 std::vector<std::variant<std::string_view, std::string>>& out) {
    out.assign(glyph_count, std::string_view{});
    auto put = [&](std::size_t i, std::optional<std::string_view> s) {
        if (!s || s->empty()) return;
        if (reverse)
            out[i] = reversed_characters(*s);
        else
            out[i] = *s;
    };
    bool increasing = clusters.size() == glyph_count;
    for (std::size_t i = 1; increasing && i < glyph_count; ++i) increasing = clusters[i] > clusters[i - 1];
    if (increasing) {
        for (std::size_t i = 0; i < glyph_count; ++i) {
            const std::size_t end = i + 1 < glyph_count ? clusters[i + 1] : text.size();
            put(i, slice(text, clusters[i], end));
        }
        return;
    }
    const std::size_t n = std::min(clusters.size(), glyph_count);
    // Owner of each distinct cluster value: the largest absolute advance,
    // the first glyph on a tie.
    std::map<std::uint32_t, std::size_t> owner;
    auto advance = [&](std::size_t i) { return i < advances.size() ? std::fabs(advances[i]) : 0.0; };
    for (std::size_t i = 0; i < n; ++i) {
        auto [it, fresh] = owner.try_emplace(clusters[i], i);
        if (!fresh && advance(i) > advance(it->second)) it->second = i;
    }
    for (auto it = owner.begin(); it != owner.end(); ++it) {
        const auto next = std::next(it);
        const std::size_t end = next == owner.end() ? text.size() : next->first;
        put(it->second, slice(text, it->first, end));
    }
}

}  // namespace pelkrender_pdf::font

namespace pelkrender_pdf::renderer {

namespace ir = pelkrender_ir;
namespace fonts = pelkrender_fonts;
using font::Glyph;

namespace {

PdfError internal_error(std::string message) { return PdfError::io(PdfErrorKind::Other, std::move(message)); }

void collect_ops(const std::vector<ir::op::Op>& ops, std::vector<const ir::text::GlyphRun*>& runs);

void collect_group_runs(const ir::op::Group& group, std::vector<const ir::text::GlyphRun*>& runs) {
    if (group.clip)
        if (const auto* text = std::get_if<ir::op::TextClip>(&group.clip->value))
            for (const auto& run : text->runs) runs.push_back(&run);
    if (group.soft_mask) collect_group_runs(group.soft_mask->group, runs);
    collect_ops(group.ops, runs);
}

void collect_ops(const std::vector<ir::op::Op>& ops, std::vector<const ir::text::GlyphRun*>& runs) {
    for (const auto& op : ops) {
        if (const auto* run = std::get_if<ir::text::GlyphRun>(&op))
            runs.push_back(run);
        else if (const auto* group = std::get_if<ir::op::Group>(&op))
            collect_group_runs(*group, runs);
    }
}

void shaped_glyphs(const ir::text::GlyphRun& run, const ir::text::ShapedGlyphs& shaped, std::vector<Glyph>& out) {
    const std::size_t n = shaped.glyph_ids.size();
    std::vector<std::variant<std::string_view, std::string>> texts;
    font::owner_texts(run.text, shaped.clusters, shaped.advances, n, font::decreases_any(shaped.clusters, n), texts);
    const bool horizontal = run.writing_mode == ir::text::WritingMode::Horizontal;
    double px = run.origin.x, py = run.origin.y;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ir::geometry::Vector off = i < shaped.offsets.size() ? shaped.offsets[i] : ir::geometry::Vector{};
        out.push_back(Glyph{std::move(texts[i]), px + off.x, py + off.y, shaped.glyph_ids[i]});
        const double adv = i < shaped.advances.size() ? shaped.advances[i] : 0.0;
        if (horizontal)
            px += adv;
        else
            py += adv;
    }
}

std::string normalized_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct HbBuffer {
    hb_buffer_t* buffer = hb_buffer_create();
    HbBuffer() = default;
    HbBuffer(const HbBuffer&) = delete;
    HbBuffer& operator=(const HbBuffer&) = delete;
    ~HbBuffer() { hb_buffer_destroy(buffer); }
};

}  // namespace

void Renderer::resolve_fonts() {
    const fonts::FontSet& set = backend && backend->fonts ? *backend->fonts : fonts::set::bundled_set();
    faces.clear();
    faces.reserve(document->fonts.size());
    for (std::size_t i = 0; i < document->fonts.size(); ++i) {
        const auto& resource = document->fonts[i];
        if (const auto* embedded = std::get_if<ir::text::EmbeddedFace>(&resource.source)) {
            const base::ByteView bytes = embedded->data ? base::ByteView(*embedded->data) : base::ByteView();
            shaping_fonts.try_emplace(font::ShapingKey{bytes.data(), bytes.size(), embedded->face_index},
                                      font::ShapingEntry{bytes, std::nullopt});
            faces.push_back(font::ResolvedFont{bytes, nullptr, embedded->face_index});
            continue;
        }
        const std::string& name = std::get<ir::text::NamedFace>(resource.source).name;
        const auto style = font::style_request(resource);
        const fonts::FontFace* face = nullptr;
        for (auto candidates = set.postscript_name_candidates(name); const auto* f = candidates.next();) {
            auto reader = fonts::FontReader::parse_with_lookups(f->bytes(), f->index,
                                                                std::make_shared<fonts::FontLookups>());
            if (!reader) continue;
            const auto ps = reader->postscript_name();
            if (ps && font::postscript_name_matches(name, *ps)) {
                face = f;
                break;
            }
        }
        std::optional<std::string> message;
        if (!face && set.contains_family(name)) {
            const auto resolution = set.resolve_with_generic(name, style, fonts::GenericFamily::SansSerif);
            face = resolution.face;
            if (resolution.substitution)
                message = fmt::format("font {} is not available as {}; painted with {} {} ({})", base::debug_quoted(name),
                                      fonts::style::name(style), face->family, fonts::style::name(face->style),
                                      fonts::set::code(resolution.substitution->kind));
        } else if (!face) {
            face = set.resolve_with_generic(resource.family, style, fonts::GenericFamily::SansSerif).face;
            message = fmt::format("font {} is not in the font set; painted with {} {} (closest to family {}, weight {}, {})",
                                  base::debug_quoted(name), face->family, fonts::style::name(face->style),
                                  base::debug_quoted(resource.family), resource.weight,
                                  ir::text::debug_text(resource.style));
        }
        if (message) omit(fmt::format("font[{}]", i), "font_substitution", std::move(*message), ir::document::Severity::Warning);
        faces.push_back(font::ResolvedFont{face->bytes(), face, face->index});
    }
}

void Renderer::census_page(const ir::document::Page& page, font::FontCensus& census) {
    std::vector<const ir::text::GlyphRun*> runs;
    collect_ops(page.ops, runs);
    for (const auto& annotation : page.annotations)
        if (const auto* free_text = std::get_if<ir::annotation::FreeTextAnnotation>(&annotation))
            for (const auto& run : free_text->runs) runs.push_back(&run);

    for (const auto* run : runs) {
        const std::size_t f = run->font.value;
        if (f >= census.used_glyphs.size() || f >= census.glyph_text.size() || f >= census.ambiguous_glyphs.size() ||
            f >= census.glyph_widths.size()) {
            if (!failure) failure = internal_error(fmt::format("font census has no entry for font[{}]", f));
            return;
        }
        if (const auto* shaped = std::get_if<ir::text::ShapedGlyphs>(&run->shaping);
            shaped && run->writing_mode == ir::text::WritingMode::Horizontal && std::isfinite(run->size) &&
            run->size > 0) {
            auto& widths = census.glyph_widths[f];
            const std::size_t n = std::min(shaped->glyph_ids.size(), shaped->advances.size());
            for (std::size_t i = 0; i < n; ++i) {
                const double w = std::round(shaped->advances[i] * 1000.0 / run->size);
                // Widths beyond the 64-bit range count as not finite.
                if (!std::isfinite(w) || std::fabs(w) >= 9.2e18) continue;
                const auto value = static_cast<std::int64_t>(w);
                auto [it, fresh] = widths.try_emplace(shaped->glyph_ids[i], value);
                if (!fresh) it->second = std::max(it->second, value);
            }
        }
        const auto glyphs = run_glyphs(*run);
        for (const auto& g : glyphs) {
            census.used_glyphs[f].insert(g.id);
            const std::string_view text = g.text_view();
            if (text.empty()) {
                if (g.id != 0) census.ambiguous_glyphs[f].insert(g.id);
                continue;
            }
            auto& texts = census.glyph_text[f];
            if (auto it = texts.find(g.id); it == texts.end())
                texts.emplace(g.id, std::string(text));
            else if (it->second != text && g.id != 0)
                census.ambiguous_glyphs[f].insert(g.id);
        }
    }
}

std::vector<Glyph> Renderer::run_glyphs(const ir::text::GlyphRun& run) {
    std::vector<Glyph> out;
    if (const auto* shaped = std::get_if<ir::text::ShapedGlyphs>(&run.shaping)) {
        shaped_glyphs(run, *shaped, out);
        return out;
    }
    const std::size_t f = run.font.value;
    if (f >= faces.size() || !faces[f].bytes) return out;
    const auto& resolved = faces[f];
    hb_font_t* hb = nullptr;
    std::optional<fonts::FontReader> set_reader;
    const fonts::FontReader* reader = nullptr;
    if (resolved.set_face) {
        hb = resolved.set_face->shaping_font();
        set_reader = resolved.set_face->metrics();
        reader = &*set_reader;
    } else {
        const font::ShapingKey key{resolved.bytes->data(), resolved.bytes->size(), resolved.index};
        const auto it = shaping_fonts.find(key);
        if (it == shaping_fonts.end()) {
            if (!failure) failure = internal_error("embedded face cache is registered during font resolution");
            return out;
        }
        auto& entry = it->second;
        if (!entry.built) entry.built = font::build_shaping(entry.bytes, resolved.index);
        if (!*entry.built) return out;
        hb = (*entry.built)->font.get();
        reader = &(*entry.built)->reader;
    }
    const double upem = reader->units_per_em();
    if (!(upem > 0)) return out;
    const double scale = run.size / upem;
    double space = 0.25 * run.size;
    if (const auto gid = reader->glyph_index(0x20))
        if (const auto adv = reader->glyph_hor_advance(*gid)) space = scale * *adv;
    const double line_height =
        std::max(run.size, scale * (static_cast<double>(reader->ascender()) - reader->descender() + reader->line_gap()));

    // Texts borrow from the run's text unless line breaks had to be rewritten.
    std::string normalized;
    std::string_view text = run.text;
    const bool owned = text.find('\r') != std::string_view::npos;
    if (owned) {
        normalized = normalized_breaks(text);
        text = normalized;
    }
    const bool horizontal = run.writing_mode == ir::text::WritingMode::Horizontal;
    HbBuffer buffer;
    std::vector<std::uint32_t> clusters;
    std::vector<double> advances;
    std::vector<std::variant<std::string_view, std::string>> texts;
    std::size_t line_start = 0;
    for (std::size_t k = 0;; ++k) {
        const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
        const std::string_view line = text.substr(line_start, line_end - line_start);
        double px = run.origin.x, py = run.origin.y;
        if (horizontal)
            py += static_cast<double>(k) * line_height;
        else
            px -= static_cast<double>(k) * line_height;
        std::size_t seg_start = 0;
        for (std::size_t j = 0;; ++j) {
            const std::size_t seg_end = std::min(line.find('\t', seg_start), line.size());
            const std::string_view seg = line.substr(seg_start, seg_end - seg_start);
            if (j > 0) {
                if (horizontal)
                    px += 4 * space;
                else
                    py += 4 * space;
            }
            if (!seg.empty()) {
                hb_buffer_clear_contents(buffer.buffer);
                hb_buffer_add_utf8(buffer.buffer, seg.data(), static_cast<int>(seg.size()), 0,
                                   static_cast<int>(seg.size()));
                if (!horizontal) hb_buffer_set_direction(buffer.buffer, HB_DIRECTION_TTB);
                hb_buffer_guess_segment_properties(buffer.buffer);
                const bool rtl = hb_buffer_get_direction(buffer.buffer) == HB_DIRECTION_RTL;
                hb_shape(hb, buffer.buffer, nullptr, 0);
                unsigned count = 0;
                const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.buffer, &count);
                const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.buffer, &count);
                clusters.clear();
                advances.clear();
                bool one_cluster = true;
                for (unsigned g = 0; g < count; ++g) {
                    clusters.push_back(info[g].cluster);
                    advances.push_back(horizontal ? pos[g].x_advance : pos[g].y_advance);
                    if (info[g].cluster != info[0].cluster) one_cluster = false;
                }
                const bool reverse = font::decreases_any(clusters, count) ||
                                     (count > 0 && one_cluster && base::utf8::scalar_count(seg) > 1 && rtl);
                font::owner_texts(seg, clusters, advances, count, reverse, texts);
                for (unsigned g = 0; g < count; ++g) {
                    auto t = std::move(texts[g]);
                    if (owned)
                        if (const auto* v = std::get_if<std::string_view>(&t)) t = std::string(*v);
                    out.push_back(Glyph{std::move(t), px + pos[g].x_offset * scale, py - pos[g].y_offset * scale,
                                        info[g].codepoint});
                    px += pos[g].x_advance * scale;
                    py -= pos[g].y_advance * scale;
                }
            }
            if (seg_end >= line.size()) break;
            seg_start = seg_end + 1;
        }
        if (line_end >= text.size()) break;
        line_start = line_end + 1;
    }
    return out;
}

void Renderer::release_shaping_fonts() {
    for (auto& [key, entry] : shaping_fonts) entry.built.reset();
}

}  // namespace pelkrender_pdf::renderer
