#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/cell_records.hpp"
#include "pelkxl_reader/xlsx/rich_text.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"
#include "pelkxl_rels/markup_compat.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

namespace {

namespace xml = base::xml_pull;
namespace attrs = attributes;
namespace cr = cell_records;
namespace ss = sheet_services;
namespace wf = worksheet_features;
using models::ReaderError;

constexpr std::string_view kMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kExtension2009 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::string_view kSparklineUri = "{05C60535-1F16-4FD2-B633-F4F36F0B64E0}";
constexpr std::string_view kExcelMain = "http://schemas.microsoft.com/office/excel/2006/main";

constexpr std::array<std::string_view, 13> kUnderstood = {
    kMainTransitional,
    kMainStrict,
    kExtension2009,
    kExcelMain,
    pelkxl_rels::markup_compat::kMarkupCompatibilityNamespace,
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://purl.oclc.org/ooxml/drawingml/main",
    "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "http://purl.oclc.org/ooxml/drawingml/chart",
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
};

// CR LF and lone CR become LF.
void append_normalised(std::string& out, std::string_view piece) {
    if (piece.find('\r') == std::string_view::npos) {
        out.append(piece);
        return;
    }
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '\r') {
            out.push_back(piece[i]);
        } else {
            out.push_back('\n');
            if (i + 1 < piece.size() && piece[i + 1] == '\n') ++i;
        }
    }
}

enum class CellTarget : std::uint8_t { None, Value, Formula, Inline };
enum class ValidationTarget : std::uint8_t { None, Formula1, Formula2, Range };

struct Parser {
    Parser(const models::SharedStrings& s, xml::Reader& r, std::string_view text) : strings(s), reader(r), source(text) {}

    const models::SharedStrings& strings;
    xml::Reader& reader;
    models::WorksheetData ws;
    std::vector<models::HyperlinkNode> hyperlink_nodes;

    ss::CellCursor cursor;
    bool in_sheet_data = false;
    bool closed = false;

    cr::PendingCell cell;
    bool cell_open = false;
    CellTarget cell_target = CellTarget::None;
    bool in_phonetic_run = false;
    bool in_run_properties = false;
    std::string piece;  // normalised text scratch

    std::optional<models::HeaderFooterInfo> header_footer;
    std::optional<std::size_t> header_footer_slot;
    std::string header_footer_text;
    ss::BreakContext breaks = ss::BreakContext::None;

    std::optional<models::SheetViewInfo> open_view;
    bool view_kept = false;

    // Conditional formats.
    std::optional<std::string> block_range;
    bool block_pivot = false;
    std::uint32_t block_count = 0;
    std::optional<wf::PendingCfRule> rule;
    std::optional<std::string> rule_key;  // `id` of an open x14 rule
    std::unordered_map<std::string, std::size_t> rule_by_id;
    std::optional<std::size_t> pending_range;
    bool rule_formula_open = false;
    std::optional<std::string> extension_formula;
    std::optional<std::string> extension_id;       // open `x14:id` buffer
    std::optional<std::string> rule_extension_id;  // the open rule's, from its `x14:id`
    std::optional<std::string> range_text;  // an `xm:sqref` of a rule

    // Validations.
    std::optional<wf::PendingDataValidation> validation;
    ValidationTarget validation_target = ValidationTarget::None;

    // Automatic filter.
    std::optional<models::AutoFilterInfo> filter;
    std::optional<models::FilterColumnInfo> filter_column;
    std::optional<models::SortStateInfo> sort_state;
    std::optional<models::ValuesFilterInfo> values_filter;
    std::optional<models::CustomFiltersInfo> custom_filters;
    bool filter_open = false;
    bool filter_done = false;
    std::size_t extension_start = 0;  // offset of an open `extLst` inside the filter
    std::size_t extension_depth = 0;  // open elements of it; 0 when none
    std::string_view source;          // the text the reader reads
    std::uint32_t current_block = 0;

    // The raw `extLst` bytes up to `end` go to the open sort state, else the
    // open column, else the filter.
    void keep_filter_extension(std::size_t end) {
        std::string raw(source.substr(extension_start, end - extension_start));
        if (sort_state) sort_state->extension_text = std::move(raw);
        else if (filter_column) filter_column->extension_text = std::move(raw);
        else if (filter) filter->extension_text = std::move(raw);
    }

    bool inline_cell() const { return cell_open && cell.type == models::ValueType::InlineStr; }

