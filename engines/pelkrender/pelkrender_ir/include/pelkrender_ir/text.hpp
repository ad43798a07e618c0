#pragma once
// Fonts and glyph runs, the IR's only text primitive.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/resource.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::text {

using geometry::Point;
using geometry::Vector;

// Index into Document::fonts.
struct FontId {
    std::uint32_t value = 0;
    auto operator<=>(const FontId&) const = default;
};

// The variants of FontStyle, in declaration order (0 normal, 1 italic, 2 oblique).
namespace font_style {
struct Normal {
    bool operator==(const Normal&) const = default;
};
struct Italic {
    bool operator==(const Italic&) const = default;
};
struct Oblique {
    bool operator==(const Oblique&) const = default;
};
// An upright face that the painter slants by skew_milli thousandths of the size.
struct SyntheticOblique {
    std::uint16_t skew_milli = 0;
    bool operator==(const SyntheticOblique&) const = default;
};
}  // namespace font_style
using FontStyle = std::variant<font_style::Normal, font_style::Italic, font_style::Oblique,
                               font_style::SyntheticOblique>;

// Debug form: "Normal", "Italic", "Oblique" or "SyntheticOblique { skew_milli: 200 }".
std::string debug_text(const FontStyle& style);

// The variants of FontSource.
struct NamedFace {  // a face the back end looks up by name
    std::string name;
    bool operator==(const NamedFace&) const = default;
};
struct EmbeddedFace {  // the font file itself
    base::SharedBytes data;
    std::uint32_t face_index = 0;  // face within a collection; 0 for a single face
    bool operator==(const EmbeddedFace& o) const {
        return resource::same_bytes(data, o.data) && face_index == o.face_index;
    }
};
using FontSource = std::variant<NamedFace, EmbeddedFace>;

struct FontResource {
    std::string family;
    FontSource source;
    std::optional<std::uint16_t> units_per_em;  // required for an embedded face; never 0
    FontStyle style;
    std::uint16_t weight = 400;  // 1 to 1000
    bool operator==(const FontResource&) const = default;
};

enum class WritingMode : std::uint8_t { Horizontal = 0, Vertical = 1 };

// PDF text rendering modes (Tr operand) in their order.
enum class TextRenderMode : std::uint8_t {
    Fill = 0,
    Stroke = 1,
    FillStroke = 2,
    Invisible = 3,
    FillClip = 4,
    StrokeClip = 5,
    FillStrokeClip = 6,
    Clip = 7,
};

// Modes 0, 2, 4, 6.
constexpr bool uses_fill(TextRenderMode m) { return (static_cast<unsigned>(m) & 1u) == 0u; }
// Modes 1, 2, 5, 6.
constexpr bool uses_stroke(TextRenderMode m) {
    return m == TextRenderMode::Stroke || m == TextRenderMode::FillStroke || m == TextRenderMode::StrokeClip ||
           m == TextRenderMode::FillStrokeClip;
}
// Modes 4 to 7 add the glyph outlines to the clip.
constexpr bool adds_to_clip(TextRenderMode m) { return static_cast<unsigned>(m) >= 4u; }

// Four parallel arrays, one entry per glyph in painting order. Advances and
// offsets are in user-space units, already scaled to the run's size.
struct ShapedGlyphs {
    std::vector<std::uint32_t> glyph_ids;
    std::vector<double> advances;  // along the writing-mode axis
    std::vector<Vector> offsets;   // from the pen; never accumulate
    std::vector<std::uint32_t> clusters;  // byte offsets into the run's text
    bool operator==(const ShapedGlyphs&) const = default;
};

// The variants of Shaping: pending (the back end shapes the text) or shaped.
struct Pending {
    bool operator==(const Pending&) const = default;
};
using Shaping = std::variant<Pending, ShapedGlyphs>;

struct TextStroke {
    paint::Paint paint;
    paint::StrokeStyle style;
    bool operator==(const TextStroke&) const = default;
};

struct GlyphRun {
    FontId font;
    double size = 0.0;  // em size in user-space units
    Point origin;       // pen position of the first glyph, on the baseline
    WritingMode writing_mode = WritingMode::Horizontal;
    std::string text;   // UTF-8; may be empty
    Shaping shaping;
    TextRenderMode mode = TextRenderMode::Fill;
    std::optional<paint::Paint> fill;  // present exactly when the mode fills
    std::optional<TextStroke> stroke;  // present exactly when the mode strokes
    bool operator==(const GlyphRun&) const = default;
};

// Where the glyphs of a shaped run go: glyph i has its origin at the pen plus
// offsets[i], then the pen moves by advances[i] along x (horizontal) or y
// (vertical). Only the first min(advances, offsets) glyphs are placed.
struct GlyphPlacement {
    std::vector<Point> origins;
    Point end_pen;
};
GlyphPlacement place_glyphs(const GlyphRun& run, const ShapedGlyphs& glyphs);

}  // namespace pelkrender_ir::text

namespace base::wire {
template <>
struct Names<pelkrender_ir::text::WritingMode> {
    static constexpr std::array<std::string_view, 2> list{"horizontal", "vertical"};
};
template <>
struct Names<pelkrender_ir::text::TextRenderMode> {
    static constexpr std::array<std::string_view, 8> list{"fill",      "stroke",      "fill_stroke",
                                                          "invisible", "fill_clip",   "stroke_clip",
                                                          "fill_stroke_clip", "clip"};
};
template <>
struct Names<pelkrender_ir::text::Shaping> {
    static constexpr std::array<std::string_view, 2> list{"pending", "shaped"};
};
}  // namespace base::wire

namespace pelkrender_ir::text {
constexpr std::string_view wire_name(WritingMode m) { return base::wire::name(m); }
constexpr std::string_view wire_name(TextRenderMode m) { return base::wire::name(m); }
constexpr std::string_view wire_name(const Shaping& s) { return base::wire::name(s); }
constexpr std::optional<WritingMode> parse_writing_mode(std::string_view t) {
    return base::wire::parse<WritingMode>(t);
}
constexpr std::optional<TextRenderMode> parse_text_render_mode(std::string_view t) {
    return base::wire::parse<TextRenderMode>(t);
}
}  // namespace pelkrender_ir::text
