#include "pelkrender_text/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <unicode/ubrk.h>
#include <unicode/uscript.h>

#include "base/utf8.hpp"
#include "chars.hpp"
#include "icu_break.hpp"
#include "script_tag.hpp"

namespace pelkrender_text::paragraph {

namespace ir = pelkrender_ir::text;
using pelkrender_fonts::FontFace;
using pelkrender_fonts::FontSet;
using pelkrender_fonts::FontStyle;
using pelkrender_fonts::Script;

ir::FontResource font_resource(const FontFace& face, std::string_view family) {
    const bool italic = face.style == FontStyle::Italic || face.style == FontStyle::BoldItalic;
    const bool bold = face.style == FontStyle::Bold || face.style == FontStyle::BoldItalic;
    ir::FontResource r;
    r.family = std::string(family);
    r.source = ir::NamedFace{face.family};
    r.units_per_em = face.metrics().units_per_em();
    if (italic)
        r.style = ir::font_style::Italic{};
    else
        r.style = ir::font_style::Normal{};
    r.weight = bold ? 700 : 400;
    return r;
}

ir::FontResource font_resource_requested(const FontFace& face, std::string_view requested) {
    if (face.carries_office_family(requested)) return font_resource(face, base::utf8::trim_white_space(requested));
    return font_resource(face, face.family);
}

namespace {

// Bytes of context either side of a shaped text. The shaper reads five
// characters of it; the Office Arabic pass reads through joining marks.
constexpr std::size_t kContextBytes = 4096;

// text[lo..at] without what lies more than kContextBytes before `at`.
std::string context_before(std::string_view text, std::uint64_t lo, std::uint64_t at) {
    std::uint64_t from = std::max(lo, at > kContextBytes ? at - kContextBytes : 0);
    while (from < at && !detail::char_start(text, from)) ++from;
    return std::string(text.substr(from, at - from));
}

// text[at..hi] without what lies more than kContextBytes after `at`.
std::string context_after(std::string_view text, std::uint64_t at, std::uint64_t hi) {
    std::uint64_t to = std::min(hi, at + kContextBytes);
    while (to > at && !detail::char_start(text, to)) --to;
    return std::string(text.substr(at, to - at));
}

bool has_glyph(const shape::FaceEntry& entry, char32_t c) { return entry.metrics.glyph_index(c).value_or(0) != 0; }

bool covers(const shape::FaceEntry& entry, std::span<const char32_t> needed) {
    for (char32_t c : needed)
        if (!has_glyph(entry, c)) return false;
    return true;
}

// One grapheme break iterator per thread with its buffers.
struct ClusterIterator {
    detail::BreakIterator iterator{UBRK_CHARACTER};
    std::vector<UChar> units;
    std::vector<std::uint64_t> byte_of;  // byte offset of each unit, then the end
};

// Buffers above this many units are released after use.
constexpr std::size_t kKeptUnits = std::size_t{1} << 16;

// Cluster ends of start..end (each ill-formed byte one U+FFFD), in order.
std::vector<std::uint64_t> cluster_ends(std::string_view text, std::uint64_t start, std::uint64_t end) {
    std::vector<std::uint64_t> out;
    if (start >= end) return out;
    thread_local ClusterIterator ci;
    auto& units = ci.units;
    auto& byte_of = ci.byte_of;
    units.clear();
    byte_of.clear();
    for (std::size_t pos = start; pos < end;) {
        const std::size_t at = pos;
        const char32_t c = detail::decode(text, pos);
        if (c >= 0x10000) {
            units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
            units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
            byte_of.push_back(at);
            byte_of.push_back(at);
        } else {
            units.push_back(static_cast<UChar>(c));
            byte_of.push_back(at);
        }
    }
    byte_of.push_back(end);

    bool done = false;
    if (ci.iterator.it && units.size() <= static_cast<std::size_t>(INT32_MAX)) {
        UErrorCode err = U_ZERO_ERROR;
        ubrk_setText(ci.iterator.it, units.data(), static_cast<std::int32_t>(units.size()), &err);
        if (U_SUCCESS(err)) {
            for (std::int32_t p = ubrk_next(ci.iterator.it); p != UBRK_DONE; p = ubrk_next(ci.iterator.it)) {
                const std::uint64_t at = byte_of[static_cast<std::size_t>(p)];
                if (out.empty() || at > out.back()) out.push_back(at);
            }
            done = true;
        }
        UErrorCode reset = U_ZERO_ERROR;
        ubrk_setText(ci.iterator.it, nullptr, 0, &reset);
    }
    if (!done) {
        // No iterator: one cluster per character.
        for (std::size_t i = 1; i < byte_of.size(); ++i)
            if (byte_of[i] > byte_of[i - 1]) out.push_back(byte_of[i]);
    }
    if (out.empty() || out.back() != end) out.push_back(end);
    if (units.capacity() > kKeptUnits) {
        std::vector<UChar>().swap(units);
        std::vector<std::uint64_t>().swap(byte_of);
    }
    return out;
}

std::string hex_list(std::span<const char32_t> chars) {
    std::string out;
    for (char32_t c : chars) {
        if (!out.empty()) out += ' ';
        out += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    }
    return out;
}

std::string locator(std::uint64_t start, std::uint64_t end) { return fmt::format("text[{}..{}]", start, end); }

}  // namespace

ScriptValue script_of(char32_t c) {
    UErrorCode err = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
    if (U_FAILURE(err) || s < 0 || s > 255) return kScriptUnknown;
    return static_cast<ScriptValue>(s);
}

std::string_view script_code(ScriptValue s) {
    const char* name = uscript_getShortName(static_cast<UScriptCode>(s));
    return name ? std::string_view(name) : std::string_view("Zzzz");
}

bool needs_glyph(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
    switch (c) {
        case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4: case 0x17B5:
        case 0x3164: case 0xFEFF: case 0xFFA0:
            return false;
        default:
            break;
    }
    const auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    return !(in(0x180B, 0x180F) || in(0x200B, 0x200F) || in(0x202A, 0x202E) || in(0x2060, 0x206F) ||
             in(0xFE00, 0xFE0F) || in(0xFFF0, 0xFFF8) || in(0x1BCA0, 0x1BCA3) || in(0x1D173, 0x1D17A) ||
             in(0xE0000, 0xE0FFF));
}

std::expected<void, TextError> validate_runs(std::string_view text, std::span<const ParagraphRun> runs) {
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ParagraphRun& r = runs[i];
        if (r.start != expected || r.end < r.start)
            return std::unexpected(TextError{error::MisplacedRun{i, expected, r.start, r.end}});
        if (r.end != 0 && (r.end > text.size() || !detail::char_start(text, r.end)))
            return std::unexpected(TextError{error::NotCharBoundary{r.end}});
        if (!std::isfinite(r.size) || !(r.size > 0)) return std::unexpected(TextError{error::InvalidSize{r.size, i}});
        expected = r.end;
    }
    if (expected != text.size()) return std::unexpected(TextError{error::UncoveredText{expected, text.size()}});
    return {};
}