    bool spreadsheet_element(std::string_view qname) const {
        if (!reader.options().namespaces) return true;
        const auto r = reader.resolve_element(qname);
        if (r.binding == xml::Binding::Unbound) return true;
        if (r.binding == xml::Binding::Unknown) return false;
        return r.uri == kMainTransitional || r.uri == kMainStrict || r.uri == kExtension2009;
    }
    bool excel_main_element(std::string_view qname) const {
        if (!reader.options().namespaces) return false;
        const auto r = reader.resolve_element(qname);
        return r.binding == xml::Binding::Bound && r.uri == kExcelMain;
    }

    std::expected<void, ReaderError> push(models::Cell&& c) { return push_cell_with_limit(ws.cells, std::move(c)); }

    std::expected<void, ReaderError> finish_open_cell() {
        if (auto ph = cr::cell_phonetic(cell, strings)) ws.cell_phonetics[{cell.row, cell.column}] = std::move(*ph);
        cell_open = false;
        cell_target = CellTarget::None;
        in_phonetic_run = false;
        in_run_properties = false;
        auto done = cr::finish_cell(cell, strings);
        if (!done) return std::unexpected(std::move(done.error()));
        return push(std::move(*done));
    }

    bool extension_threshold_open() const {
        if (!rule || !rule->rule.extension) return false;
        const auto& r = rule->rule;
        return (r.data_bar && !r.data_bar->thresholds.empty()) || (r.icon_set && !r.icon_set->thresholds.empty());
    }

    void finish_rule() {
        auto done = wf::finish_cf_rule(std::move(*rule));
        const std::optional<std::string> key = std::move(rule_key);
        const std::optional<std::string> own_id = std::move(rule_extension_id);
        rule.reset();
        rule_key.reset();
        rule_extension_id.reset();
        rule_formula_open = false;
        extension_formula.reset();
        extension_id.reset();
        if (done.extension && key) {
            if (auto it = rule_by_id.find(*key); it != rule_by_id.end()) {
                wf::merge_cf_rule_extension(ws.conditional_formats[it->second], std::move(done));
                return;
            }
        }
        if (base::utf8::trim_white_space(done.type).empty()) return;
        const std::size_t at = ws.conditional_formats.size();
        if (done.extension && (done.data_bar || done.icon_set)) {
            pending_range = at;
        } else if (own_id) {
            rule_by_id.insert_or_assign(*own_id, at);
        }
        ws.conditional_formats.push_back(std::move(done));
    }

    std::expected<void, ReaderError> begin_cell_at(const xml::Event& e) {
        auto at = ss::next_cell_position(cursor, e);
        if (!at) return std::unexpected(std::move(at.error()));
        cr::begin_cell(cell, e, at->row, at->column);
        cell_target = CellTarget::None;
        in_phonetic_run = false;
        in_run_properties = false;
        return {};
    }

    std::expected<void, ReaderError> tag(const xml::Event& e, bool empty);
    void end_tag(std::string_view qname, std::string_view local, const xml::Event& e);
    void text(std::string_view text, bool cdata, bool reference);
};

models::TopTenFilterInfo read_top_ten(const xml::Event& e) {
    models::TopTenFilterInfo f;
    f.top = attrs::attribute_bool_or(e, "top", true);
    f.percent = attrs::attribute_bool_or(e, "percent", false);
    f.value = attrs::attribute_f64(e, "val").value_or(10.0);
    f.filter_value = attrs::attribute_f64(e, "filterVal");
    return f;
}

models::DynamicFilterInfo read_dynamic_filter(const xml::Event& e) {
    models::DynamicFilterInfo f;
    f.type = attrs::attribute_value(e, "type").value_or(ss::default_dynamic_filter_type());
    f.value = attrs::attribute_f64(e, "val");
    f.max_value = attrs::attribute_f64(e, "maxVal");
    f.value_iso = attrs::attribute_value(e, "valIso");
    f.max_value_iso = attrs::attribute_value(e, "maxValIso");
    return f;
}

