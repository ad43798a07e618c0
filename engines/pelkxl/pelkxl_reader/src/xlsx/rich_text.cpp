#include "pelkxl_reader/xlsx/rich_text.hpp"

#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"

namespace pelkxl_reader::xlsx::rich_text {

namespace xml = base::xml_pull;

namespace {

std::string_view local_part(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The last `val` attribute of the tag.
std::optional<std::string> last_val(const xml::Event& tag) {
    std::optional<std::string> val;
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (a && local_part(a->name) == "val") val = attributes::attribute_text(*a);
    }
    return val;
}

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_space(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool read_flag(const std::optional<std::string>& val) {
    if (!val) return true;
    const std::string_view t = trim_space(*val);
    if (t == "0") return false;
    return !(t.size() == 5 && base::ascii::equals_ignore_case(t, "false"));
}

std::optional<std::int32_t> read_i32(std::string_view t) {
    std::size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (!base::ascii::is_digit(t[i])) return std::nullopt;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<double> read_f64(const std::optional<std::string>& val) {
    if (!val) return std::nullopt;
    auto v = base::numtext::parse_f64(*val);
    if (!v) return std::nullopt;
    return *v;
}

void apply_color(models::RunFontInfo& font, const xml::Event& tag) {
    std::optional<std::string> rgb;
    std::optional<std::string> theme;
    std::optional<std::string> indexed;
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a) continue;
        const std::string_view name = local_part(a->name);
        if (name == "rgb") rgb = attributes::attribute_text(*a);
        else if (name == "theme") theme = attributes::attribute_text(*a);
        else if (name == "indexed") indexed = attributes::attribute_text(*a);
        else if (name == "auto") font.color_auto = read_flag(attributes::attribute_text(*a));
        else if (name == "tint") font.color_tint = read_f64(attributes::attribute_text(*a));
    }
    if (rgb) font.color = std::move(rgb);
    else if (theme) font.color = "theme:" + *theme;
    else if (indexed) font.color = "indexed:" + *indexed;
    else font.color.reset();
}

}  // namespace

void apply_run_font_element(models::RunFontInfo& font, std::string_view name, const xml::Event& tag) {
    if (name == "color") return apply_color(font, tag);
    std::optional<bool> models::RunFontInfo::* flag = nullptr;
    if (name == "b") flag = &models::RunFontInfo::bold;
    else if (name == "i") flag = &models::RunFontInfo::italic;
    else if (name == "strike") flag = &models::RunFontInfo::strikethrough;
    else if (name == "outline") flag = &models::RunFontInfo::outline;
    else if (name == "shadow") flag = &models::RunFontInfo::shadow;
    else if (name == "condense") flag = &models::RunFontInfo::condense;
    else if (name == "extend") flag = &models::RunFontInfo::extend;
    if (flag != nullptr) {
        font.*flag = read_flag(last_val(tag));
        return;
    }
    if (name == "u") {
        auto val = last_val(tag);
        font.underline = val ? std::move(*val) : std::string("single");
    } else if (name == "sz") {
        font.size = read_f64(last_val(tag));
    } else if (name == "rFont") {
        font.font_name = last_val(tag);
    } else if (name == "vertAlign") {
        font.vert_align = last_val(tag);
    } else if (name == "scheme") {
        font.scheme = last_val(tag);
    } else if (name == "family") {
        auto val = last_val(tag);
        auto v = val ? read_i32(*val) : std::nullopt;
        if (v && *v >= 6 && *v <= 14) v = 0;
        font.family = v;
    } else if (name == "charset") {
        auto val = last_val(tag);
        font.charset = val ? read_i32(*val) : std::nullopt;
    }
}

}  // namespace pelkxl_reader::xlsx::rich_text