ShapedParagraph::ShapedParagraph(std::string_view t, bidi::BaseDirection direction)
    : bidi(t, direction), breaks(linebreak::break_opportunities(t)), text(t) {}

std::size_t ShapedParagraph::intern(const FontFace& face) {
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (faces[i].face == &face) return i;
    faces.push_back(shape::FaceEntry::make(face));
    return faces.size() - 1;
}

std::vector<std::pair<std::size_t, Script>> ShapedParagraph::append_script_faces(const FontSet& set,
                                                                                const ParagraphRun& request,
                                                                                std::uint64_t start, std::uint64_t end,
                                                                                std::vector<std::size_t>& candidates) {
    std::vector<std::pair<std::size_t, Script>> added;
    end = std::min<std::uint64_t>(end, text.size());
    const auto any_glyph = [&](char32_t c) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](std::size_t f) { return has_glyph(faces[f], c); });
    };
    std::vector<std::pair<Script, std::string>> gathered;
    std::vector<char32_t> lone;
    for (std::size_t pos = start; pos < end;) {
        const char32_t c = detail::decode(text, pos);
        if (!needs_glyph(c) || any_glyph(c)) continue;
        if (const auto s = pelkrender_fonts::script::of(c)) {
            auto it = std::find_if(gathered.begin(), gathered.end(), [&](const auto& g) { return g.first == *s; });
            if (it == gathered.end()) {
                gathered.emplace_back(*s, std::string());
                it = gathered.end() - 1;
            }
            base::utf8::append(it->second, c);
        } else if (is_specific(script_of(c)) && std::find(lone.begin(), lone.end(), c) == lone.end()) {
            lone.push_back(c);
        }
    }
    const auto add = [&](std::string_view chars) -> std::optional<std::size_t> {
        const auto res = set.resolve_text(request.family, chars, request.style, request.generic);
        if (!res.substitution) return std::nullopt;
        const std::size_t index = intern(*res.face);
        if (std::find(candidates.begin(), candidates.end(), index) != candidates.end()) return std::nullopt;
        candidates.push_back(index);
        return index;
    };
    for (const auto& [script, chars] : gathered)
        if (const auto index = add(chars)) added.emplace_back(*index, script);
    for (char32_t c : lone) {
        if (any_glyph(c)) continue;
        std::string one;
        base::utf8::append(one, c);
        add(one);
    }
    return added;
}