std::expected<void, ReaderError> Parser::tag(const xml::Event& e, bool empty) {
    const std::string_view qname = e.name();
    const std::string_view local = e.local_name();
    const bool start = !empty;

    // Automatic filter.
    if (filter_open || (local == "autoFilter" && !filter_done)) {
        if (local == "autoFilter") {
            if (filter_done || filter_open) return {};
            filter.emplace();
            filter->range = attrs::attribute_value(e, "ref");
            if (start) filter_open = true;
            else filter_done = true;
            return {};
        }
        if (local == "filterColumn") {
            models::FilterColumnInfo column;
            ss::begin_filter_column(column, e);
            if (start) filter_column = std::move(column);
            else filter->columns.push_back(std::move(column));
            return {};
        }
        if (local == "filters" && filter_column) {
            values_filter = ss::begin_filters(e);
            if (empty) {
                if (auto f = ss::finish_filters(std::move(*values_filter))) filter_column->filter = std::move(*f);
                values_filter.reset();
            }
            return {};
        }
        if (local == "filter" && values_filter) {
            if (auto v = attrs::attribute_value(e, "val")) values_filter->values.push_back(std::move(*v));
            return {};
        }
        if (local == "dateGroupItem" && filter_column) {
            if (auto item = ss::read_date_group_item(e)) filter_column->date_group_items.push_back(std::move(*item));
            return {};
        }
        if (filter_column && local == "top10") {
            filter_column->filter = read_top_ten(e);
            return {};
        }
        if (filter_column && local == "dynamicFilter") {
            filter_column->filter = read_dynamic_filter(e);
            return {};
        }
        if (filter_column && local == "colorFilter") {
            filter_column->filter = models::ColorFilterInfo{attrs::attribute_u32(e, "dxfId").value_or(0),
                                                            attrs::attribute_bool_or(e, "cellColor", true)};
            return {};
        }
        if (filter_column && local == "iconFilter") {
            filter_column->filter =
                models::IconFilterInfo{attrs::attribute_value(e, "iconSet").value_or(ss::default_icon_set()),
                                       attrs::attribute_u32(e, "iconId").value_or(0)};
            return {};
        }
        if (filter_column && local == "customFilters") {
            models::CustomFiltersInfo list;
            list.match_all = attrs::attribute_bool_or(e, "and", false);
            if (empty) filter_column->filter = std::move(list);
            else custom_filters = std::move(list);
            return {};
        }
        if (local == "customFilter" && custom_filters) {
            if (auto f = ss::read_custom_filter(e)) custom_filters->filters.push_back(std::move(*f));
            return {};
        }
        if (local == "sortState") {
            sort_state = wf::parse_sort_state(e);
            if (empty) {
                filter->sort_state = std::move(sort_state);
                sort_state.reset();
            }
            return {};
        }
        if (local == "sortCondition" && sort_state) {
            sort_state->conditions.push_back(ss::read_sort_condition(e));
            return {};
        }
        if (local == "extLst") {
            extension_start = e.start;
            if (empty) {
                keep_filter_extension(e.end);
            } else {
                extension_depth = 1;
            }
            return {};
        }
        return {};
    }

    if (local == "c") {
        if (auto ok = begin_cell_at(e); !ok) return ok;
        if (empty) {
            cell_open = false;
            auto done = cr::finish_cell(cell, strings);
            if (!done) return std::unexpected(std::move(done.error()));
            return push(std::move(*done));
        }
        cell_open = true;
        return {};
    }
    if (local == "v") {
        if (start) cell_target = CellTarget::Value;
        if (cell_open) cell.value_seen = true;
        return {};
    }
    if (local == "f") {
        if (extension_threshold_open()) {
            if (start) extension_formula.emplace();
            return {};
        }
        if (cell_open) cr::read_formula_attributes(cell, e);
        if (start) cell_target = CellTarget::Formula;
        return {};
    }
    if (local == "row") {
        if (!in_sheet_data) return {};
        auto row = ss::next_row_position(cursor, e);
        if (!row) return std::unexpected(std::move(row.error()));
        const attrs::TagAttributes attributes(e);
        if (auto h = ss::parse_row_height(attributes)) ws.row_heights[*row] = *h;
        ss::apply_row_visibility(attributes, *row, ws.hidden_rows, ws.row_outline_levels);
        ss::apply_row_thick_edges(attributes, *row, ws.row_thick_edges);
        return {};
    }
    if (inline_cell()) {
        if (local == "is") {
            cell.inline_seen = true;
            return {};
        }
        if (local == "t" && start && !in_phonetic_run) {
            cell_target = CellTarget::Inline;
            cr::open_run_text(cell);
            return {};
        }
        if (local == "r" && start) {
            cr::begin_rich_run(cell);
            return {};
        }
        if (local == "rPr" && start) {
            cr::reset_run_properties(cell);
            in_run_properties = true;
            return {};
        }
        if (local == "rPh") {
            cr::begin_phonetic_run(cell, e);
            if (start) in_phonetic_run = true;
            return {};
        }
        if (local == "phoneticPr") {
            cr::read_cell_phonetic_properties(cell, e);
            return {};
        }
        if (local == "color" && !(rule && (rule->rule.color_scale || rule->rule.data_bar))) {
            cr::apply_run_color(cell, e);
            return {};
        }
    }
    if (local == "sheetData") {
        if (start) in_sheet_data = true;
        return {};
    }
    if (local == "worksheet") {
        if (empty) closed = true;
        return {};
    }
    if (local == "dimension") {
        if (auto ref = attrs::attribute_value(e, "ref")) ws.dimension = std::move(*ref);
        return {};
    }
    if (local == "mergeCell") {
        if (auto ref = attrs::attribute_value(e, "ref")) ws.merged_ranges.push_back(std::move(*ref));
        return {};
    }
    if (local == "col") {
        if (!empty) return {};
        const attrs::TagAttributes attributes(e);
        if (auto c = ss::parse_column_width(attributes)) ws.column_widths.push_back(*c);
        ss::apply_column_visibility(attributes, ws.hidden_columns, ws.column_outline_levels);
        return {};
    }
    if (local == "sheetFormatPr") {
        ws.sheet_format = ss::read_sheet_format(e);
        return {};
    }
    if (local == "sheetPr") {
        ws.sheet_properties = wf::parse_sheet_properties(e);
        return {};
    }
    if (local == "tabColor" || local == "outlinePr" || local == "pageSetUpPr") {
        if (!ws.sheet_properties) ws.sheet_properties.emplace();
        if (local == "tabColor") wf::parse_tab_color(e, *ws.sheet_properties);
        else if (local == "outlinePr") wf::parse_outline_properties(e, *ws.sheet_properties);
        else wf::parse_page_setup_properties(e, *ws.sheet_properties);
        return {};
    }
    if (local == "sheetView") {
        if (view_kept || open_view) return {};
        if (start) {
            open_view = wf::parse_sheet_view(e);
        } else {
            ws.sheet_views.push_back(wf::parse_sheet_view(e));
            view_kept = true;
        }
        return {};
    }
    if (local == "pane") {
        if (auto pane = wf::parse_pane(e)) {
            ws.pane = *pane;
            if (open_view) open_view->pane = std::move(*pane);
        }
        return {};
    }
    if (local == "selection") {
        if (open_view) open_view->selections.push_back(ss::read_selection(e));
        return {};
    }
    if (local == "sheetProtection") {
        ws.sheet_protection = wf::parse_sheet_protection(e);
        return {};
    }
    if (local == "pageMargins") {
        if (auto m = ss::parse_page_margins(e)) ws.page_margins = std::move(*m);
        return {};
    }
    if (local == "pageSetup") {
        ws.page_setup = ss::read_page_setup(e);
        return {};
    }
    if (local == "printOptions") {
        ws.print_options = ss::read_print_options(e);
        return {};
    }
    if (local == "headerFooter") {
        if (empty) ws.header_footer = ss::read_header_footer(e);
        else header_footer = ss::read_header_footer(e);
        return {};
    }
    if (start) {
        static constexpr std::array<std::string_view, 6> kSlots = {"oddHeader",   "oddFooter",   "evenHeader",
                                                                   "evenFooter",  "firstHeader", "firstFooter"};
        for (std::size_t i = 0; i < kSlots.size(); ++i) {
            if (local == kSlots[i]) {
                header_footer_slot = i;
                header_footer_text.clear();
                return {};
            }
        }
    }
    if (local == "rowBreaks" || local == "colBreaks") {
        const bool rows = local == "rowBreaks";
        auto counts = ss::read_breaks(e);
        (void)counts;
        if (start) breaks = rows ? ss::BreakContext::Rows : ss::BreakContext::Columns;
        return {};
    }
    if (local == "brk") {
        ss::parse_page_break(ws.row_breaks, ws.column_breaks, breaks, e);
        return {};
    }
    if (local == "hyperlink") {
        if (auto node = wf::parse_hyperlink(e)) hyperlink_nodes.push_back(std::move(*node));
        return {};
    }
    if (local == "tablePart") {
        if (auto id = attrs::relationship_id_attribute(e); id && !id->empty()) ws.table_part_ids.push_back(std::move(*id));
        return {};
    }
    if (local == "dataValidations") {
        if (start && qname.substr(0, 4) != "x14:" &&
            !(reader.options().namespaces && reader.resolve_element(qname).uri == kExtension2009)) {
            ws.validation_window.disable_prompts = attrs::attribute_bool_or(e, "disablePrompts", false);
            ws.validation_window.x_window = attrs::attribute_u32(e, "xWindow");
            ws.validation_window.y_window = attrs::attribute_u32(e, "yWindow");
        }
        return {};
    }
    if (local == "dataValidation") {
        if (!spreadsheet_element(qname)) return {};
        validation = wf::parse_data_validation(e);
        validation_target = ValidationTarget::None;
        if (empty) {
            auto done = wf::finish_data_validation(std::move(*validation));
            validation.reset();
            if (!base::utf8::trim_white_space(done.range).empty()) ws.data_validations.push_back(std::move(done));
        }
        return {};
    }
    if (validation && start && (local == "formula1" || local == "formula2")) {
        validation_target = local == "formula1" ? ValidationTarget::Formula1 : ValidationTarget::Formula2;
        return {};
    }
    if (local == "sqref" && start) {
        if (validation && excel_main_element(qname)) {
            validation_target = ValidationTarget::Range;
        } else if (pending_range) {
            range_text.emplace();
        }
        return {};
    }
    if (local == "conditionalFormatting") {
        block_range = attrs::attribute_value(e, "sqref");
        block_pivot = attrs::attribute_bool_or(e, "pivot", false);
        current_block = block_count++;
        return {};
    }
    if (local == "cfRule") {
        rule = wf::parse_cf_rule(e, block_range.value_or(std::string()));
        rule->rule.block = current_block;
        rule->rule.pivot = block_pivot;
        rule_key = rule->rule.extension ? attrs::attribute_value(e, "id") : std::nullopt;
        rule_extension_id.reset();
        rule_formula_open = false;
        extension_formula.reset();
        extension_id.reset();
        if (empty) {
            auto done = wf::finish_cf_rule(std::move(*rule));
            rule.reset();
            rule_key.reset();
            if (!base::utf8::trim_white_space(done.type).empty()) ws.conditional_formats.push_back(std::move(done));
        }
        return {};
    }
    if (rule) {
        if (local == "cfvo") wf::parse_cfvo(*rule, e);
        else if (local == "cfIcon") wf::parse_cf_icon(*rule, e);
        else if (local == "dataBar") wf::parse_data_bar(*rule, e);
        else if (local == "iconSet") wf::parse_icon_set(*rule, e);
        else if (local == "colorScale") {
            if (start && !rule->rule.color_scale) rule->rule.color_scale.emplace();
        } else if (local == "color") {
            if (rule->rule.color_scale || rule->rule.data_bar) wf::parse_cf_scale_color(*rule, e);
        } else if (local == "axisColor" || local == "fillColor" || local == "borderColor" ||
                   local == "negativeFillColor" || local == "negativeBorderColor") {
            wf::parse_data_bar_color(*rule, local, e);
        } else if (local == "formula" && start) {
            rule_formula_open = true;
            rule->formula_text.clear();
        } else if (local == "id" && start && qname == "x14:id") {
            extension_id.emplace();
        }
        return {};
    }
    if (in_run_properties && inline_cell()) {
        if (cell.pending_properties) rich_text::apply_run_font_element(*cell.pending_properties, local, e);
        return {};
    }
    return {};
}

