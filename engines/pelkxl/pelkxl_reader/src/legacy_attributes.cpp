#include "pelkxl_reader/legacy_attributes.hpp"

#include "base/numtext.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"

namespace pelkxl_reader::legacy_attributes {

namespace attrs = xlsx::attributes;

bool read_val_flag(const attrs::TagAttributes& tag) { return attrs::attribute_bool(tag, "val").value_or(true); }
bool read_val_flag(const base::xml_pull::Event& tag) { return read_val_flag(attrs::TagAttributes(tag)); }

void read_color(FontInfo& font, const base::xml_pull::Event& tag) { read_color(font, attrs::TagAttributes(tag)); }

void read_color(FontInfo& font, const attrs::TagAttributes& tag) {
    font.color_rgb.reset();
    font.color_theme.reset();
    font.color_indexed.reset();
    font.color_auto.reset();
    font.color_tint = attrs::attribute_value(tag, "tint");
    if (auto rgb = attrs::attribute_value(tag, "rgb")) {
        font.color_rgb = attrs::normalize_rgb(*rgb);
    } else if (auto theme = attrs::attribute_u32(tag, "theme")) {
        font.color_theme = theme;
    } else if (auto indexed = attrs::attribute_u32(tag, "indexed")) {
        font.color_indexed = indexed;
    } else {
        font.color_auto = attrs::attribute_bool(tag, "auto");
    }
}

void read_font_child(FontInfo& font, std::string_view name, const base::xml_pull::Event& tag) {
    read_font_child(font, name, attrs::TagAttributes(tag));
}

void read_font_child(FontInfo& font, std::string_view name, const attrs::TagAttributes& tag) {
    auto flag = [&](bool& member) { member = read_val_flag(tag); };
    auto i32 = [&]() -> std::optional<std::int32_t> {
        auto v = attrs::attribute_value(tag, "val");
        if (!v) return std::nullopt;
        return attrs::parse_owned_i32(std::move(*v));
    };
    if (name == "b") flag(font.bold);
    else if (name == "i") flag(font.italic);
    else if (name == "strike") flag(font.strike);
    else if (name == "outline") flag(font.outline);
    else if (name == "shadow") flag(font.shadow);
    else if (name == "condense") flag(font.condense);
    else if (name == "extend") flag(font.extend);
    else if (name == "u") font.underline = attrs::attribute_value(tag, "val").value_or(attrs::default_underline());
    else if (name == "sz") font.size = attrs::attribute_f64(tag, "val");
    else if (name == "name") font.name = attrs::attribute_value(tag, "val");
    else if (name == "scheme") font.scheme = attrs::attribute_value(tag, "val");
    else if (name == "vertAlign") font.vert_align = attrs::attribute_value(tag, "val");
    else if (name == "family") font.family = i32();
    else if (name == "charset") font.charset = i32();
    else if (name == "color") read_color(font, tag);
}

}  // namespace pelkxl_reader::legacy_attributes
