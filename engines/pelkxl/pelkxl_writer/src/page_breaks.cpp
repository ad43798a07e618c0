#include "pelkxl_writer/parse/page_breaks.hpp"

#include "setup_text.hpp"

namespace pelkxl_writer::parse::page_breaks {

using namespace setup_text;

std::string emit_sheet_format_pr(const model::worksheet::SheetFormatProperties& f) {
    if (f == model::worksheet::SheetFormatProperties{}) return {};
    std::string out = "<sheetFormatPr";
    if (f.base_column_width != 8) number(out, "baseColWidth", std::uint64_t(f.base_column_width));
    if (f.default_column_width) real(out, "defaultColWidth", *f.default_column_width);
    real(out, "defaultRowHeight", f.default_row_height);
    flag(out, "customHeight", f.custom_height);
    flag(out, "zeroHeight", f.zero_height);
    flag(out, "thickTop", f.thick_top);
    flag(out, "thickBottom", f.thick_bottom);
    if (f.outline_level_row != 0) number(out, "outlineLevelRow", std::uint64_t(f.outline_level_row));
    if (f.outline_level_column != 0) number(out, "outlineLevelCol", std::uint64_t(f.outline_level_column));
    out += "/>";
    return out;
}

namespace {

std::string emit_breaks(std::string_view element, const model::worksheet::PageBreaks& b) {
    if (b.breaks.empty()) return {};
    std::string out = "<";
    out += element;
    number(out, "count", std::uint64_t(b.count));
    number(out, "manualBreakCount", std::uint64_t(b.manual_break_count));
    out += '>';
    for (const auto& brk : b.breaks) {
        out += "<brk";
        number(out, "id", std::uint64_t(brk.id));
        number(out, "min", brk.min);
        number(out, "max", brk.max);
        out += brk.manual ? " man=\"1\"" : " man=\"0\"";
        if (brk.pivot_table) out += " pt=\"1\"";
        out += "/>";
    }
    out += "</";
    out += element;
    out += '>';
    return out;
}

}  // namespace

std::string emit_row_breaks(const model::worksheet::PageBreaks& b) { return emit_breaks("rowBreaks", b); }
std::string emit_col_breaks(const model::worksheet::PageBreaks& b) { return emit_breaks("colBreaks", b); }

}  // namespace pelkxl_writer::parse::page_breaks
