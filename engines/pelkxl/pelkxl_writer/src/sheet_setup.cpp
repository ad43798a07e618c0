#include "pelkxl_writer/parse/sheet_setup.hpp"

#include "pelkxl_writer/emit/drawings.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::parse::sheet_setup {

using namespace setup_text;

std::string emit_sheet_properties(const mw::SheetProperties& p) {
    std::string out = "<sheetPr";
    const std::size_t bare = out.size();
    text(out, "codeName", p.code_name);
    flag(out, "enableFormatConditionsCalculation", p.enable_format_conditions_calculation);
    flag(out, "filterMode", p.filter_mode);
    flag(out, "published", p.published);
    flag(out, "syncHorizontal", p.sync_horizontal);
    text(out, "syncRef", p.sync_ref);
    flag(out, "syncVertical", p.sync_vertical);
    flag(out, "transitionEvaluation", p.transition_evaluation);
    flag(out, "transitionEntry", p.transition_entry);
    const bool attributes = out.size() > bare;
    std::string children;
    if (p.tab_color) {
        children += "<tabColor";
        text(children, "rgb", p.tab_color);
        children += "/>";
    }
    if (const auto& o = p.outline_properties;
        o && (o->apply_styles || o->summary_below || o->summary_right || o->show_outline_symbols)) {
        children += "<outlinePr";
        flag(children, "applyStyles", o->apply_styles);
        flag(children, "summaryBelow", o->summary_below);
        flag(children, "summaryRight", o->summary_right);
        flag(children, "showOutlineSymbols", o->show_outline_symbols);
        children += "/>";
    }
    if (const auto& s = p.page_setup_properties; s && (s->auto_page_breaks || s->fit_to_page)) {
        children += "<pageSetUpPr";
        flag(children, "autoPageBreaks", s->auto_page_breaks);
        flag(children, "fitToPage", s->fit_to_page);
        children += "/>";
    }
    if (!attributes && children.empty()) return out + "/>";
    out += '>';
    out += children;
    out += "</sheetPr>";
    return out;
}

std::string emit_sheet_views(const mw::SheetViewSettings& v) {
    const bool normal_view = !v.view || *v.view == "normal";
    const bool all_default =
        !v.window_protection && !v.show_formulas && !v.show_grid_lines && !v.show_row_col_headers &&
        !v.show_outline_symbols && !v.show_zeros && !v.right_to_left && !v.tab_selected && !v.show_ruler &&
        !v.default_grid_color && !v.show_white_space && !v.zoom_to_fit && !v.top_left_cell && !v.pane &&
        !v.color_id && !v.zoom_scale_sheet_layout_view && !v.zoom_scale_page_layout_view && normal_view &&
        v.zoom_scale == 100 && v.zoom_scale_normal == 100 && v.workbook_view_id == 0 && v.selections.empty();
    if (all_default) return {};
    std::string out = "<sheetViews><sheetView";
    number(out, "workbookViewId", std::uint64_t(v.workbook_view_id));
    flag(out, "windowProtection", v.window_protection);
    flag(out, "showFormulas", v.show_formulas);
    flag(out, "showGridLines", v.show_grid_lines);
    flag(out, "showRowColHeaders", v.show_row_col_headers);
    flag(out, "showOutlineSymbols", v.show_outline_symbols);
    flag(out, "showZeros", v.show_zeros);
    flag(out, "rightToLeft", v.right_to_left);
    flag(out, "tabSelected", v.tab_selected);
    flag(out, "showRuler", v.show_ruler);
    flag(out, "defaultGridColor", v.default_grid_color);
    flag(out, "showWhiteSpace", v.show_white_space);
    if (!normal_view) text(out, "view", v.view);
    if (v.zoom_scale != 100) number(out, "zoomScale", std::uint64_t(v.zoom_scale));
    if (v.zoom_scale_normal != 100) number(out, "zoomScaleNormal", std::uint64_t(v.zoom_scale_normal));
    number(out, "colorId", v.color_id);
    number(out, "zoomScaleSheetLayoutView", v.zoom_scale_sheet_layout_view);
    number(out, "zoomScalePageLayoutView", v.zoom_scale_page_layout_view);
    flag(out, "zoomToFit", v.zoom_to_fit);
    text(out, "topLeftCell", v.top_left_cell);
    if (!v.pane && v.selections.empty()) {
        out += "/></sheetViews>";
        return out;
    }
    out += '>';
    if (const auto& p = v.pane) {
        out += "<pane";
        if (p->x_split != 0) real(out, "xSplit", p->x_split);
        if (p->y_split != 0) real(out, "ySplit", p->y_split);
        text(out, "topLeftCell", p->top_left_cell);
        text(out, "activePane", p->active_pane);
        text(out, "state", p->state);
        out += "/>";
    }
    for (const auto& s : v.selections) {
        out += "<selection";
        text(out, "pane", s.pane);
        text(out, "activeCell", s.active_cell);
        text(out, "sqref", s.sqref);
        number(out, "activeCellId", s.active_cell_id);
        out += "/>";
    }
    out += "</sheetView></sheetViews>";
    return out;
}

