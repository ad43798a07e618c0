#pragma once
// The small readers every XML reader of a workbook package shares: the
// document budget (depth limit, one root), lenient attribute readers, colour
// attributes and colour texts, UTF-16 parts, entity references and the owned
// text conversions.
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsx::attributes {

using models::ReaderError;
using models::SheetState;

inline constexpr std::string_view kMaxXmlDepthVar = "PELKXL_MAX_XML_DEPTH";
inline constexpr std::uint64_t kDefaultMaxXmlDepth = 256;
inline constexpr std::uint32_t kMaxRows = 1048576;

// Checks the events of one document against a nesting-depth limit and the
// one-root rule. Pass every event, end of input included, before acting on
// it; stop at the first error.
struct XmlDocumentBudget {
    std::uint64_t depth = 0;  // open elements
    std::uint64_t roots = 0;  // elements met at depth 0
    std::uint64_t limit = kDefaultMaxXmlDepth;

    // The limit from PELKXL_MAX_XML_DEPTH ("+" and digits fitting 64 bits),
    // read now; 256 when absent or not such a number.
    static XmlDocumentBudget from_environment();

    std::expected<void, ReaderError> observe(const base::xml_pull::Event& event);
    // For the next document read with the same budget (the limit stays).
    void reset() {
        depth = 0;
        roots = 0;
    }
};

// The depth limit PELKXL_MAX_XML_DEPTH gives (read now).
std::uint64_t max_xml_depth_from_environment();

// ---- Attributes. Found by the qualified name as written (byte-exact, prefix
// included), first readable occurrence; malformed attributes are skipped.

// One attribute as written: its qualified name and raw value.
struct TagAttribute {
    std::string_view name;
    std::string_view raw_value;
};

// The readable attributes of one tag, read once, for several lookups. Refers
// to the tag's text, which must outlive it.
class TagAttributes {
public:
    explicit TagAttributes(const base::xml_pull::Event& tag);
    TagAttributes(const TagAttributes&) = delete;
    TagAttributes& operator=(const TagAttributes&) = delete;

    // The first readable attribute named `name`.
    const TagAttribute* find(std::string_view name) const;
    // Every readable attribute, in document order.
    std::size_t size() const { return count_ + more_.size(); }
    const TagAttribute& operator[](std::size_t i) const { return i < kInline ? slots_.items[i] : more_[i - kInline]; }

private:
    static constexpr std::size_t kInline = 16;
    // Left uninitialised: only the first count_ are set.
    union Slots {
        Slots() {}
        TagAttribute items[kInline];
    } slots_;
    std::size_t count_ = 0;
    std::vector<TagAttribute> more_;  // beyond the first 16
};

std::optional<std::string> attribute_value(const TagAttributes& tag, std::string_view name);
std::optional<bool> attribute_bool(const TagAttributes& tag, std::string_view name);
bool attribute_bool_or(const TagAttributes& tag, std::string_view name, bool fallback);
std::optional<std::uint32_t> attribute_u32(const TagAttributes& tag, std::string_view name);
std::optional<std::int64_t> attribute_i64(const TagAttributes& tag, std::string_view name);
std::optional<double> attribute_f64(const TagAttributes& tag, std::string_view name);

// The value normalised as an XML attribute value; the raw value when that fails.
std::string attribute_text(const base::xml_pull::Attribute& attribute);
std::optional<std::string> attribute_value(const base::xml_pull::Event& tag, std::string_view name);
std::optional<bool> attribute_bool(const base::xml_pull::Event& tag, std::string_view name);
bool attribute_bool_or(const base::xml_pull::Event& tag, std::string_view name, bool fallback);
// "+" and digits only.
std::optional<std::uint32_t> attribute_u32(const base::xml_pull::Event& tag, std::string_view name);
std::optional<std::int64_t> attribute_i64(const base::xml_pull::Event& tag, std::string_view name);
std::optional<double> attribute_f64(const base::xml_pull::Event& tag, std::string_view name);

// False for "false" in any ASCII case and for "0"; true for any other text.
bool parse_attribute_bool(std::string_view text);
// True for "true" in any ASCII case and for "1"; false for any other text.
bool parse_truthy(std::string_view text);

// "r:id", else the first attribute whose name ends in ":id" with any prefix.
std::optional<std::string> relationship_id_attribute(const base::xml_pull::Event& tag);
// The 1-based row number of a row's "r" attribute; none when absent.
std::expected<std::optional<std::uint32_t>, ReaderError> row_reference_attribute(const base::xml_pull::Event& tag);
// Every readable attribute of the tag is named in `names`.
bool attributes_within(const base::xml_pull::Event& tag, std::span<const std::string_view> names);
inline bool attributes_within(const base::xml_pull::Event& tag, std::initializer_list<std::string_view> names) {
    return attributes_within(tag, std::span<const std::string_view>(names.begin(), names.size()));
}
// "hidden" and "veryHidden" (exact); Visible otherwise.
SheetState parse_sheet_state(std::optional<std::string_view> text);

// The text of a part stored as UTF-16: the mark of the given order dropped,
// the units decoded strictly.
std::expected<std::string, ReaderError> decode_utf16_part(bool big_endian, base::ByteView bytes);

// ---- Colours.

// The colour attributes of one colour element, without its rgb text.
struct ColorAttributes {
    std::optional<std::string> tint = std::nullopt;  // as normalised, not parsed
    std::optional<std::uint32_t> theme = std::nullopt;
    std::optional<std::uint32_t> indexed = std::nullopt;
    std::optional<bool> auto_color = std::nullopt;  // "auto"

    bool operator==(const ColorAttributes&) const = default;
};

// A full colour (defined with the style tables).
using models::style_models::FillColorInfo;

// tint always; then rgb stops, else theme, else indexed, else auto (the first
// that parses).
ColorAttributes read_color_attributes(const base::xml_pull::Event& tag);
ColorAttributes read_color_attributes(const TagAttributes& tag);
// None without rgb text, theme, indexed and auto (a tint alone makes none).
std::optional<FillColorInfo> color_from_attributes(const ColorAttributes& attributes,
                                                   std::optional<std::string> rgb);
// "#" and the value trimmed, its leading '#'s dropped, ASCII upper-cased.
std::string normalize_rgb(std::string_view value);
// The colour text of a colour element: rgb, else the default palette entry
// of indexed, else "#000000" for a theme, else none.
std::optional<std::string> read_color_text(const base::xml_pull::Event& tag);
std::optional<std::string> read_color_text(const TagAttributes& tag);
// The six hex digits of the default palette at `index` (64 and above 65
// black, 65 white).
std::string_view default_palette_rgb(std::uint64_t index);

// ---- References and owned conversions.

// The text of a reference name ("amp", "#x41"): a predefined entity or a
// character encoded into `scratch`; "unknown XML entity: {}" or "invalid
// character reference: {}" otherwise.
std::expected<std::string_view, ReaderError> resolve_xml_entity(std::string_view name, std::array<char, 4>& scratch);

// "single"
std::string default_underline();
// Optional sign and digits within 32 bits; the text is consumed either way.
std::optional<std::int32_t> parse_owned_i32(std::string text);
// A decimal literal or an infinity or not-a-number word; consumed either way.
std::optional<double> parse_owned_f64(std::string text);

}  // namespace pelkxl_reader::xlsx::attributes
