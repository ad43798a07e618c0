#pragma once
// The xl/styles.xml part: the builder's lists written in list order, so the
// ids cells and rules hold are list positions (or custom number format ids).
#include <cstddef>
#include <string>

#include "pelkxl_writer/model/format/cell_styles.hpp"

namespace pelkxl_writer::emit::styles_xml {

// The whole part, without white space between elements. The same builder
// always gives the same bytes.
std::string emit(const model::format::cell_styles::StylesBuilder& styles);

// Entry `index` (0 to 63) of the default indexed colour palette, as written
// ("00RRGGBB"); the colours are the reader's default palette.
std::string indexed_color(std::size_t index);

namespace fills {
// One <fill> element.
std::string fill_to_xml(const model::format::fills::FillSpec& fill);
}  // namespace fills

}  // namespace pelkxl_writer::emit::styles_xml
