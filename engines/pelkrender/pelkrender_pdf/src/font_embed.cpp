// Subset embedding: each resolved face becomes a Type 0 font with Identity-H
// codes equal to the subset's glyph ids, a width array and a ToUnicode CMap.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <hb-subset.h>
#include <hb.h>

#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "pelkrender_pdf/font.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::font {

namespace fonts = pelkrender_fonts;

namespace {

std::uint16_t read_be16(base::ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(b[at]) << 8) | b[at + 1]);
}
std::uint32_t read_be32(base::ByteView b, std::size_t at) {
    return (static_cast<std::uint32_t>(read_be16(b, at)) << 16) | read_be16(b, at + 2);
}

// Owners of HarfBuzz objects, released in reverse order of creation.
struct HbSubsetState {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_subset_input_t* input = nullptr;
    hb_subset_plan_t* plan = nullptr;
    hb_face_t* result = nullptr;
    hb_blob_t* out = nullptr;
    HbSubsetState() = default;
    HbSubsetState(const HbSubsetState&) = delete;
    HbSubsetState& operator=(const HbSubsetState&) = delete;
    ~HbSubsetState() {
        hb_blob_destroy(out);
        hb_face_destroy(result);
        hb_subset_plan_destroy(plan);
        hb_subset_input_destroy(input);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

// Whether the face holds a 'CFF ' table with a CFF 1 header.
bool cff_flavour(const fonts::FontReader& reader) {
    const auto table = reader.font.table("CFF ");
    if (!table || table->size() < 4) return false;
    const base::ByteView t = *table;
    return t[0] == 1 && t[2] >= 4 && t[2] <= t.size() && t[3] >= 1 && t[3] <= 4;
}

void append_utf16_hex(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = base::utf8::next(text, pos).value_or(U'\uFFFD');
        if (c >= 0x10000) {
            c -= 0x10000;
            out += fmt::format("{:04X}{:04X}", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
        } else {
            out += fmt::format("{:04X}", static_cast<unsigned>(c));
        }
    }
}

}  // namespace

std::string subset_tag(std::size_t index, const std::set<std::uint32_t>& glyphs) {
    std::string text = fmt::format("{}:{{", index);
    bool first = true;
    for (const auto g : glyphs) {
        if (!first) text += ", ";
        first = false;
        text += fmt::format("{}", g);
    }
    text += '}';
    const auto digest = base::sha256(text);
    std::string tag(6, 'A');
    for (std::size_t k = 0; k < 6; ++k) tag[k] = static_cast<char>('A' + static_cast<unsigned>(digest[k]) % 26);
    return tag;
}

std::string clean_font_name(std::string_view name) {
    std::string out;
    for (const char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
    return out;
}

std::string embedded_font_name(std::size_t index, const std::set<std::uint32_t>& glyphs,
                               const std::optional<std::string>& postscript_name) {
    return subset_tag(index, glyphs) + "+" +
           clean_font_name(postscript_name ? *postscript_name : fmt::format("Font{}", index));
}

std::string to_unicode_cmap(const std::vector<std::pair<std::uint16_t, std::string_view>>& entries) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
        "endcodespacerange\n";
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        const std::size_t end = std::min(entries.size(), start + 100);
        out += fmt::format("{} beginbfchar\n", end - start);
        for (std::size_t i = start; i < end; ++i) {
            if (i > start) out += '\n';
            out += fmt::format("<{:04X}> <", entries[i].first);
            append_utf16_hex(out, entries[i].second);
            out += '>';
        }
        out += "\nendbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend end\n";
    return out;
}

std::optional<Subset> subset_face(base::ByteView bytes, std::uint32_t index, const std::vector<std::uint32_t>& glyphs) {
    HbSubsetState s;
    s.blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (!s.blob) return std::nullopt;
    s.face = hb_face_create(s.blob, index);
    if (hb_face_get_glyph_count(s.face) == 0) return std::nullopt;
    // CFF2 outlines are refused rather than subset.
    hb_blob_t* cff2 = hb_face_reference_table(s.face, HB_TAG('C', 'F', 'F', '2'));
    const bool has_cff2 = hb_blob_get_length(cff2) > 0;
    hb_blob_destroy(cff2);
    if (has_cff2) return std::nullopt;

    s.input = hb_subset_input_create_or_fail();
    if (!s.input) return std::nullopt;
    hb_set_t* glyph_set = hb_subset_input_glyph_set(s.input);
    for (const auto g : glyphs) hb_set_add(glyph_set, g);
    // The layout tables go: no substitution closure pulls in glyphs the
    // document does not draw.
    hb_set_t* drop = hb_subset_input_set(s.input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "morx", "mort", "kerx", "kern"})
        hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    hb_subset_input_set_flags(s.input, HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

    s.plan = hb_subset_plan_create_or_fail(s.face, s.input);
    if (!s.plan) return std::nullopt;
    Subset subset;
    const hb_map_t* new_to_old = hb_subset_plan_new_to_old_glyph_mapping(s.plan);
    const unsigned count = hb_map_get_population(new_to_old);
    if (count == 0 || count > 65536) return std::nullopt;
    for (unsigned n = 0; n < count; ++n) {
        const hb_codepoint_t old = hb_map_get(new_to_old, n);
        if (old == HB_MAP_VALUE_INVALID) return std::nullopt;
        subset.mapping.emplace_back(old, static_cast<std::uint16_t>(n));
    }
    s.result = hb_subset_plan_execute_or_fail(s.plan);
    if (!s.result) return std::nullopt;
    s.out = hb_face_reference_blob(s.result);
    unsigned length = 0;
    const char* data = hb_blob_get_data(s.out, &length);
    if (!data || length == 0) return std::nullopt;
    subset.bytes.assign(reinterpret_cast<const base::Byte*>(data), reinterpret_cast<const base::Byte*>(data) + length);
    return subset;
}

}  // namespace pelkrender_pdf::font

