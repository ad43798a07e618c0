#include <array>

#include <unicode/uchar.h>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_writer/model/drawing_text.hpp"

namespace pelkxl_writer::model::drawing {

namespace {

// Splits at runs of Unicode white space; stops after three pieces.
std::size_t split_white(std::string_view text, std::array<std::string_view, 3>& pieces) {
    std::size_t count = 0;
    std::size_t pos = 0;
    std::size_t piece_start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto c = base::utf8::next(text, pos);
        const bool white = c && u_isUWhiteSpace(UChar32(*c));
        if (white) {
            if (piece_start != std::string_view::npos) {
                if (count == pieces.size()) return count + 1;
                pieces[count++] = text.substr(piece_start, at - piece_start);
                piece_start = std::string_view::npos;
            }
        } else if (piece_start == std::string_view::npos) {
            piece_start = at;
        }
    }
    if (piece_start != std::string_view::npos) {
        if (count == pieces.size()) return count + 1;
        pieces[count++] = text.substr(piece_start);
    }
    return count;
}

struct QualifiedWarp {
    std::string_view preset;
    std::array<std::string_view, 2> guides;
    std::size_t guide_count;
};

constexpr QualifiedWarp kQualifiedWarps[] = {
    {"textNoShape", {}, 0},        {"textPlain", {"adj"}, 1},          {"textArchUp", {"adj"}, 1},
    {"textArchDown", {"adj"}, 1},  {"textWave1", {"adj1", "adj2"}, 2}, {"textWave2", {"adj1", "adj2"}, 2},
    {"textTriangle", {"adj"}, 1},  {"textTriangleInverted", {"adj"}, 1},
};

bool has_picture_bullet(const DrawingTextParagraph& p) {
    return p.bullet && std::holds_alternative<DrawingTextBulletPicture>(p.bullet->kind);
}

bool level_inherits(const DrawingTextParagraph& p) {
    return p.default_run || p.alignment || p.font_alignment || p.level || p.indent || p.left_margin ||
           p.right_margin || p.default_tab_size || p.line_spacing || p.space_before || p.space_after ||
           p.right_to_left || !p.tab_stops.empty() ||
           (p.bullet && !std::holds_alternative<DrawingTextBulletNone>(p.bullet->kind));
}

bool carries_more_than_language(const DrawingTextRun& r) {
    return !r.text.empty() || r.latin_typeface || r.east_asian_typeface || r.complex_script_typeface ||
           r.symbol_typeface || r.color || r.caps || r.underline || r.strike || r.highlight || r.underline_fill ||
           r.field || r.underline_line || r.size || r.kerning || r.baseline || r.bold || r.italic;
}

bool has_unrendered_run_feature(const DrawingTextRun& r) {
    return r.underline || r.underline_line || r.underline_fill || r.strike || r.kerning || r.baseline ||
           r.highlight || r.east_asian_typeface || r.complex_script_typeface || r.symbol_typeface || r.field;
}

}  // namespace

std::optional<std::int64_t> parse_guide_value(std::string_view formula) {
    std::array<std::string_view, 3> pieces;
    if (split_white(formula, pieces) != 2 || pieces[0] != "val") return std::nullopt;
    const auto value = base::numtext::parse_i64(pieces[1]);
    if (!value) return std::nullopt;
    return *value;
}

std::optional<std::int64_t> DrawingTextWarp::adjust(std::string_view name) const {
    for (const auto& [guide, formula] : adjust_guides)
        if (guide == name) return parse_guide_value(formula);
    return std::nullopt;
}

bool DrawingTextWarp::draws_straight() const {
    if (preset == "textNoShape") return true;
    if (preset != "textPlain") return false;
    const auto value = adjust("adj");
    return !value || *value == 50000;
}

std::optional<std::string_view> DrawingTextWarp::unrendered_feature() const {
    const QualifiedWarp* qualified = nullptr;
    for (const auto& q : kQualifiedWarps)
        if (q.preset == preset) qualified = &q;
    if (!qualified) return "shape text warp preset is not qualified";
    for (std::size_t i = 0; i < adjust_guides.size(); ++i) {
        const auto& [name, formula] = adjust_guides[i];
        bool allowed = false;
        for (std::size_t k = 0; k < qualified->guide_count; ++k) allowed = allowed || qualified->guides[k] == name;
        for (std::size_t k = 0; k < i; ++k) allowed = allowed && adjust_guides[k].first != name;
        if (!allowed) return "shape text warp adjust guide is not qualified";
        if (!parse_guide_value(formula)) return "shape text warp guide formula is not qualified";
    }
    if (preset == "textPlain" && !draws_straight()) return "shape text warp textPlain adjustment is not qualified";
    return std::nullopt;
}

std::optional<std::string_view> DrawingTextBody::unrendered_feature() const {
    if (warp) {
        if (const auto message = warp->unrendered_feature()) return message;
        if (!warp->draws_straight()) {
            bool pictures = false;
            for (const auto& level : list_style_levels) pictures = pictures || has_picture_bullet(level.paragraph);
            for (const auto& p : paragraphs) pictures = pictures || has_picture_bullet(p);
            if (pictures) return "shape text warp of picture bullets is not qualified";
        }
    }
    for (const auto& level : list_style_levels)
        if (level_inherits(level.paragraph)) return "shape list-style text inheritance is not qualified";
    for (const auto& p : paragraphs) {
        if (p.end_paragraph_run && carries_more_than_language(*p.end_paragraph_run))
            return "shape end-of-paragraph run properties are not qualified";
        bool unrendered = p.default_run && has_unrendered_run_feature(*p.default_run);
        for (const auto& run : p.runs) unrendered = unrendered || has_unrendered_run_feature(run);
        if (unrendered) return "shape underline, strike, kerning, baseline, highlight, font-slot and field text is not qualified";
    }
    return std::nullopt;
}

bool is_supported_shape_preset(std::string_view preset) {
    static constexpr std::string_view kPresets[] = {
        "arc",     "star5",    "cloud",    "diamond",    "hexagon",        "triangle",
        "pentagon", "callout1", "roundRect", "rightArrow", "leftRightArrow",
    };
    for (const auto p : kPresets)
        if (p == preset) return true;
    return false;
}

}  // namespace pelkxl_writer::model::drawing
