#include "pelkxl_reader/xlsx/attributes.hpp"

#include <cstdlib>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_package/xml.hpp"

namespace pelkxl_reader::xlsx::attributes {

namespace xml = base::xml_pull;
namespace numtext = base::numtext;

std::uint64_t max_xml_depth_from_environment() {
    const char* value = std::getenv(kMaxXmlDepthVar.data());
    if (value == nullptr) return kDefaultMaxXmlDepth;
    const std::string_view text(value);
    if (!base::utf8::valid(text)) return kDefaultMaxXmlDepth;
    auto parsed = numtext::parse_u64(text);
    return parsed ? *parsed : kDefaultMaxXmlDepth;
}

XmlDocumentBudget XmlDocumentBudget::from_environment() {
    XmlDocumentBudget budget;
    budget.limit = max_xml_depth_from_environment();
    return budget;
}

std::expected<void, ReaderError> XmlDocumentBudget::observe(const xml::Event& event) {
    switch (event.kind) {
        case xml::EventKind::Start:
        case xml::EventKind::Empty:
            if (depth == 0) {
                if (roots >= 1) return std::unexpected(ReaderError::xml("multiple XML document roots"));
                ++roots;
            }
            if (depth >= limit)
                return std::unexpected(ReaderError::invalid("unsafe OOXML package: xml_depth_limit_exceeded"));
            if (event.kind == xml::EventKind::Start) ++depth;
            return {};
        case xml::EventKind::End:
            if (depth == 0) return std::unexpected(ReaderError::xml("unexpected XML closing tag"));
            --depth;
            return {};
        case xml::EventKind::Eof:
            if (depth != 0 || roots != 1) return std::unexpected(ReaderError::xml("incomplete XML document"));
            return {};
        default: return {};
    }
}

std::string attribute_text(const xml::Attribute& attribute) {
    auto normalised = attribute.value();
    if (!normalised) return std::string(attribute.raw_value);
    return std::move(*normalised);
}

TagAttributes::TagAttributes(const xml::Event& tag) {
    auto list = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (list.next(a)) {
        if (!a) continue;
        if (count_ < kInline) slots_.items[count_++] = TagAttribute{a->name, a->raw_value};
        else more_.push_back({a->name, a->raw_value});
    }
}

const TagAttribute* TagAttributes::find(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (slots_.items[i].name == name) return &slots_.items[i];
    }
    for (const TagAttribute& a : more_) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

namespace {

bool needs_normalising(std::string_view raw) {
    for (char c : raw) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
    }
    return false;
}

// The normalised value (the raw one when normalisation fails), borrowed when
// nothing changes.
std::string_view value_view(std::string_view raw, std::string& scratch) {
    if (!needs_normalising(raw)) return raw;
    auto v = xml::normalize_attribute_value(raw, scratch);
    return v ? *v : raw;
}

template <class F>
auto with_attribute(const TagAttributes& tag, std::string_view name, F f) -> decltype(f(std::string_view())) {
    const TagAttribute* a = tag.find(name);
    if (!a) return std::nullopt;
    std::string scratch;
    return f(value_view(a->raw_value, scratch));
}

}  // namespace

std::optional<std::string> attribute_value(const TagAttributes& tag, std::string_view name) {
    return with_attribute(tag, name, [](std::string_view v) { return std::optional<std::string>(std::string(v)); });
}

std::optional<std::string> attribute_value(const xml::Event& tag, std::string_view name) {
    return attribute_value(TagAttributes(tag), name);
}

bool parse_attribute_bool(std::string_view text) {
    return !(text == "0" || (text.size() == 5 && base::ascii::equals_ignore_case(text, "false")));
}

bool parse_truthy(std::string_view text) {
    return text == "1" || (text.size() == 4 && base::ascii::equals_ignore_case(text, "true"));
}