std::vector<Grapheme> ShapedParagraph::assign_faces(std::uint64_t start, std::uint64_t end,
                                                    std::span<const std::size_t> candidates) const {
    std::vector<Grapheme> out;
    if (candidates.empty()) return out;
    end = std::min<std::uint64_t>(end, text.size());
    const std::size_t primary = candidates[0];
    const auto& levels = bidi.levels();
    bool symbol = false;
    std::vector<char32_t> needed;
    std::uint64_t from = start;
    for (const std::uint64_t to : cluster_ends(text, start, end)) {
        Grapheme g;
        g.start = from;
        g.end = to;
        g.level = from < levels.size() ? levels[from] : 0;
        needed.clear();
        bool symbol_chars = false;
        std::optional<ScriptValue> specific;
        for (std::size_t pos = from; pos < to;) {
            const char32_t c = detail::decode(text, pos);
            if (!specific) {
                const ScriptValue s = script_of(c);
                if (is_specific(s)) specific = s;
            }
            if (needs_glyph(c)) needed.push_back(c);
            const auto cls = pelkrender_fonts::script::of(c);
            if (cls == Script::Symbols || cls == Script::Emoji) symbol_chars = true;
        }
        g.script = specific.value_or(kScriptCommon);
        const std::size_t previous = out.empty() ? primary : out.back().face;
        if (needed.empty()) {
            g.face = previous;
        } else {
            if (!out.empty() && !specific && !symbol && covers(faces[previous], needed)) {
                g.face = previous;
            } else {
                const auto covering = std::find_if(candidates.begin(), candidates.end(),
                                                   [&](std::size_t f) { return covers(faces[f], needed); });
                if (covering != candidates.end()) {
                    g.face = *covering;
                } else {
                    const auto first = std::find_if(candidates.begin(), candidates.end(),
                                                    [&](std::size_t f) { return has_glyph(faces[f], needed[0]); });
                    g.face = first != candidates.end() ? *first : primary;
                }
            }
            symbol = g.face != primary && symbol_chars;
            for (char32_t c : needed)
                if (!has_glyph(faces[g.face], c)) g.missing.push_back(c);
        }
        out.push_back(std::move(g));
        from = to;
    }
    // Clusters of no specific script take the script of the nearest earlier
    // one that has it; those before the first take the first one's.
    const auto first = std::find_if(out.begin(), out.end(), [](const Grapheme& g) { return is_specific(g.script); });
    if (first != out.end()) {
        ScriptValue current = first->script;
        for (Grapheme& g : out) {
            if (is_specific(g.script))
                current = g.script;
            else
                g.script = current;
        }
    }
    return out;
}

shape::ShapeRequest ShapedParagraph::request_for(std::size_t run, std::string_view before, std::string_view after,
                                                 bool rtl) const {
    const RunStyle& style = runs[run];
    shape::ShapeRequest r;
    r.features = style.features;
    r.size = style.size;
    r.language = style.language;
    r.rtl = rtl;
    r.pre_context = before;
    r.post_context = after;
    return r;
}

std::optional<std::string_view> ShapedParagraph::office_name(std::size_t run, const FontFace& face) const {
    if (runs[run].office_metrics) return std::string_view(runs[run].family);
    return std::string_view(face.family);
}

namespace {

std::optional<hb_script_t> shaping_script(std::string_view code) {
    if (code == "Zinh" || code == "Zyyy" || code == "Zzzz") return std::nullopt;
    return shape::detail::parse_script(code);
}

}  // namespace

