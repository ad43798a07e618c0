#pragma once
// The note boxes of legacy comments (the VML shapes of the sheet's
// `legacyDrawing` part) and the run properties of comment text.
#include <optional>
#include <string_view>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

// Sets the shape record of every comment that a note shape names (by row and
// column of its client data). Never fails: a damaged part stops the reading
// and keeps what was set.
void read_comment_shapes(std::vector<models::Comment>& comments, std::string_view vml);

// The first declaration of `property` whose value is a readable length, in
// points.
std::optional<double> style_length_pt(std::string_view style, std::string_view property);
// A length with a unit (pt, px, in, cm, mm) in points; none without a unit.
std::optional<double> css_length_pt(std::string_view value);

// Applies one child of a comment run's `rPr` to the run's font; nothing when
// no run is open. The colour is kept in its parts (`color` holds the rgb
// text, else "theme:{}" or "indexed:{}"). Never fails.
void comment_run_property(const base::xml_pull::Event& tag, std::string_view local_name,
                          std::optional<models::RunFontInfo>& font);

}  // namespace pelkxl_reader::xlsx::worksheet_parse
