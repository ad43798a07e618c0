#pragma once
// Run properties of rich text (shared-string items and inline strings).
#include <string_view>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::rich_text {

// Applies one child element of an `rPr` (local name without prefix, and its
// start tag) to `font`. Unknown names change nothing; never fails.
void apply_run_font_element(models::RunFontInfo& font, std::string_view local_name, const base::xml_pull::Event& tag);

}  // namespace pelkxl_reader::xlsx::rich_text