void Parser::end_tag(std::string_view qname, std::string_view local, const xml::Event& e) {
    (void)e;
    if (filter_open) {
        if (local == "autoFilter") {
            if (sort_state) filter->sort_state = std::move(sort_state);
            sort_state.reset();
            filter_open = false;
            filter_done = true;
        } else if (local == "filterColumn") {
            if (filter_column) filter->columns.push_back(std::move(*filter_column));
            filter_column.reset();
            values_filter.reset();
            custom_filters.reset();
        } else if (local == "filters") {
            if (filter_column && values_filter) {
                if (auto f = ss::finish_filters(std::move(*values_filter))) filter_column->filter = std::move(*f);
            }
            values_filter.reset();
        } else if (local == "customFilters") {
            if (filter_column && custom_filters) filter_column->filter = std::move(*custom_filters);
            custom_filters.reset();
        } else if (local == "sortState") {
            if (sort_state) filter->sort_state = std::move(sort_state);
            sort_state.reset();
        }
        return;
    }
    if (local == "c") {
        return;  // handled by the caller (it can fail)
    }
    if (local == "v") {
        cell_target = CellTarget::None;
        return;
    }
    if (local == "f") {
        if (extension_formula) {
            if (rule) wf::append_cfvo_formula_text(*rule, *extension_formula);
            extension_formula.reset();
        } else {
            cell_target = CellTarget::None;
        }
        return;
    }
    if (cell_open) {
        if (local == "t") {
            if (inline_cell() && cell_target == CellTarget::Inline) {
                cr::close_run_text(cell);
                cell_target = CellTarget::None;
            }
            return;
        }
        if (local == "r") {
            cr::finish_rich_run(cell);
            return;
        }
        if (local == "rPr") {
            cr::close_run_properties(cell);
            in_run_properties = false;
            return;
        }
    }
    if (local == "rPh") {
        in_phonetic_run = false;
        cell_target = CellTarget::None;
        return;
    }
    if (local == "worksheet") {
        closed = true;
        return;
    }
    if (local == "sheetData") {
        in_sheet_data = false;
        return;
    }
    if (local == "sheetView") {
        if (open_view) {
            if (!view_kept) ws.sheet_views.push_back(std::move(*open_view));
            view_kept = true;
            open_view.reset();
        }
        return;
    }
    if (local == "headerFooter") {
        if (header_footer) ws.header_footer = std::move(header_footer);
        header_footer.reset();
        header_footer_slot.reset();
        return;
    }
    if (header_footer_slot) {
        static constexpr std::array<std::string_view, 6> kSlots = {"oddHeader",   "oddFooter",   "evenHeader",
                                                                   "evenFooter",  "firstHeader", "firstFooter"};
        for (const auto name : kSlots) {
            if (local == name) {
                if (header_footer)
                    ss::set_header_footer_item(*header_footer, *header_footer_slot,
                                               models::HeaderFooterItemInfo::from_text(header_footer_text));
                header_footer_slot.reset();
                return;
            }
        }
    }
    if (local == "rowBreaks" || local == "colBreaks") {
        breaks = ss::BreakContext::None;
        return;
    }
    if (validation && (local == "formula1" || local == "formula2")) {
        if (local == "formula1") wf::finish_validation_formula1(*validation);
        else wf::finish_validation_formula2(*validation);
        validation_target = ValidationTarget::None;
        return;
    }
    if (local == "sqref") {
        if (validation_target == ValidationTarget::Range) {
            validation_target = ValidationTarget::None;
        } else if (range_text) {
            const auto trimmed = base::utf8::trim_white_space(*range_text);
            if (!trimmed.empty() && pending_range && *pending_range < ws.conditional_formats.size())
                ws.conditional_formats[*pending_range].range = std::string(trimmed);
            range_text.reset();
        }
        return;
    }
    if (local == "dataValidation") {
        if (validation && spreadsheet_element(qname)) {
            auto done = wf::finish_data_validation(std::move(*validation));
            validation.reset();
            validation_target = ValidationTarget::None;
            if (!base::utf8::trim_white_space(done.range).empty()) ws.data_validations.push_back(std::move(done));
        }
        return;
    }
    if (local == "conditionalFormatting") {
        block_range.reset();
        range_text.reset();
        pending_range.reset();
        return;
    }
    if (local == "cfRule") {
        if (rule) finish_rule();
        return;
    }
    if (local == "formula") {
        if (rule_formula_open && rule) wf::finish_cf_formula(*rule);
        rule_formula_open = false;
        return;
    }
    if (local == "id") {
        if (extension_id) {
            if (rule) rule_extension_id = std::move(*extension_id);
            extension_id.reset();
        }
        return;
    }
}

