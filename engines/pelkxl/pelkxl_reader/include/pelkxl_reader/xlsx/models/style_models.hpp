#pragma once
// The formatting tables of a workbook's styles part: cell formats, number
// formats, fonts, fills, borders, named styles, differential formats, table
// styles and colour lists.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelkxl_reader::xlsx::models::style_models {

// A full colour: the colour text (absent whenever a theme is set) and details.
struct FillColorInfo {
    std::optional<std::string> rgb = std::nullopt;
    std::optional<std::string> tint = std::nullopt;
    std::optional<std::uint32_t> theme = std::nullopt;
    std::optional<std::uint32_t> indexed = std::nullopt;
    std::optional<bool> auto_color = std::nullopt;

    bool operator==(const FillColorInfo&) const = default;
};

struct AlignmentInfo {
    std::optional<std::string> horizontal = std::nullopt;
    std::optional<std::string> vertical = std::nullopt;
    std::optional<std::uint32_t> text_rotation = std::nullopt;
    std::optional<std::uint32_t> indent = std::nullopt;
    std::optional<std::int32_t> relative_indent = std::nullopt;  // -255 to 255
    std::optional<std::uint8_t> reading_order = std::nullopt;    // 0, 1 or 2
    bool wrap_text = false;
    bool justify_last_line = false;
    bool shrink_to_fit = false;

    bool operator==(const AlignmentInfo&) const = default;
};

struct ProtectionInfo {
    bool locked = true;
    bool hidden = false;

    bool operator==(const ProtectionInfo&) const = default;
};

// The eight optional flags of a cell format, in bit order.
enum class XfFlag : std::uint8_t {
    QuotePrefix,
    PivotButton,
    ApplyAlignment,
    ApplyBorder,
    ApplyFill,
    ApplyFont,
    ApplyNumberFormat,
    ApplyProtection,
};

// One cell format; missing or unparsable ids read 0.
struct XfEntry {
    std::uint32_t num_fmt_id = 0;
    std::uint32_t font_id = 0;
    std::uint32_t fill_id = 0;
    std::uint32_t border_id = 0;
    std::uint32_t xf_id = 0;
    std::optional<AlignmentInfo> alignment = std::nullopt;
    std::optional<ProtectionInfo> protection = std::nullopt;
    std::uint8_t flags_present = 0;  // bit per XfFlag: the attribute was there
    std::uint8_t flags_value = 0;    // bit per XfFlag: its value

    std::optional<bool> flag(XfFlag f) const {
        const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(f));
        if ((flags_present & bit) == 0) return std::nullopt;
        return (flags_value & bit) != 0;
    }
    void set_flag(XfFlag f, bool value) {
        const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(f));
        flags_present = static_cast<std::uint8_t>(flags_present | bit);
        flags_value = static_cast<std::uint8_t>(value ? flags_value | bit : flags_value & ~bit);
    }

    bool operator==(const XfEntry&) const = default;
};

struct FontInfo {
    std::optional<double> size = std::nullopt;
    std::optional<std::string> underline = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> scheme = std::nullopt;
    std::optional<std::string> vert_align = std::nullopt;
    std::optional<std::int32_t> family = std::nullopt;
    std::optional<std::int32_t> charset = std::nullopt;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool outline = false;
    bool shadow = false;
    bool condense = false;
    bool extend = false;
    std::optional<std::string> color_rgb = std::nullopt;
    std::optional<std::string> color_tint = std::nullopt;
    std::optional<std::uint32_t> color_theme = std::nullopt;
    std::optional<std::uint32_t> color_indexed = std::nullopt;
    std::optional<bool> color_auto = std::nullopt;

    bool operator==(const FontInfo&) const = default;
};

struct GradientStopInfo {
    std::string position;  // as written; empty when absent
    std::optional<std::string> color = std::nullopt;
    std::optional<std::string> color_tint = std::nullopt;
    std::optional<std::uint32_t> color_theme = std::nullopt;
    std::optional<std::uint32_t> color_indexed = std::nullopt;
    std::optional<bool> color_auto = std::nullopt;

    bool operator==(const GradientStopInfo&) const = default;
};

struct GradientFillInfo {
    std::string gradient_type = "linear";
    std::optional<std::string> degree = std::nullopt;
    std::optional<std::string> left = std::nullopt;
    std::optional<std::string> right = std::nullopt;
    std::optional<std::string> top = std::nullopt;
    std::optional<std::string> bottom = std::nullopt;
    std::vector<GradientStopInfo> stops = {};

    bool operator==(const GradientFillInfo&) const = default;
};

struct FillInfo {
    std::optional<std::string> pattern_type = std::nullopt;
    std::optional<std::string> color = std::nullopt;  // foreground text, else background text
    std::optional<std::string> color_tint = std::nullopt;
    std::optional<std::uint32_t> color_theme = std::nullopt;
    std::optional<std::uint32_t> color_indexed = std::nullopt;
    std::optional<bool> color_auto = std::nullopt;
    std::optional<GradientFillInfo> gradient = std::nullopt;  // set alone
    std::optional<FillColorInfo> fg_color = std::nullopt;
    std::optional<FillColorInfo> bg_color = std::nullopt;