std::optional<bool> attribute_bool(const TagAttributes& tag, std::string_view name) {
    return with_attribute(tag, name, [](std::string_view v) { return std::optional<bool>(parse_attribute_bool(v)); });
}

bool attribute_bool_or(const TagAttributes& tag, std::string_view name, bool fallback) {
    return attribute_bool(tag, name).value_or(fallback);
}

std::optional<std::uint32_t> attribute_u32(const TagAttributes& tag, std::string_view name) {
    return with_attribute(tag, name, [](std::string_view v) -> std::optional<std::uint32_t> {
        auto n = numtext::parse_u32(v);
        if (!n) return std::nullopt;
        return *n;
    });
}

std::optional<std::int64_t> attribute_i64(const TagAttributes& tag, std::string_view name) {
    return with_attribute(tag, name, [](std::string_view v) -> std::optional<std::int64_t> {
        auto n = numtext::parse_i64(v);
        if (!n) return std::nullopt;
        return *n;
    });
}

std::optional<double> attribute_f64(const TagAttributes& tag, std::string_view name) {
    return with_attribute(tag, name, [](std::string_view v) -> std::optional<double> {
        auto n = numtext::parse_f64(v);
        if (!n) return std::nullopt;
        return *n;
    });
}

std::optional<bool> attribute_bool(const xml::Event& tag, std::string_view name) {
    return attribute_bool(TagAttributes(tag), name);
}
bool attribute_bool_or(const xml::Event& tag, std::string_view name, bool fallback) {
    return attribute_bool_or(TagAttributes(tag), name, fallback);
}
std::optional<std::uint32_t> attribute_u32(const xml::Event& tag, std::string_view name) {
    return attribute_u32(TagAttributes(tag), name);
}
std::optional<std::int64_t> attribute_i64(const xml::Event& tag, std::string_view name) {
    return attribute_i64(TagAttributes(tag), name);
}
std::optional<double> attribute_f64(const xml::Event& tag, std::string_view name) {
    return attribute_f64(TagAttributes(tag), name);
}

std::optional<std::string> relationship_id_attribute(const xml::Event& tag) {
    return pelkxl_package::xml::relationship_id_attr(tag);
}

std::expected<std::optional<std::uint32_t>, ReaderError> row_reference_attribute(const xml::Event& tag) {
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a || a->name != "r") continue;
        std::string scratch;
        auto value = a->value(scratch);
        if (!value) return std::unexpected(ReaderError::xml("worksheet row reference: " + value.error().message));
        const std::string_view text = *value;
        std::uint64_t row = 0;
        for (char c : text) {
            if (!base::ascii::is_digit(c)) return std::unexpected(ReaderError::invalid("invalid worksheet row reference " + std::string(text)));
            row = row * 10 + static_cast<std::uint64_t>(c - '0');
            if (row > 0xFFFFFFFFu)
                return std::unexpected(ReaderError::invalid("invalid worksheet row reference " + std::string(text)));
        }
        if (row == 0 || row > kMaxRows)
            return std::unexpected(ReaderError::invalid("worksheet row reference " + std::string(text) +
                                                        " exceeds Excel row limit of 1048576"));
        return static_cast<std::uint32_t>(row);
    }
    return std::nullopt;
}

bool attributes_within(const xml::Event& tag, std::span<const std::string_view> names) {
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a) continue;
        bool listed = false;
        for (std::string_view n : names) listed = listed || n == a->name;
        if (!listed) return false;
    }
    return true;
}

SheetState parse_sheet_state(std::optional<std::string_view> text) {
    if (text == "hidden") return SheetState::Hidden;
    if (text == "veryHidden") return SheetState::VeryHidden;
    return SheetState::Visible;
}