void Parser::text(std::string_view t, bool cdata, bool reference) {
    if (!cdata) {
        if (extension_id) {
            extension_id->append(t);
            return;
        }
        if (extension_formula && rule) {
            extension_formula->append(t);
            return;
        }
        if (range_text) {
            range_text->append(t);
            return;
        }
    }
    if (rule_formula_open && rule) {
        rule->formula_text.append(t);
        return;
    }
    if (validation && validation_target != ValidationTarget::None) {
        const int target = validation_target == ValidationTarget::Formula1   ? 0
                           : validation_target == ValidationTarget::Formula2 ? 1
                                                                             : 2;
        wf::append_validation_text(*validation, target, t);
        return;
    }
    if (header_footer_slot && header_footer) {
        header_footer_text.append(t);
        return;
    }
    if (!cell_open) return;
    if (in_phonetic_run) {
        cr::append_phonetic_text(cell, t);
        return;
    }
    switch (cell_target) {
        case CellTarget::None: return;
        case CellTarget::Value: cr::append_cell_text(cell, cr::TextTarget::Value, t); return;
        case CellTarget::Formula:
        case CellTarget::Inline: {
            const auto target = cell_target == CellTarget::Formula ? cr::TextTarget::Formula : cr::TextTarget::Inline;
            if (reference || t.find('\r') == std::string_view::npos) {
                cr::append_cell_text(cell, target, t);
            } else {
                piece.clear();
                append_normalised(piece, t);
                cr::append_cell_text(cell, target, piece);
            }
            return;
        }
    }
}

