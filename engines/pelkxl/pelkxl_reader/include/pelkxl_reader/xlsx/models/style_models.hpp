#pragma once
// Cell formats and number formats of a workbook's styles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelkxl_reader::xlsx::models::style_models {

// One cell format; missing or unparsable ids read 0.
struct XfEntry {
    std::uint32_t num_fmt_id = 0;
    std::uint32_t font_id = 0;
    std::uint32_t fill_id = 0;
    std::uint32_t border_id = 0;
    std::uint32_t xf_id = 0;

    bool operator==(const XfEntry&) const = default;
};

// Built-in number format code of ids 1 to 22 and 37 to 49, else none.
std::optional<std::string_view> builtin_format_code(std::uint32_t id);

struct StyleTables {
    std::vector<XfEntry> cell_xfs;
    std::vector<XfEntry> cell_style_xfs;
    std::unordered_map<std::uint32_t, std::string> num_fmts;

    // The book's own code for the format's id first, then the built-in codes.
    std::optional<std::string_view> number_format_code(const XfEntry& xf) const;
    // The code of the cell format at `style_id`; none when the index is not
    // below the number of cell formats or the format has no code.
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
};

}  // namespace pelkxl_reader::xlsx::models::style_models
