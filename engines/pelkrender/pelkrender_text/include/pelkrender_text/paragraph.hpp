#pragma once
// Paragraphs of styled runs made ready for line layout: faces chosen per
// grapheme cluster, the text cut into shaped items of one face, script and
// bidi level, and the glyph runs of each line in display order.
//
// Offsets are bytes of the paragraph's UTF-8 text; ranges are half-open.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <hb.h>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/script.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_fonts/style.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_ir/text.hpp"
#include "pelkrender_text/bidi.hpp"
#include "pelkrender_text/error.hpp"
#include "pelkrender_text/linebreak.hpp"
#include "pelkrender_text/shape.hpp"

namespace pelkrender_text::paragraph {

// `family` is copied; the source names the face's own family.
pelkrender_ir::text::FontResource font_resource(const pelkrender_fonts::FontFace& face, std::string_view family);

// The requested family, trimmed of white space, when the face carries its
// Office metrics; the face's own family otherwise.
pelkrender_ir::text::FontResource font_resource_requested(const pelkrender_fonts::FontFace& face,
                                                          std::string_view requested);

// One styled run of the input, in text order. The last four fields are the
// run's face request.
struct ParagraphRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::string> language;
    std::vector<hb_feature_t> features;
    double size = 0;  // points
    std::string family;
    std::vector<std::string> fallback_families;  // in order of preference
    pelkrender_fonts::FontStyle style = pelkrender_fonts::FontStyle::Regular;
    pelkrender_fonts::GenericFamily generic = pelkrender_fonts::GenericFamily::SansSerif;
};

// The paragraph's copy of a run's shaping style.
struct RunStyle {
    std::vector<hb_feature_t> features;
    std::string family;
    std::optional<std::string> language;
    double size = 0;
    // The run's primary face is built in: the run is shaped with the Office
    // metrics of its requested family.
    bool office_metrics = false;
};

// Script property values (UAX #24), one byte: ICU's script codes.
using ScriptValue = std::uint8_t;
inline constexpr ScriptValue kScriptCommon = 0;     // Zyyy
inline constexpr ScriptValue kScriptInherited = 1;  // Zinh
inline constexpr ScriptValue kScriptUnknown = 103;  // Zzzz
// Neither Common, Inherited nor Unknown.
constexpr bool is_specific(ScriptValue s) {
    return s != kScriptCommon && s != kScriptInherited && s != kScriptUnknown;
}
// The value of a character (Unknown for values outside one byte).
ScriptValue script_of(char32_t c);
// The four-letter ISO 15924 code ("Latn", "Zyyy").
std::string_view script_code(ScriptValue s);

// One extended grapheme cluster and the face that draws it.
struct Grapheme {
    std::vector<char32_t> missing;  // needed characters the face has no glyph for, in text order
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t face = 0;  // index into the paragraph's faces
    ScriptValue script = kScriptCommon;
    std::uint8_t level = 0;  // bidi level of the first byte
    bool operator==(const Grapheme&) const = default;
};

// A font substitution the builder reports.
struct FontSubstitution {
    std::string requested;
    std::string used;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const FontSubstitution&) const = default;
};

// One shaped item or line piece.
struct ShapedRun {
    pelkrender_ir::text::ShapedGlyphs glyphs;  // clusters are byte offsets into `text`
    std::string_view text;                     // a slice of the paragraph text
    const pelkrender_fonts::FontFace* face = nullptr;
    std::string script;  // ISO 15924 code of the item's script ("Latn", "Arab", "Zyyy")
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t run = 0;         // index into the paragraph's runs
    std::size_t face_index = 0;  // index into the paragraph's faces
    double size = 0;             // the size to draw at (Office size adjustment applied)
    double width = 0;            // sum of the advances
    bool office_family = false;  // the face carries the Office metrics of the run's family
    std::uint8_t level = 0;
};

// The runs of one line, left to right.
struct ShapedLine {
    std::vector<ShapedRun> runs;
    double width = 0;
};

// Checks that the runs tile the text in order: MisplacedRun, NotCharBoundary,
// InvalidSize (with the run index) or UncoveredText, first failure first.
std::expected<void, TextError> validate_runs(std::string_view text, std::span<const ParagraphRun> runs);

// True unless the character is a control, a line or paragraph separator or
// a default ignorable code point.
bool needs_glyph(char32_t c);

// Filled while it is built, then only read. Borrows the text and the faces of
// the font set; both must outlive it.
class ShapedParagraph {
public:
    // The bidi analysis and break opportunities of the text; everything else empty.
    ShapedParagraph(std::string_view text, bidi::BaseDirection direction);

    // Validates the runs, then for each run: its style, the resolution of its
    // family (reported when substituted), its primary, fallback-family and
    // script faces, the faces of its clusters (clusters drawn by a fallback
    // face or with missing characters reported) and its shaped items.
    static std::expected<ShapedParagraph, TextError> build(std::string_view text, std::span<const ParagraphRun> runs,
                                                           bidi::BaseDirection direction,
                                                           const pelkrender_fonts::FontSet& set);

    // Index of the face (by identity) in `faces`, added when new.
    std::size_t intern(const pelkrender_fonts::FontFace& face);

    // Adds to `candidates` the faces the font set gives for the characters of
    // start..end that no candidate has a glyph for; returns the faces added
    // for font-module script classes with their class.
    std::vector<std::pair<std::size_t, pelkrender_fonts::Script>> append_script_faces(
        const pelkrender_fonts::FontSet& set, const ParagraphRun& request, std::uint64_t start, std::uint64_t end,
        std::vector<std::size_t>& candidates);

    // The grapheme clusters of start..end with their faces, candidates[0]
    // being the primary face. An empty candidate list gives no clusters.
    std::vector<Grapheme> assign_faces(std::uint64_t start, std::uint64_t end,
                                       std::span<const std::size_t> candidates) const;

    // Shapes the clusters of run `run` as items (one face, level and script
    // each) with the paragraph as context and appends them to `items`.
    void shape_items(std::size_t run, std::span<const Grapheme> clusters);

    // The glyph runs of the line start..end in display order: items the line
    // does not cut are reused, the pieces it cuts are shaped again with the
    // line as context. Fails as BidiText::visual_runs does.
    std::expected<ShapedLine, TextError> shape_line(std::uint64_t start, std::uint64_t end) const;

    bidi::BidiText bidi;
    std::vector<linebreak::BreakOpportunity> breaks;
    std::vector<shape::FaceEntry> faces;  // in order of first use; indices stay valid
    std::vector<RunStyle> runs;           // one per input run
    std::vector<ShapedRun> items;         // in text order
    std::vector<pelkrender_ir::document::Omission> omissions;
    std::vector<FontSubstitution> substitutions;
    std::string_view text;

private:
    shape::ShapeRequest request_for(std::size_t run, std::string_view before, std::string_view after, bool rtl) const;
    std::optional<std::string_view> office_name(std::size_t run, const pelkrender_fonts::FontFace& face) const;
    void report_clusters(const ParagraphRun& run, std::span<const Grapheme> clusters, std::size_t primary);
};

}  // namespace pelkrender_text::paragraph