// ---- Sparkline groups: a second pass over the same text.

bool sparkline_flag(const xml::Event& tag, std::string_view name) {
    const auto v = attrs::attribute_value(tag, name);
    if (!v) return false;
    if (*v == "1") return true;
    if (v->size() != 4) return false;
    constexpr std::string_view kTrue = "true";
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>((*v)[i])) != kTrue[i]) return false;
    return true;
}

models::SparklineGroupInfo read_sparkline_group(const xml::Event& tag) {
    models::SparklineGroupInfo g;
    if (auto v = attrs::attribute_value(tag, "type")) g.type = std::move(*v);
    if (auto v = attrs::attribute_value(tag, "displayEmptyCellsAs")) g.display_empty_cells_as = std::move(*v);
    g.markers = sparkline_flag(tag, "markers");
    g.negative = sparkline_flag(tag, "negative");
    g.first = sparkline_flag(tag, "first");
    g.last = sparkline_flag(tag, "last");
    g.high = sparkline_flag(tag, "high");
    g.low = sparkline_flag(tag, "low");
    g.display_x_axis = sparkline_flag(tag, "displayXAxis");
    g.right_to_left = sparkline_flag(tag, "rightToLeft");
    if (auto v = attrs::attribute_value(tag, "minAxisType")) g.min_axis_type = std::move(*v);
    if (auto v = attrs::attribute_value(tag, "maxAxisType")) g.max_axis_type = std::move(*v);
    g.manual_min = attrs::attribute_f64(tag, "manualMin");
    g.manual_max = attrs::attribute_f64(tag, "manualMax");
    return g;
}