namespace pelkrender_pdf::renderer {

namespace ir = pelkrender_ir;
namespace fonts = pelkrender_fonts;
using writer::push_real;

void Renderer::embed_census(font::FontCensus census) {
    const std::size_t count = document->fonts.size();
    fonts.assign(count, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= census.used_glyphs.size() || i >= census.glyph_text.size() || i >= census.ambiguous_glyphs.size() ||
            i >= census.glyph_widths.size()) {
            if (!failure) failure = PdfError::io(PdfErrorKind::Other, fmt::format("font census has no entry for font[{}]", i));
            return;
        }
        if (i >= faces.size() || !faces[i].bytes) continue;
        const base::ByteView bytes = *faces[i].bytes;
        const std::string locator = fmt::format("font[{}]", i);
        auto parsed = fonts::FontReader::parse_with_lookups(bytes, faces[i].index, std::make_shared<fonts::FontLookups>());
        if (!parsed || parsed->units_per_em() == 0) {
            omit(locator, "font", "font data is not a parseable sfnt face", ir::document::Severity::Error);
            continue;
        }
        const fonts::FontReader& reader = *parsed;
        const auto& used = census.used_glyphs[i];
        std::vector<std::uint32_t> glyphs{0};
        for (const auto g : used)
            if (g != 0 && g < 65536 && g < reader.num_glyphs) glyphs.push_back(g);
        auto subset = font::subset_face(bytes, faces[i].index, glyphs);
        if (!subset) {
            omit(locator, "font", "font could not be subset (CFF2 or malformed outlines)", ir::document::Severity::Error);
            continue;
        }

        const std::string font_name = font::embedded_font_name(i, used, reader.postscript_name());
        const bool cff = font::cff_flavour(reader);
        const double upem = reader.units_per_em();
        auto em = [&](double v) { return writer::real(v * 1000.0 / upem); };

        const auto program = pdf.reserve();
        pdf.write_deflated(program, cff ? std::string("/Subtype /OpenType") : fmt::format("/Length1 {}", subset->bytes.size()),
                           subset->bytes, 6);

        int flags = 32;
        double italic_angle = 0.0;
        if (reader.post && reader.post->size() >= 8) italic_angle = static_cast<std::int32_t>(font::read_be32(*reader.post, 4)) / 65536.0;
        if (reader.post && reader.post->size() >= 16 && font::read_be32(*reader.post, 12) != 0) flags += 1;
        if ((reader.os2 && reader.os2->size() >= 64 && (font::read_be16(*reader.os2, 62) & 1)) || italic_angle != 0)
            flags += 64;
        double bbox[4] = {0, 0, 0, 0};
        if (reader.head.size() >= 44)
            for (int k = 0; k < 4; ++k) bbox[k] = static_cast<std::int16_t>(font::read_be16(reader.head, 36 + 2 * k));
        double cap_height = reader.ascender();
        if (reader.os2 && reader.os2->size() >= 90 && font::read_be16(*reader.os2, 0) >= 2)
            cap_height = static_cast<std::int16_t>(font::read_be16(*reader.os2, 88));
        const auto descriptor = pdf.add_object(fmt::format(
            "<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{} {} {} {}] /Ascent {} /Descent {} "
            "/CapHeight {} /ItalicAngle {} /StemV 80 /{} {} 0 R >>",
            font_name, flags, em(bbox[0]), em(bbox[1]), em(bbox[2]), em(bbox[3]), em(reader.ascender()),
            em(reader.descender()), em(cap_height), writer::real(italic_angle), cff ? "FontFile3" : "FontFile2",
            program));

        auto embed = std::make_shared<font::FontEmbed>();
        std::uint32_t largest = 0;
        for (const auto& [old_id, new_id] : subset->mapping) largest = std::max(largest, old_id);
        embed->glyph_table.assign(static_cast<std::size_t>(largest) + 1, font::GlyphEntry{});
        const auto& widths = census.glyph_widths[i];
        const auto& ambiguous = census.ambiguous_glyphs[i];
        std::string w_array;
        for (const auto& [old_id, new_id] : subset->mapping) {
            double width = 0.0;
            if (old_id < 65536)
                if (const auto adv = reader.glyph_hor_advance(static_cast<std::uint16_t>(old_id)))
                    width = *adv * 1000.0 / upem;
            if (const auto it = widths.find(old_id); it != widths.end())
                width = std::max(width, static_cast<double>(it->second));
            if (!w_array.empty()) w_array += ' ';
            w_array += fmt::format("{} [", new_id);
            const double written = push_real(w_array, std::round(width));
            w_array += ']';
            embed->glyph_table[old_id] =
                font::GlyphEntry{written, new_id, ambiguous.contains(old_id) ? font::kAmbiguousText : font::kCleanText};
        }

        auto by_old = subset->mapping;
        std::sort(by_old.begin(), by_old.end());
        std::vector<std::pair<std::uint16_t, std::string_view>> entries;
        const auto& texts = census.glyph_text[i];
        for (const auto& [old_id, new_id] : by_old) {
            if (old_id == 0) {
                entries.emplace_back(new_id, "\xEE\x80\x80");  // U+E000
            } else if (const auto it = texts.find(old_id); it != texts.end()) {
                entries.emplace_back(new_id, it->second);
            }
        }
        const auto to_unicode = pdf.reserve();
        pdf.write_deflated(to_unicode, "", base::as_bytes(font::to_unicode_cmap(entries)), 6);
        const auto cid_font = pdf.add_object(fmt::format(
            "<< /Type /Font /Subtype /{} /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
            "/Supplement 0 >> /FontDescriptor {} 0 R{} /DW 1000 /W [{}] >>",
            cff ? "CIDFontType0" : "CIDFontType2", font_name, descriptor, cff ? "" : " /CIDToGIDMap /Identity", w_array));
        embed->font_object = pdf.add_object(
            fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts [{} 0 R] "
                        "/ToUnicode {} 0 R >>",
                        font_name, cid_font, to_unicode));
        embed->ascent = reader.ascender() / upem;
        embed->descent = -static_cast<double>(reader.descender()) / upem;
        fonts[i] = std::move(embed);
    }
}

}  // namespace pelkrender_pdf::renderer
