#pragma once
// Fonts of the PDF writer: the faces that paint the IR's font resources, the
// census of the glyphs a document draws, the positioned glyphs of a run and
// the embedded (subset) fonts.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "pelkrender_fonts/style.hpp"
#include "pelkrender_ir/text.hpp"

struct hb_font_t;

namespace pelkrender_fonts::face {
class FontFace;
}

namespace pelkrender_pdf::font {

// The face that paints one font resource.
struct ResolvedFont {
    std::optional<base::ByteView> bytes;  // none: nothing can be painted
    const pelkrender_fonts::face::FontFace* set_face = nullptr;
    std::uint32_t index = 0;
};

// Key of an embedded face: identity of the bytes, their length, face index.
struct ShapingKey {
    const void* data = nullptr;
    std::size_t length = 0;
    std::uint32_t index = 0;
    auto operator<=>(const ShapingKey&) const = default;
};

struct HbFontRelease {
    void operator()(hb_font_t* font) const;
};
using HbFont = std::unique_ptr<hb_font_t, HbFontRelease>;

// A shaping face built from embedded bytes.
struct BuiltShaping {
    HbFont font;
    pelkrender_fonts::reader::FontReader reader;
};
struct ShapingEntry {
    base::ByteView bytes;
    // Not built; built (a face, or none when building failed).
    std::optional<std::optional<BuiltShaping>> built;
};

// The glyphs, texts and widths a document draws, one entry per font resource.
struct FontCensus {
    std::vector<std::set<std::uint32_t>> used_glyphs;
    std::vector<std::map<std::uint32_t, std::string>> glyph_text;
    std::vector<std::set<std::uint32_t>> ambiguous_glyphs;
    std::vector<std::map<std::uint32_t, std::int64_t>> glyph_widths;

    static FontCensus make(std::size_t font_count);
};

// One positioned glyph of a run, in drawing order.
struct Glyph {
    // Borrowed from the run's text, or owned.
    std::variant<std::string_view, std::string> text;
    double x = 0.0;
    double y = 0.0;
    std::uint32_t id = 0;

    std::string_view text_view() const {
        if (const auto* v = std::get_if<std::string_view>(&text)) return *v;
        return std::get<std::string>(text);
    }
};

// Text flags of the glyph table.
inline constexpr std::uint8_t kCleanText = 0;
inline constexpr std::uint8_t kAmbiguousText = 1;
inline constexpr std::uint8_t kNotInSubset = 2;

struct GlyphEntry {
    double width = 0.0;  // thousandths of the size, as written in /W
    std::uint16_t new_id = 0;
    std::uint8_t flag = kNotInSubset;
};

// An embedded face: the glyph table is indexed by the face's own glyph ids.
struct FontEmbed {
    std::vector<GlyphEntry> glyph_table;
    std::uint64_t font_object = 0;
    double ascent = 0.0;   // em
    double descent = 0.0;  // em, positive below the baseline
};

// The font-set style asked for a resource: bold from weight 600, italic for
// italic and oblique; synthetic oblique asks for an upright face.
pelkrender_fonts::style::FontStyle style_request(const pelkrender_ir::text::FontResource& resource);

// The requested name, trimmed of white space, equals the face's PostScript
// name up to ASCII letter case.
bool postscript_name_matches(std::string_view requested, std::string_view postscript_name);

// Texts of glyphs that share clusters: one owner per cluster value.
// `clusters` and `advances` are per glyph (missing entries: no cluster, zero
// advance); `reverse` stores each owner's text with its characters reversed.
void owner_texts(std::string_view text, const std::vector<std::uint32_t>& clusters,
                 const std::vector<double>& advances, std::size_t glyph_count, bool reverse,
                 std::vector<std::variant<std::string_view, std::string>>& out);

// True when a cluster value falls anywhere among the first `count` glyphs.
bool decreases_any(const std::vector<std::uint32_t>& clusters, std::size_t count);
// The shaping face of embedded bytes; none when they do not parse.
std::optional<BuiltShaping> build_shaping(base::ByteView bytes, std::uint32_t index);

// Six capital letters from the resource index and its glyph set.
std::string subset_tag(std::size_t index, const std::set<std::uint32_t>& glyphs);
// PostScript name reduced to ASCII letters, digits and '-'.
std::string clean_font_name(std::string_view name);
// Tag, "+" and the cleaned PostScript name (or "Font" and the index).
std::string embedded_font_name(std::size_t index, const std::set<std::uint32_t>& glyphs,
                               const std::optional<std::string>& postscript_name);
// The ToUnicode CMap text for (new id, text) entries in order.
std::string to_unicode_cmap(const std::vector<std::pair<std::uint16_t, std::string_view>>& entries);
// The sfnt of the face's glyphs under the old-to-new mapping the subsetter
// chose; `mapping` receives (old id, new id) in new-id order.
struct Subset {
    base::Bytes bytes;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> mapping;
};
std::optional<Subset> subset_face(base::ByteView bytes, std::uint32_t index, const std::vector<std::uint32_t>& glyphs);

}  // namespace pelkrender_pdf::font