std::optional<std::string>* sparkline_color(models::SparklineGroupInfo& g, std::string_view local) {
    if (local == "colorSeries") return &g.color_series;
    if (local == "colorNegative") return &g.color_negative;
    if (local == "colorAxis") return &g.color_axis;
    if (local == "colorMarkers") return &g.color_markers;
    if (local == "colorFirst") return &g.color_first;
    if (local == "colorLast") return &g.color_last;
    if (local == "colorHigh") return &g.color_high;
    if (local == "colorLow") return &g.color_low;
    return nullptr;
}

std::expected<std::vector<models::SparklineGroupInfo>, ReaderError> parse_sparkline_groups(std::string_view text) {
    std::vector<models::SparklineGroupInfo> groups;
    xml::Reader reader(text);
    auto budget = attrs::XmlDocumentBudget::from_environment();
    bool inside = false;
    std::optional<models::SparklineGroupInfo> group;
    std::optional<models::SparklineInfo> line;
    enum class Target : std::uint8_t { None, Formula, Range } target = Target::None;
    std::array<char, 4> scratch{};
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse sparklines: " + ev.error().message));
        const xml::Event& e = *ev;
        if (auto ok = budget.observe(e); !ok) return std::unexpected(std::move(ok.error()));
        switch (e.kind) {
            case xml::EventKind::Start: {
                const std::string_view local = e.local_name();
                if (local == "ext") {
                    inside = attrs::attribute_value(e, "uri") == kSparklineUri;
                } else if (local == "sparklineGroup" && inside) {
                    group = read_sparkline_group(e);
                    line.reset();
                } else if (local == "sparkline" && group) {
                    line.emplace();
                    target = Target::None;
                } else if (line && local == "f") {
                    target = Target::Formula;
                } else if (line && local == "sqref") {
                    target = Target::Range;
                }
                break;
            }
            case xml::EventKind::Empty:
                if (inside && group) {
                    if (auto* color = sparkline_color(*group, e.local_name())) *color = attrs::attribute_value(e, "rgb");
                }
                break;
            case xml::EventKind::End: {
                const std::string_view local = e.local_name();
                if (local == "ext") {
                    inside = false;
                } else if (local == "f" || local == "sqref") {
                    target = Target::None;
                } else if (local == "sparkline" && group && line) {
                    if (!line->formula.empty() && !line->range.empty()) group->sparklines.push_back(std::move(*line));
                    line.reset();
                } else if (local == "sparklineGroup" && group) {
                    groups.push_back(std::move(*group));
                    group.reset();
                    line.reset();
                }
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::GeneralRef: {
                if (!line || target == Target::None) break;
                std::string_view piece = e.content;
                if (e.kind == xml::EventKind::GeneralRef) {
                    auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                    if (!resolved) return std::unexpected(ReaderError::xml("sparkline text: " + resolved.error().message));
                    piece = *resolved;
                }
                (target == Target::Formula ? line->formula : line->range).append(piece);
                break;
            }
            case xml::EventKind::Eof: return groups;
            default: break;
        }
    }
}

}  // namespace

bool namespace_is_understood(std::string_view namespace_uri) {
    for (const auto uri : kUnderstood)
        if (uri == namespace_uri) return true;
    return false;
}

