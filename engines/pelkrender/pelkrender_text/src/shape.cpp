#include "pelkrender_text/shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/utf8.hpp"
#include "pelkrender_fonts/shape_plan.hpp"
#include "office_spans.hpp"
#include "script_tag.hpp"

namespace pelkrender_text::shape {

namespace {

using pelkrender_fonts::FontFace;
using pelkrender_fonts::OfficeAdvances;

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool control_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const auto c = base::utf8::next(text, pos);
    return c && is_control(*c);
}

bool has_control(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = base::utf8::next(text, pos);
        if (c && is_control(*c)) return true;
    }
    return false;
}

void set_language(hb_buffer_t* buffer, std::string_view language) {
    std::string tag(language);
    for (char& c : tag) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    hb_buffer_set_language(buffer, hb_language_from_string(tag.data(), static_cast<int>(tag.size())));
}

struct Span {
    std::size_t end = 0;
    double office = 0;      // sum of the entries' advances, in em
    bool complete = true;   // every entry had an advance
    double shaper = 0;      // sum of the shaper's advances of its glyphs
    std::ptrdiff_t last_glyph = -1;
};

std::optional<OfficeAdvances> office_entries(const FontFace& face, std::string_view text, const ShapeRequest& request,
                                             std::optional<std::string_view> office_family) {
    bool kerning = true;
    bool arabic = true;
    for (const hb_feature_t& f : request.features) {
        if (f.tag == HB_TAG('k', 'e', 'r', 'n')) kerning = f.value != 0;
        switch (f.tag) {
            case HB_TAG('i', 's', 'o', 'l'):
            case HB_TAG('i', 'n', 'i', 't'):
            case HB_TAG('m', 'e', 'd', 'i'):
            case HB_TAG('f', 'i', 'n', 'a'):
            case HB_TAG('r', 'l', 'i', 'g'):
            case HB_TAG('c', 'c', 'm', 'p'):
                if (f.value != 1) arabic = false;
                break;
            default:
                break;
        }
    }
    if (arabic) {
        auto entries = face.office_arabic_advances(text, office_family, request.pre_context, request.post_context);
        if (entries) return entries;
    }
    return face.office_advances(text, office_family, kerning);
}

}  // namespace

namespace detail {

std::optional<hb_script_t> parse_script(std::string_view tag) {
    if (tag.size() != 4) return std::nullopt;
    for (char c : tag)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return std::nullopt;
    const hb_script_t script = hb_script_from_string(tag.data(), 4);
    if (script == HB_SCRIPT_INVALID) return std::nullopt;
    // HarfBuzz answers Zzzz for every tag it cannot read; only Zzzz itself means it.
    if (script == HB_SCRIPT_UNKNOWN) {
        for (std::size_t i = 0; i < 4; ++i)
            if ((tag[i] | 0x20) != 'z') return std::nullopt;
    }
    return script;
}

bool apply_office_advances(pelkrender_ir::text::ShapedGlyphs& g, std::string_view text, double size,
                           const OfficeAdvances& entries) {
    std::vector<std::uint32_t> clusters(g.clusters);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());

    std::vector<Span> spans;
    Span open;
    for (const auto& e : entries) {
        if (e.advance)
            open.office += *e.advance;
        else
            open.complete = false;
        if (e.end == text.size() || std::binary_search(clusters.begin(), clusters.end(), e.end)) {
            open.end = e.end;
            spans.push_back(open);
            open = Span{};
        }
    }
    if (spans.empty()) return false;

    for (std::size_t i = 0; i < g.clusters.size(); ++i) {
        const auto it = std::upper_bound(spans.begin(), spans.end(), std::size_t{g.clusters[i]},
                                         [](std::size_t c, const Span& s) { return c < s.end; });
        if (it == spans.end()) continue;
        it->shaper += g.advances[i];
        it->last_glyph = std::max(it->last_glyph, static_cast<std::ptrdiff_t>(i));
    }

    bool changed = false;
    std::size_t start = 0;
    for (const Span& s : spans) {
        const std::size_t from = start;
        start = s.end;
        if (s.last_glyph < 0 || !s.complete || s.end < from) continue;
        if (has_control(text.substr(from, s.end - from))) continue;
        const double diff = size * s.office - s.shaper;
        if (diff != 0) {
            g.advances[static_cast<std::size_t>(s.last_glyph)] += diff;
            changed = true;
        }
    }
    return changed;
}

}  // namespace detail

FaceEntry FaceEntry::make(const FontFace& face) {
    face.shaping_font();
    return FaceEntry{&face, face.shaping, face.metrics()};
}

std::expected<ShapedText, TextError> shape_requested(const FontFace& face, std::string_view text,
                                                     const ShapeRequest& request,
                                                     std::optional<std::string_view> office_family) {
    if (!std::isfinite(request.size) || !(request.size > 0))
        return std::unexpected(TextError{error::InvalidSize{request.size, std::nullopt}});
    std::optional<hb_script_t> script;
    if (request.script) {
        script = detail::parse_script(*request.script);
        if (!script) return std::unexpected(TextError{error::InvalidScriptTag{*request.script}});
    }
    const FaceEntry entry = FaceEntry::make(face);
    return shape_with_face(entry, text, request, script, office_family);
}

ShapedText shape_with_face(const FaceEntry& entry, std::string_view text, const ShapeRequest& request,
                           std::optional<hb_script_t> script, std::optional<std::string_view> office_family) {
    hb_buffer_t* buffer = hb_buffer_create();
    const auto add = [&](std::string_view s, unsigned offset, int length) {
        hb_buffer_add_utf8(buffer, s.data(), static_cast<int>(s.size()), offset, length);
    };
    // The context before is read only while the buffer is empty, the context
    // after from the last text added.
    add(request.pre_context, static_cast<unsigned>(request.pre_context.size()), 0);
    add(text, 0, static_cast<int>(text.size()));
    add(request.post_context, 0, 0);
    hb_buffer_set_direction(buffer, request.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (request.language && !request.language->empty()) set_language(buffer, *request.language);

    pelkrender_fonts::DefaultShaper(*entry.face).shape(buffer, script, request.features);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    ShapedText out;
    auto& g = out.glyphs;
    g.glyph_ids.resize(count);
    g.advances.resize(count);
    g.offsets.resize(count);
    g.clusters.resize(count);
    const double scale = request.size / entry.metrics.units_per_em();
    std::optional<std::uint32_t> space;
    double width = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t cluster = infos[i].cluster;
        g.clusters[i] = cluster;
        if (control_at(text, cluster)) {
            if (!space) space = entry.metrics.glyph_index(0x20).value_or(0);
            g.glyph_ids[i] = *space;
            continue;  // zero advance, zero offset
        }
        g.glyph_ids[i] = infos[i].codepoint;
        g.advances[i] = scale * positions[i].x_advance;
        g.offsets[i] = {scale * positions[i].x_offset, -(scale * positions[i].y_offset)};
        width += g.advances[i];
    }
    hb_buffer_destroy(buffer);
    out.width = width;

    if (const auto entries = office_entries(*entry.face, text, request, office_family)) {
        if (detail::apply_office_advances(g, text, request.size, *entries)) {
            out.width = 0;
            for (double a : g.advances) out.width += a;
        }
    }
    return out;
}

}  // namespace pelkrender_text::shape