void ShapedParagraph::shape_items(std::size_t run, std::span<const Grapheme> clusters) {
    if (run >= runs.size()) return;
    const RunStyle& style = runs[run];
    std::size_t i = 0;
    while (i < clusters.size()) {
        std::size_t j = i + 1;
        while (j < clusters.size() && clusters[j].face == clusters[i].face && clusters[j].level == clusters[i].level &&
               clusters[j].script == clusters[i].script)
            ++j;
        const std::uint64_t s = clusters[i].start;
        const std::uint64_t e = std::min<std::uint64_t>(clusters[j - 1].end, text.size());
        const std::size_t face_index = clusters[i].face;
        const shape::FaceEntry& entry = faces[face_index];
        const FontFace& face = *entry.face;
        const std::uint8_t level = clusters[i].level;

        ShapedRun item;
        item.text = text.substr(s, e - s);
        item.script = std::string(script_code(clusters[i].script));
        const shape::ShapeRequest request = request_for(run, context_before(text, 0, s), context_after(text, e, text.size()), level % 2);
        shape::ShapedText shaped =
            shape::shape_with_face(entry, item.text, request, shaping_script(item.script), office_name(run, face));
        item.size = style.size;
        if (style.office_metrics) {
            if (const auto factor = face.office_size_adjust(style.family)) {
                if (const auto ink = face.office_ink_offsets(item.text, style.family)) {
                    auto& g = shaped.glyphs;
                    const std::size_t n = std::min(g.clusters.size(), g.offsets.size());
                    for (std::size_t k = 0; k < n; ++k) {
                        const auto entry_it =
                            std::find_if(ink->begin(), ink->end(), [&](const pelkrender_fonts::OfficeAdvance& a) {
                                return a.end > g.clusters[k];
                            });
                        if (entry_it != ink->end() && entry_it->advance)
                            g.offsets[k].x += style.size * *entry_it->advance;
                    }
                }
                item.size = style.size * *factor;
            }
            item.office_family = face.carries_office_family(style.family);
        }
        item.glyphs = std::move(shaped.glyphs);
        item.width = shaped.width;
        item.face = &face;
        item.start = s;
        item.end = e;
        item.run = run;
        item.face_index = face_index;
        item.level = level;
        items.push_back(std::move(item));
        i = j;
    }
}

std::expected<ShapedLine, TextError> ShapedParagraph::shape_line(std::uint64_t start, std::uint64_t end) const {
    auto visual = bidi.visual_runs(start, end);
    if (!visual) return std::unexpected(std::move(visual.error()));
    ShapedLine line;
    for (const bidi::VisualRun& v : *visual) {
        const std::size_t first = line.runs.size();
        for (const ShapedRun& p : items) {
            if (!(p.start < v.end && v.start < p.end)) continue;
            const bool inside = p.start >= v.start && p.end <= v.end && p.level == v.level;
            if (inside && (p.start != start || start == 0) && (p.end != end || end == text.size())) {
                line.runs.push_back(p);
                continue;
            }
            const std::uint64_t ps = std::max(p.start, v.start);
            const std::uint64_t pe = std::min(p.end, v.end);
            const std::string_view piece = text.substr(ps, pe - ps);
            const shape::ShapeRequest request =
                request_for(p.run, context_before(text, start, ps), context_after(text, pe, end), v.level % 2);
            shape::ShapedText shaped = shape::shape_with_face(faces[p.face_index], piece, request,
                                                              shaping_script(p.script), office_name(p.run, *p.face));
            ShapedRun r;
            r.text = piece;
            r.face = p.face;
            r.script = p.script;
            r.start = ps;
            r.end = pe;
            r.run = p.run;
            r.face_index = p.face_index;
            r.size = p.size;
            r.office_family = p.office_family;
            r.level = v.level;
            r.width = shaped.width;
            r.glyphs = std::move(shaped.glyphs);

            // A line ending before a space keeps the item's advances for the
            // piece's last character, when its glyphs are the item's.
            if (pe == end && pe < text.size() && p.end > end && pe > ps) {
                std::size_t at = pe;
                const char32_t next = detail::decode(text, at);
                if (next == 0x20 || next == 0x3000) {
                    std::uint64_t last = pe - 1;
                    while (last > ps && !detail::char_start(text, last)) --last;
                    const std::uint32_t k = static_cast<std::uint32_t>(last - ps);
                    const std::uint32_t kp = static_cast<std::uint32_t>(last - p.start);
                    std::vector<std::size_t> old_glyphs, new_glyphs;
                    for (std::size_t g = 0; g < p.glyphs.clusters.size(); ++g)
                        if (p.glyphs.clusters[g] == kp) old_glyphs.push_back(g);
                    for (std::size_t g = 0; g < r.glyphs.clusters.size(); ++g)
                        if (r.glyphs.clusters[g] == k) new_glyphs.push_back(g);
                    bool same = !old_glyphs.empty() && old_glyphs.size() == new_glyphs.size();
                    for (std::size_t m = 0; same && m < old_glyphs.size(); ++m)
                        same = p.glyphs.glyph_ids[old_glyphs[m]] == r.glyphs.glyph_ids[new_glyphs[m]];
                    if (same) {
                        for (std::size_t m = 0; m < old_glyphs.size(); ++m) {
                            double& advance = r.glyphs.advances[new_glyphs[m]];
                            const double was = p.glyphs.advances[old_glyphs[m]];
                            r.width += was - advance;
                            advance = was;
                        }
                    }
                }
            }
            line.runs.push_back(std::move(r));
        }
        if (v.level % 2 == 1) std::reverse(line.runs.begin() + static_cast<std::ptrdiff_t>(first), line.runs.end());
    }
    line.width = -0.0;
    for (const ShapedRun& r : line.runs) line.width += r.width;
    return line;
}