std::string emit_sheet_protection(const mw::SheetProtection& p) {
    if (!p.sheet && !p.password && !p.algorithm_name && !p.hash_value && !p.salt_value && !p.spin_count) return {};
    std::string out = "<sheetProtection";
    text(out, "algorithmName", p.algorithm_name);
    text(out, "hashValue", p.hash_value);
    text(out, "saltValue", p.salt_value);
    number(out, "spinCount", p.spin_count);
    if (p.password && !p.password->empty()) text(out, "password", p.password);
    auto when_true = [&](std::string_view name, bool v) {
        if (v) flag(out, name, true);
    };
    auto when_false = [&](std::string_view name, bool v) {
        if (!v) flag(out, name, false);
    };
    when_true("sheet", p.sheet);
    when_true("objects", p.objects);
    when_true("scenarios", p.scenarios);
    when_false("formatCells", p.format_cells);
    when_false("formatColumns", p.format_columns);
    when_false("formatRows", p.format_rows);
    when_false("insertColumns", p.insert_columns);
    when_false("insertRows", p.insert_rows);
    when_false("insertHyperlinks", p.insert_hyperlinks);
    when_false("deleteColumns", p.delete_columns);
    when_false("deleteRows", p.delete_rows);
    when_true("selectLockedCells", p.select_locked_cells);
    when_false("sort", p.sort);
    when_false("autoFilter", p.auto_filter);
    when_false("pivotTables", p.pivot_tables);
    when_true("selectUnlockedCells", p.select_unlocked_cells);
    out += "/>";
    return out;
}

std::string emit_print_options(const mw::PrintOptions& p) {
    if (!p.horizontal_centered && !p.vertical_centered && !p.headings && !p.grid_lines && !p.grid_lines_set) return {};
    std::string out = "<printOptions";
    flag(out, "horizontalCentered", p.horizontal_centered);
    flag(out, "verticalCentered", p.vertical_centered);
    flag(out, "headings", p.headings);
    flag(out, "gridLines", p.grid_lines);
    flag(out, "gridLinesSet", p.grid_lines_set);
    out += "/>";
    return out;
}

std::string emit_page_margins(const mw::PageMargins& m) {
    std::string out = "<pageMargins";
    real(out, "left", m.left);
    real(out, "right", m.right);
    real(out, "top", m.top);
    real(out, "bottom", m.bottom);
    real(out, "header", m.header);
    real(out, "footer", m.footer);
    out += "/>";
    return out;
}

std::string emit_page_setup(const mw::SheetPageSetup& p) {
    if (p == mw::SheetPageSetup{}) return {};
    std::string out = "<pageSetup";
    number(out, "paperSize", p.paper_size);
    number(out, "scale", p.scale);
    number(out, "firstPageNumber", p.first_page_number);
    number(out, "fitToWidth", p.fit_to_width);
    number(out, "fitToHeight", p.fit_to_height);
    text(out, "orientation", p.orientation);
    flag(out, "usePrinterDefaults", p.use_printer_defaults);
    flag(out, "blackAndWhite", p.black_and_white);
    flag(out, "draft", p.draft);
    text(out, "cellComments", p.cell_comments);
    flag(out, "useFirstPageNumber", p.use_first_page_number);
    text(out, "paperHeight", p.paper_height);
    text(out, "paperWidth", p.paper_width);
    text(out, "pageOrder", p.page_order);
    text(out, "errors", p.errors);
    number(out, "horizontalDpi", p.horizontal_dpi);
    number(out, "verticalDpi", p.vertical_dpi);
    number(out, "copies", p.copies);
    out += "/>";
    return out;
}

namespace {

bool has_content(const std::optional<mw::HeaderFooterSection>& s) { return s && (s->left || s->center || s->right); }

}  // namespace

std::string emit_header_footer(const mw::HeaderFooter& h) {
    const std::pair<const char*, const std::optional<mw::HeaderFooterSection>*> sections[] = {
        {"oddHeader", &h.odd_header},   {"oddFooter", &h.odd_footer},     {"evenHeader", &h.even_header},
        {"evenFooter", &h.even_footer}, {"firstHeader", &h.first_header}, {"firstFooter", &h.first_footer}};
    bool content = false;
    for (const auto& [name, s] : sections) content = content || has_content(*s);
    if (!content && !h.different_odd_even && !h.different_first && h.scale_with_document && h.align_with_margins)
        return {};
    std::string out = "<headerFooter";
    if (h.different_odd_even) out += " differentOddEven=\"1\"";
    if (h.different_first) out += " differentFirst=\"1\"";
    if (!h.scale_with_document) out += " scaleWithDoc=\"0\"";
    if (!h.align_with_margins) out += " alignWithMargins=\"0\"";
    if (!content) return out + "/>";
    out += '>';
    for (const auto& [name, s] : sections) emit::drawings::emit_header_footer_section(out, name, *s);
    out += "</headerFooter>";
    return out;
}

}  // namespace pelkxl_writer::parse::sheet_setup
