#pragma once
// Annotations (kept apart from painted content) and structure tags of groups.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/text.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::annotation {

using geometry::Point;
using geometry::Rect;
using paint::Rgba;

// Corners in this order: the two upper ones left to right, then the two lower
// ones left to right (not the perimeter order).
struct Quad {
    Point top_left;
    Point top_right;
    Point bottom_left;
    Point bottom_right;
    bool operator==(const Quad&) const = default;
};

// The variants of LinkTarget, in declaration order.
struct UriTarget {
    std::string uri;
    bool operator==(const UriTarget&) const = default;
};
struct PageTarget {
    std::uint32_t index = 0;     // zero-based page index
    std::optional<Point> point;  // nothing: the top-left corner
    bool operator==(const PageTarget&) const = default;
};
using LinkTarget = std::variant<UriTarget, PageTarget>;

struct LinkAnnotation {
    Rect rect;
    LinkTarget target;
    std::optional<std::string> alt_text;
    bool operator==(const LinkAnnotation&) const = default;
};

// Shared by notes, free text and text markup.
struct MarkupInfo {
    std::optional<std::string> id;        // unique on the page
    std::optional<std::string> author;
    std::optional<std::string> date;      // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
    std::optional<std::string> contents;
    Rgba color;                           // alpha is the annotation's opacity
    std::optional<std::string> reply_to;  // id of an annotation on the same page
    bool operator==(const MarkupInfo&) const = default;
};

enum class TextIcon : std::uint8_t {
    Comment = 0,
    Key = 1,
    Note = 2,
    Help = 3,
    NewParagraph = 4,
    Paragraph = 5,
    Insert = 6,
};

struct Popup {
    Rect rect;
    bool open = false;
    bool operator==(const Popup&) const = default;
};

struct TextAnnotation {
    MarkupInfo markup;
    Rect rect;  // the icon
    TextIcon icon = TextIcon::Note;
    std::optional<Popup> popup;
    bool operator==(const TextAnnotation&) const = default;
};

struct FreeTextAnnotation {
    MarkupInfo markup;  // colour: the border colour
    Rect rect;
    std::vector<text::GlyphRun> runs;
    std::optional<Rgba> background;
    double border_width = 0.0;  // 0: no border
    bool operator==(const FreeTextAnnotation&) const = default;
};

struct TextMarkupAnnotation {
    MarkupInfo markup;  // colour: the highlight or line colour
    std::vector<Quad> quads;
    bool operator==(const TextMarkupAnnotation&) const = default;
};

// The three text-markup kinds share one payload and differ by variant alone.
struct Highlight : TextMarkupAnnotation {
    bool operator==(const Highlight&) const = default;
};
struct Underline : TextMarkupAnnotation {
    bool operator==(const Underline&) const = default;
};
struct StrikeOut : TextMarkupAnnotation {
    bool operator==(const StrikeOut&) const = default;
};

// Variants in declaration order: link, text, free_text, highlight, underline,
// strike_out.
using Annotation =
    std::variant<LinkAnnotation, TextAnnotation, FreeTextAnnotation, Highlight, Underline, StrikeOut>;

// The markup of every kind but link.
const MarkupInfo* markup_of(const Annotation& a);

// The variants of StructureRole, in declaration order. Only Heading has data.
namespace role {
#define PELKRENDER_IR_EMPTY_ROLE(Name)                   \
    struct Name {                                        \
        bool operator==(const Name&) const = default;    \
    }
PELKRENDER_IR_EMPTY_ROLE(Paragraph);
struct Heading {
    std::uint8_t level = 1;  // valid 1 to 6
    bool operator==(const Heading&) const = default;
};
PELKRENDER_IR_EMPTY_ROLE(Span);
PELKRENDER_IR_EMPTY_ROLE(Figure);
PELKRENDER_IR_EMPTY_ROLE(Formula);
PELKRENDER_IR_EMPTY_ROLE(Table);
PELKRENDER_IR_EMPTY_ROLE(TableRow);
PELKRENDER_IR_EMPTY_ROLE(TableHeaderCell);
PELKRENDER_IR_EMPTY_ROLE(TableDataCell);
PELKRENDER_IR_EMPTY_ROLE(List);
PELKRENDER_IR_EMPTY_ROLE(ListItem);
PELKRENDER_IR_EMPTY_ROLE(Caption);
PELKRENDER_IR_EMPTY_ROLE(Link);
PELKRENDER_IR_EMPTY_ROLE(Note);
PELKRENDER_IR_EMPTY_ROLE(Artifact);  // marked as an artifact; no structure element
#undef PELKRENDER_IR_EMPTY_ROLE
}  // namespace role
using StructureRole =
    std::variant<role::Paragraph, role::Heading, role::Span, role::Figure, role::Formula, role::Table,
                 role::TableRow, role::TableHeaderCell, role::TableDataCell, role::List, role::ListItem,
                 role::Caption, role::Link, role::Note, role::Artifact>;

// The default-constructed role of a variant index (Heading with level 1);
// nothing for an index past the last variant.
std::optional<StructureRole> role_at(std::size_t index);

struct StructureTag {
    StructureRole role;
    std::optional<std::string> alt_text;
    std::optional<std::string> lang;
    bool operator==(const StructureTag&) const = default;
};

}  // namespace pelkrender_ir::annotation

namespace base::wire {
template <>
struct Names<pelkrender_ir::annotation::Annotation> {
    static constexpr std::array<std::string_view, 6> list{"link",      "text",      "free_text",
                                                          "highlight", "underline", "strike_out"};
};
template <>
struct Names<pelkrender_ir::annotation::LinkTarget> {
    static constexpr std::array<std::string_view, 2> list{"uri", "page"};
};
template <>
struct Names<pelkrender_ir::annotation::TextIcon> {
    static constexpr std::array<std::string_view, 7> list{"comment",   "key",       "note",  "help",
                                                          "new_paragraph", "paragraph", "insert"};
};
template <>
struct Names<pelkrender_ir::annotation::StructureRole> {
    static constexpr std::array<std::string_view, 15> list{
        "paragraph",         "heading",         "span",      "figure",    "formula",
        "table",             "table_row",       "table_header_cell", "table_data_cell", "list",
        "list_item",         "caption",         "link",      "note",      "artifact"};
};
}  // namespace base::wire

namespace pelkrender_ir::annotation {
constexpr std::string_view wire_name(const Annotation& a) { return base::wire::name(a); }
constexpr std::string_view wire_name(const LinkTarget& t) { return base::wire::name(t); }
constexpr std::string_view wire_name(TextIcon i) { return base::wire::name(i); }
constexpr std::string_view wire_name(const StructureRole& r) { return base::wire::name(r); }
constexpr std::optional<TextIcon> parse_text_icon(std::string_view t) { return base::wire::parse<TextIcon>(t); }
}  // namespace pelkrender_ir::annotation