void ShapedParagraph::report_clusters(const ParagraphRun& run, std::span<const Grapheme> clusters,
                                      std::size_t primary) {
    const FontFace& primary_face = *faces[primary].face;
    // The fallback wording of each face, made once.
    std::vector<std::string> fallback_reason(faces.size());
    for (const Grapheme& g : clusters) {
        if (g.face != primary) {
            const FontFace& used = *faces[g.face].face;
            std::string& reason = fallback_reason[g.face];
            if (reason.empty())
                reason = fmt::format("text drawn with fallback font \"{}\" in place of \"{}\"", used.family,
                                     primary_face.family);
            substitutions.push_back(FontSubstitution{run.family, used.family, g.start, g.end});
            omissions.push_back(pelkrender_ir::document::Omission{locator(g.start, g.end), "font_fallback", reason,
                                                                  pelkrender_ir::document::Severity::Info});
        }
        if (!g.missing.empty()) {
            omissions.push_back(pelkrender_ir::document::Omission{
                locator(g.start, g.end), "missing_glyph",
                fmt::format("no glyph for {} in font \"{}\"", hex_list(g.missing), faces[g.face].face->family),
                pelkrender_ir::document::Severity::Warning});
        }
    }
}

std::expected<ShapedParagraph, TextError> ShapedParagraph::build(std::string_view text,
                                                                std::span<const ParagraphRun> input,
                                                                bidi::BaseDirection direction, const FontSet& set) {
    if (auto ok = validate_runs(text, input); !ok) return std::unexpected(std::move(ok.error()));
    ShapedParagraph p(text, direction);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const ParagraphRun& run = input[i];
        p.runs.push_back(RunStyle{run.features, run.family, run.language, run.size, false});
        if (run.start == run.end) continue;
        const auto resolved = set.resolve_with_generic(run.family, run.style, run.generic);
        p.runs[i].office_metrics = std::holds_alternative<pelkrender_fonts::face::BuiltIn>(resolved.face->source);
        if (resolved.substitution) {
            const auto& sub = *resolved.substitution;
            p.substitutions.push_back(FontSubstitution{run.family, sub.used_family, run.start, run.end});
            p.omissions.push_back(pelkrender_ir::document::Omission{
                locator(run.start, run.end), "font_substitution",
                fmt::format("font \"{}\" replaced by \"{}\" ({})", run.family, sub.used_family,
                            pelkrender_fonts::set::code(sub.kind)),
                pelkrender_ir::document::Severity::Warning});
        }
        const FontFace* oblique = resolved.face->office_synthetic_oblique(run.family);
        const std::size_t primary = p.intern(oblique ? *oblique : *resolved.face);
        std::vector<std::size_t> candidates{primary};
        for (const std::string& family : run.fallback_families) {
            const auto s = static_cast<std::uint8_t>(run.style);
            for (std::uint8_t flip : {0, 2, 1, 3}) {
                const FontFace* f = set.face(family, static_cast<FontStyle>(s ^ flip));
                if (!f) continue;
                const std::size_t index = p.intern(*f);
                if (std::find(candidates.begin(), candidates.end(), index) == candidates.end())
                    candidates.push_back(index);
                break;
            }
        }
        p.append_script_faces(set, run, run.start, run.end, candidates);
        const std::vector<Grapheme> clusters = p.assign_faces(run.start, run.end, candidates);
        p.report_clusters(run, clusters, primary);
        p.shape_items(i, clusters);
    }
    return p;
}

}  // namespace pelkrender_text::paragraph
