#pragma once
// Readers of single SpreadsheetML elements shared with the legacy readers:
// the children of a font and its colour.
#include <string_view>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::legacy_attributes {

using xlsx::models::style_models::FontInfo;

// No "val" gives true; "val" "0" or "false" in any ASCII case false; else true.
bool read_val_flag(const base::xml_pull::Event& tag);
bool read_val_flag(const xlsx::attributes::TagAttributes& tag);
// One child of a font, by local name (b, i, strike, outline, shadow,
// condense, extend, u, sz, name, scheme, vertAlign, family, charset, color);
// other names change nothing.
void read_font_child(FontInfo& font, std::string_view local_name, const base::xml_pull::Event& tag);
void read_font_child(FontInfo& font, std::string_view local_name, const xlsx::attributes::TagAttributes& tag);
// The font colour: tint, then rgb (normalised), else theme, else indexed, else
// auto; no palette lookup and no text for a theme colour.
void read_color(FontInfo& font, const base::xml_pull::Event& tag);
void read_color(FontInfo& font, const xlsx::attributes::TagAttributes& tag);

}  // namespace pelkxl_reader::legacy_attributes