std::expected<std::string, ReaderError> decode_utf16_part(bool big_endian, base::ByteView bytes) {
    if (bytes.size() >= 2) {
        const bool mark = big_endian ? (bytes[0] == 0xFE && bytes[1] == 0xFF) : (bytes[0] == 0xFF && bytes[1] == 0xFE);
        if (mark) bytes = bytes.subspan(2);
    }
    if (bytes.size() % 2 != 0) return std::unexpected(ReaderError::xml("truncated UTF-16 XML part"));
    auto text = base::encoding::decode_strict(
        bytes, big_endian ? base::encoding::Encoding::Utf16Be : base::encoding::Encoding::Utf16Le);
    if (!text) return std::unexpected(ReaderError::xml("invalid UTF-16 XML part"));
    return std::move(*text);
}

// ---- Colours.

ColorAttributes read_color_attributes(const xml::Event& tag) { return read_color_attributes(TagAttributes(tag)); }

ColorAttributes read_color_attributes(const TagAttributes& tag) {
    ColorAttributes out;
    out.tint = attribute_value(tag, "tint");
    if (tag.find("rgb")) return out;
    out.theme = attribute_u32(tag, "theme");
    if (out.theme) return out;
    out.indexed = attribute_u32(tag, "indexed");
    if (out.indexed) return out;
    out.auto_color = attribute_bool(tag, "auto");
    return out;
}

std::optional<FillColorInfo> color_from_attributes(const ColorAttributes& attributes, std::optional<std::string> rgb) {
    if (!attributes.theme && !attributes.indexed && !attributes.auto_color && !rgb) return std::nullopt;
    FillColorInfo out;
    if (!attributes.theme) out.rgb = std::move(rgb);
    out.tint = attributes.tint;
    out.theme = attributes.theme;
    out.indexed = attributes.indexed;
    out.auto_color = attributes.auto_color;
    return out;
}

std::string normalize_rgb(std::string_view value) {
    // Unicode white space trimmed at both ends.
    std::size_t begin = 0;
    while (begin < value.size()) {
        const std::size_t n = base::utf8::white_space_at(value, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = begin;
    for (std::size_t p = begin; p < value.size();) {
        if (const std::size_t n = base::utf8::white_space_at(value, p); n > 0) {
            p += n;
            continue;
        }
        if (!base::utf8::next(value, p)) ++p;
        end = p;
    }
    value = value.substr(begin, end - begin);
    while (!value.empty() && value.front() == '#') value.remove_prefix(1);
    std::string out = "#";
    out += base::ascii::to_upper(value);
    return out;
}

std::string_view default_palette_rgb(std::uint64_t index) {
    static constexpr std::array<std::string_view, 64> kPalette = {
        "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
        "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
        "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",
        "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",
        "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
        "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",
        "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",
        "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333",
    };
    if (index < kPalette.size()) return kPalette[index];
    if (index == 65) return "FFFFFF";
    return "000000";
}

std::optional<std::string> read_color_text(const xml::Event& tag) { return read_color_text(TagAttributes(tag)); }

std::optional<std::string> read_color_text(const TagAttributes& tag) {
    if (auto rgb = attribute_value(tag, "rgb")) return normalize_rgb(*rgb);
    if (auto indexed = attribute_value(tag, "indexed")) {
        if (auto n = numtext::parse_u64(*indexed)) return "#" + std::string(default_palette_rgb(*n));
    }
    if (tag.find("theme")) return std::string("#000000");
    return std::nullopt;
}

// ---- References and owned conversions.

std::expected<std::string_view, ReaderError> resolve_xml_entity(std::string_view name, std::array<char, 4>& scratch) {
    auto text = xml::resolve_reference(name, scratch);
    if (!text) return std::unexpected(ReaderError::xml(std::move(text.error().message)));
    return *text;
}

std::string default_underline() { return "single"; }

std::optional<std::int32_t> parse_owned_i32(std::string text) {
    auto n = numtext::parse_i32(text);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<double> parse_owned_f64(std::string text) {
    auto n = numtext::parse_f64(text);
    if (!n) return std::nullopt;
    return *n;
}

}  // namespace pelkxl_reader::xlsx::attributes
