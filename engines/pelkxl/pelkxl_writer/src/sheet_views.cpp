#include "pelkxl_writer/emit/sheet_views.hpp"

#include <cmath>

#include "base/numtext.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit::sheet_views {

namespace {

// Two decimals, nearest to the exact binary value, ties to even; a value that
// is not finite leaves the attribute out.
void two_decimals(std::string& out, std::string_view name, double v) {
    if (!std::isfinite(v)) return;
    out += ' ';
    out += name;
    out += "=\"";
    out += base::numtext::fixed(v, 2);
    out += '"';
}

}  // namespace

std::expected<void, refs::OutOfRange> emit(std::string& out, const model::worksheet::WorksheetContent& sheet) {
    std::string pane;
    if (const auto& f = sheet.freeze_pane) {
        const std::uint32_t r = f->row, c = f->column;
        if (r >= 2 || c >= 2) {
            pane += "<pane";
            if (c >= 2) setup_text::number(pane, "xSplit", std::uint64_t(c) - 1);
            if (r >= 2) setup_text::number(pane, "ySplit", std::uint64_t(r) - 1);
            const auto cell = f->top_left_cell ? refs::format_a1(f->top_left_cell->row, f->top_left_cell->column)
                                               : refs::format_a1(r < 2 ? 1 : r, c < 2 ? 1 : c);
            if (!cell) return std::unexpected(cell.error());
            pane += " topLeftCell=\"" + *cell + "\"";
            pane += r < 2 ? " activePane=\"topRight\"" : c < 2 ? " activePane=\"bottomLeft\"" : " activePane=\"bottomRight\"";
            pane += " state=\"frozen\"/>";
        }
    } else if (const auto& s = sheet.split_pane) {
        pane += "<pane";
        if (s->x_split != 0) two_decimals(pane, "xSplit", s->x_split);
        if (s->y_split != 0) two_decimals(pane, "ySplit", s->y_split);
        const auto cell = s->top_left_cell ? refs::format_a1(s->top_left_cell->row, s->top_left_cell->column)
                                           : refs::format_a1(1, 1);
        if (!cell) return std::unexpected(cell.error());
        pane += " topLeftCell=\"" + *cell + "\"";
        pane += s->y_split == 0   ? " activePane=\"topRight\"/>"
                : s->x_split == 0 ? " activePane=\"bottomLeft\"/>"
                                  : " activePane=\"bottomRight\"/>";
    }
    out += "<sheetViews><sheetView workbookViewId=\"0\">";
    out += pane;
    out += "</sheetView></sheetViews>";
    return {};
}

}  // namespace pelkxl_writer::emit::sheet_views