    bool operator==(const FillInfo&) const = default;
};

struct BorderSideInfo {
    std::string style;
    std::string color = "#000000";
    std::optional<std::string> color_tint = std::nullopt;
    std::optional<std::uint32_t> color_theme = std::nullopt;
    std::optional<std::uint32_t> color_indexed = std::nullopt;
    std::optional<bool> color_auto = std::nullopt;

    bool operator==(const BorderSideInfo&) const = default;
};

// Side positions of BorderInfo::sides.
enum class BorderSide : std::uint8_t { Start, End, Left, Right, Top, Bottom, Diagonal, Vertical, Horizontal };

struct BorderInfo {
    std::array<std::optional<BorderSideInfo>, 9> sides = {};
    bool diagonal_up = false;
    bool diagonal_down = false;
    bool outline = true;

    const std::optional<BorderSideInfo>& side(BorderSide s) const { return sides[static_cast<std::size_t>(s)]; }
    bool operator==(const BorderInfo&) const = default;
};

struct CellStyleRecord {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::uint32_t> xf_id = std::nullopt;
    std::optional<std::uint32_t> builtin_id = std::nullopt;
    std::optional<std::uint32_t> i_level = std::nullopt;
    std::optional<bool> hidden = std::nullopt;

    bool operator==(const CellStyleRecord&) const = default;
};

struct TableStyleElementInfo {
    std::string element_type;
    std::uint32_t size = 1;
    std::optional<std::uint32_t> dxf_id = std::nullopt;

    bool operator==(const TableStyleElementInfo&) const = default;
};

struct TableStyleInfo {
    std::string name;
    bool table = true;
    bool pivot = true;
    std::vector<TableStyleElementInfo> elements = {};

    bool operator==(const TableStyleInfo&) const = default;
};

// A differential font: every member absent unless its element was there.
struct DifferentialFontInfo {
    std::optional<bool> bold = std::nullopt;
    std::optional<bool> italic = std::nullopt;
    std::optional<bool> strike = std::nullopt;
    std::optional<bool> shadow = std::nullopt;
    std::optional<std::string> underline = std::nullopt;
    std::optional<double> size = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> scheme = std::nullopt;
    std::optional<std::string> vert_align = std::nullopt;
    std::optional<std::int32_t> family = std::nullopt;
    std::optional<std::int32_t> charset = std::nullopt;
    std::optional<std::string> color = std::nullopt;
    std::optional<std::string> color_tint = std::nullopt;
    std::optional<std::uint32_t> color_theme = std::nullopt;
    std::optional<std::uint32_t> color_indexed = std::nullopt;
    std::optional<bool> color_auto = std::nullopt;

    bool operator==(const DifferentialFontInfo&) const = default;
};

struct DifferentialProtection {
    std::optional<bool> locked = std::nullopt;
    std::optional<bool> hidden = std::nullopt;

    bool operator==(const DifferentialProtection&) const = default;
};

struct DifferentialStyle {
    std::optional<DifferentialFontInfo> font = std::nullopt;
    std::optional<std::string> num_fmt = std::nullopt;
    std::optional<FillInfo> fill = std::nullopt;
    std::optional<BorderInfo> border = std::nullopt;
    std::optional<DifferentialProtection> protection = std::nullopt;

    bool operator==(const DifferentialStyle&) const = default;
};

// Built-in number format code of ids 1 to 22 and 37 to 49, else none.
std::optional<std::string_view> builtin_format_code(std::uint32_t id);

struct StyleTables {
    std::vector<XfEntry> cell_xfs;
    std::vector<XfEntry> cell_style_xfs;
    std::vector<FontInfo> fonts;
    std::vector<FillInfo> fills;
    std::vector<BorderInfo> borders;
    std::vector<DifferentialStyle> dxfs;
    std::vector<CellStyleRecord> cell_styles;
    std::unordered_map<std::uint32_t, std::string> cell_style_names;  // xfId -> name
    std::unordered_map<std::uint32_t, std::string> num_fmts;
    std::vector<TableStyleInfo> table_styles;
    std::optional<std::string> default_table_style;
    std::optional<std::string> default_pivot_style;
    std::vector<std::string> indexed_colors;  // "RRGGBB" or as written, without '#'
    std::vector<FillColorInfo> mru_colors;

    // No code for id 0; else the book's own code for the id, then the
    // built-in codes. Borrowed, nothing allocated.
    std::optional<std::string_view> number_format_code(const XfEntry& xf) const;
    // The code of the cell format at `style_id`; none when the index is not
    // below the number of cell formats or the format has no code.
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
};

}  // namespace pelkxl_reader::xlsx::models::style_models
