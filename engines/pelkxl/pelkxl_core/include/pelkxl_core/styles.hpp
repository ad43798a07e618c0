#pragma once
// Built-in number formats and the cell formats and custom number formats of a
// styles part.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_core::styles {

// The code of a built-in number format id (0 to 22, 37 to 49), else none.
std::optional<std::string_view> builtin_num_fmt(std::uint32_t id);

// One cell format of `cellXfs`, the workbook reader's record: the number
// format, font, fill and border ids are read; missing or unparsable ids read 0.
using XfEntry = pelkxl_reader::xlsx::models::style_models::XfEntry;

// The `xf` entries of `cellXfs` in document order; an XML error ends the scan
// and keeps what was read.
std::vector<XfEntry> parse_cellxfs(base::ByteView styles_xml);

// Custom number formats by id, or "failed to parse styles.xml: {}".
std::expected<std::unordered_map<std::uint32_t, std::string>, std::string> parse_num_fmts(
    base::ByteView styles_xml);

// "+7" -> 7; none for a sign alone, "-", other characters or overflow.
std::optional<std::uint32_t> parse_id(std::string_view text);

}  // namespace pelkxl_core::styles