std::expected<void, ReaderError> push_cell_with_limit(std::vector<models::Cell>& cells, models::Cell&& cell) {
    if (cells.size() == cells.capacity()) {
        constexpr std::size_t kMaxCells = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) /
                                          sizeof(models::Cell);
        const std::size_t wanted = std::max<std::size_t>(cells.size() * 2, 4);
        const auto fail = [&](std::string_view reason) {
            return std::unexpected(ReaderError::invalid(
                "worksheet cell storage limit: cannot store more than " + std::to_string(cells.size()) +
                " decoded cells (" + std::to_string(sizeof(models::Cell)) + " bytes each, at most " +
                std::to_string(kMaxCells) + " cells in one allocation on this target): " + std::string(reason)));
        };
        if (wanted > kMaxCells || wanted > cells.max_size()) return fail("capacity overflow");
        // The build has no exceptions across components; an allocator that
        // refuses is caught here, where the growth is asked for.
        try {
            cells.reserve(wanted);
        } catch (const std::bad_alloc&) {
            return fail("memory allocation failed");
        } catch (const std::length_error&) {
            return fail("capacity overflow");
        }
    }
    cells.push_back(std::move(cell));
    return {};
}

std::expected<models::WorksheetData, ReaderError> parse_worksheet(
    std::string_view text, const models::SharedStrings& strings,
    std::optional<std::span<const pelkxl_rels::Relationship>> relationships) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::optional<pelkxl_rels::markup_compat::McSelection> selection;
    if (text.find(pelkxl_rels::markup_compat::kMarkupCompatibilityNamespace) != std::string_view::npos)
        selection.emplace(namespace_is_understood, "worksheet");
    // Namespace scopes cost the reader its fast path; only validation
    // elements need them, so they are tracked only when the part has some.
    xml::Options options;
    options.namespaces = text.find("dataValidation") != std::string_view::npos;
    xml::Reader reader(text, options);
    auto budget = attrs::XmlDocumentBudget::from_environment();
    Parser p(strings, reader, text);
    std::array<char, 4> scratch{};
    for (;;) {
        auto ev = reader.next();
        if (!ev) {
            if (p.extension_depth > 0)
                return std::unexpected(ReaderError::xml("failed to parse auto-filter extLst: " + ev.error().message));
            return std::unexpected(ReaderError::xml("failed to parse worksheet: " + ev.error().message));
        }
        const xml::Event& e = *ev;
        // A cut-off sheet says so before the budget's unfinished-document error.
        if (e.kind == xml::EventKind::Eof && !p.closed && p.extension_depth == 0)
            return std::unexpected(ReaderError::xml("truncated worksheet: EOF before </worksheet> close tag"));
        if (auto ok = budget.observe(e); !ok) return std::unexpected(std::move(ok.error()));
        if (selection) {
            auto keep = selection->event(e);
            if (!keep) return std::unexpected(ReaderError::xml(std::move(keep.error())));
            if (!*keep) continue;
        }
        if (p.extension_depth > 0) {
            if (e.kind == xml::EventKind::Start) {
                ++p.extension_depth;
            } else if (e.kind == xml::EventKind::End) {
                if (--p.extension_depth == 0) p.keep_filter_extension(e.end);
            } else if (e.kind == xml::EventKind::Eof) {
                return std::unexpected(ReaderError::xml("incomplete XML document"));
            }
            continue;
        }
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty:
                if (auto ok = p.tag(e, e.kind == xml::EventKind::Empty); !ok) return std::unexpected(std::move(ok.error()));
                break;
            case xml::EventKind::End: {
                const std::string_view local = e.local_name();
                if (local == "c" && p.cell_open && !p.filter_open) {
                    if (auto ok = p.finish_open_cell(); !ok) return std::unexpected(std::move(ok.error()));
                    break;
                }
                p.end_tag(e.name(), local, e);
                break;
            }
            case xml::EventKind::Text: p.text(e.content, false, false); break;
            case xml::EventKind::CData: p.text(e.content, true, false); break;
            case xml::EventKind::GeneralRef: {
                auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                if (!resolved) return std::unexpected(ReaderError::xml("worksheet text: " + resolved.error().message));
                p.text(*resolved, false, true);
                break;
            }
            case xml::EventKind::Eof: {
                if (!p.closed)
                    return std::unexpected(ReaderError::xml("truncated worksheet: EOF before </worksheet> close tag"));
                models::WorksheetData ws = std::move(p.ws);
                wf::complete_shared_formulas(ws.cells);
                ws.array_formulas = models::build_array_formula_index(ws.cells);
                ws.hyperlinks = wf::resolve_hyperlinks(std::move(p.hyperlink_nodes), relationships);
                if (p.filter) ws.auto_filter = std::move(p.filter);
                // Without the extension's identifier the pass finds no group,
                // and the main pass has met every error it could meet.
                if (text.find(kSparklineUri) != std::string_view::npos) {
                    auto groups = parse_sparkline_groups(text);
                    if (!groups) return std::unexpected(std::move(groups.error()));
                    ws.sparkline_groups = std::move(*groups);
                }
                return ws;
            }
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse
