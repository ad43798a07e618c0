// Readers of sheet-level elements: protection, file sharing, sort state, data
// validations, sheet properties, views, panes and hyperlinks.
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using attrs::TagAttributes;

models::SheetProtectionInfo parse_sheet_protection(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::SheetProtectionInfo p;
    p.password = attrs::attribute_value(a, "password");
    p.algorithm_name = attrs::attribute_value(a, "algorithmName");
    p.hash_value = attrs::attribute_value(a, "hashValue");
    p.salt_value = attrs::attribute_value(a, "saltValue");
    p.spin_count = attrs::attribute_u32(a, "spinCount");
    const auto flag = [&a](std::string_view name, bool& member) { member = attrs::attribute_bool_or(a, name, member); };
    flag("content", p.content);
    flag("sheet", p.sheet);
    flag("objects", p.objects);
    flag("scenarios", p.scenarios);
    flag("formatCells", p.format_cells);
    flag("formatColumns", p.format_columns);
    flag("formatRows", p.format_rows);
    flag("insertColumns", p.insert_columns);
    flag("insertRows", p.insert_rows);
    flag("insertHyperlinks", p.insert_hyperlinks);
    flag("deleteColumns", p.delete_columns);
    flag("deleteRows", p.delete_rows);
    flag("selectLockedCells", p.select_locked_cells);
    flag("sort", p.sort);
    flag("autoFilter", p.auto_filter);
    flag("pivotTables", p.pivot_tables);
    flag("selectUnlockedCells", p.select_unlocked_cells);
    return p;
}

models::FileSharingInfo parse_file_sharing(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::FileSharingInfo f;
    f.read_only_recommended = attrs::attribute_bool_or(a, "readOnlyRecommended", false);
    f.user_name = attrs::attribute_value(a, "userName");
    f.reservation_password = attrs::attribute_value(a, "reservationPassword");
    f.algorithm_name = attrs::attribute_value(a, "algorithmName");
    f.hash_value = attrs::attribute_value(a, "hashValue");
    f.salt_value = attrs::attribute_value(a, "saltValue");
    f.spin_count = attrs::attribute_u32(a, "spinCount");
    return f;
}

models::SortStateInfo parse_sort_state(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::SortStateInfo s;
    s.column_sort = attrs::attribute_bool_or(a, "columnSort", false);
    s.case_sensitive = attrs::attribute_bool_or(a, "caseSensitive", false);
    s.sort_method = attrs::attribute_value(a, "sortMethod");
    s.range = attrs::attribute_value(a, "ref");
    return s;
}

// ---- Data validations.

namespace {

// The attribute with `_xHHHH_` escapes decoded (line ends kept); none when
// absent or empty.
std::optional<std::string> escaped_message(const TagAttributes& a, std::string_view name) {
    auto text = attrs::attribute_value(a, name);
    if (!text || text->empty()) return std::nullopt;
    return pelkxl_rels::xstring::decode_escapes(*text, false).into_string();
}

void finish_validation_formula(std::string& text, std::optional<std::string>& formula) {
    const std::string_view trimmed = base::utf8::trim_white_space(text);
    if (!trimmed.empty()) formula = std::string(trimmed);
}

}  // namespace

PendingDataValidation parse_data_validation(const xml::Event& tag) {
    const TagAttributes a(tag);
    PendingDataValidation p;
    models::DataValidation& v = p.validation;
    v.range = attrs::attribute_value(a, "sqref").value_or(std::string());
    v.type = attrs::attribute_value(a, "type").value_or(std::string());
    v.operator_name = attrs::attribute_value(a, "operator");
    v.error_style = attrs::attribute_value(a, "errorStyle");
    v.ime_mode = attrs::attribute_value(a, "imeMode");
    v.error_title = escaped_message(a, "errorTitle");
    v.error = escaped_message(a, "error");
    v.prompt_title = escaped_message(a, "promptTitle");
    v.prompt = escaped_message(a, "prompt");
    v.allow_blank = attrs::attribute_bool_or(a, "allowBlank", true);
    v.show_drop_down = attrs::attribute_bool_or(a, "showDropDown", false);
    v.show_input_message = attrs::attribute_bool_or(a, "showInputMessage", false);
    v.show_error_message = attrs::attribute_bool_or(a, "showErrorMessage", false);
    return p;
}

void append_validation_text(PendingDataValidation& pending, int target, std::string_view piece) {
    switch (target) {
        case 0: pending.formula1_text += piece; break;
        case 1: pending.formula2_text += piece; break;
        default: pending.validation.range += piece; break;
    }
}

void finish_validation_formula1(PendingDataValidation& pending) {
    finish_validation_formula(pending.formula1_text, pending.validation.formula1);
}

void finish_validation_formula2(PendingDataValidation& pending) {
    finish_validation_formula(pending.formula2_text, pending.validation.formula2);
}

models::DataValidation finish_data_validation(PendingDataValidation&& pending) {
    return std::move(pending.validation);
}

// ---- Sheet properties, views and panes.

models::SheetPropertiesInfo parse_sheet_properties(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::SheetPropertiesInfo p;
    p.code_name = attrs::attribute_value(a, "codeName");
    p.sync_ref = attrs::attribute_value(a, "syncRef");
    p.enable_format_conditions_calculation = attrs::attribute_bool(a, "enableFormatConditionsCalculation");
    p.filter_mode = attrs::attribute_bool(a, "filterMode");
    p.published = attrs::attribute_bool(a, "published");
    p.sync_horizontal = attrs::attribute_bool(a, "syncHorizontal");
    p.sync_vertical = attrs::attribute_bool(a, "syncVertical");
    p.transition_evaluation = attrs::attribute_bool(a, "transitionEvaluation");
    p.transition_entry = attrs::attribute_bool(a, "transitionEntry");
    return p;
}

void parse_outline_properties(const xml::Event& tag, models::SheetPropertiesInfo& properties) {
    const TagAttributes a(tag);
    properties.summary_below = attrs::attribute_bool_or(a, "summaryBelow", true);
    properties.summary_right = attrs::attribute_bool_or(a, "summaryRight", true);
    properties.apply_styles = attrs::attribute_bool(a, "applyStyles");
    properties.show_outline_symbols = attrs::attribute_bool(a, "showOutlineSymbols");
}

void parse_page_setup_properties(const xml::Event& tag, models::SheetPropertiesInfo& properties) {
    const TagAttributes a(tag);
    properties.auto_page_breaks = attrs::attribute_bool(a, "autoPageBreaks");
    properties.fit_to_page = attrs::attribute_bool(a, "fitToPage");
}

void parse_tab_color(const xml::Event& tag, models::SheetPropertiesInfo& properties) {
    const TagAttributes a(tag);
    properties.tab_color_text = attrs::read_color_text(a);
    models::TabColorInfo color;
    if (auto rgb = attrs::attribute_value(a, "rgb")) color.rgb = attrs::normalize_rgb(*rgb).substr(1);
    color.theme = attrs::attribute_u32(a, "theme");
    color.indexed = attrs::attribute_u32(a, "indexed");
    color.automatic = attrs::attribute_bool(a, "auto");
    color.tint = attrs::attribute_f64(a, "tint");
    properties.tab_color = std::move(color);
}

models::SheetViewInfo parse_sheet_view(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::SheetViewInfo v;
    v.zoom_scale = attrs::attribute_u32(a, "zoomScale").value_or(100);
    v.zoom_scale_normal = attrs::attribute_u32(a, "zoomScaleNormal").value_or(100);
    if (auto view = attrs::attribute_value(a, "view")) v.view = std::move(*view);
    v.window_protection = attrs::attribute_bool(a, "windowProtection");
    v.show_formulas = attrs::attribute_bool(a, "showFormulas");
    v.show_grid_lines = attrs::attribute_bool(a, "showGridLines");
    v.show_row_col_headers = attrs::attribute_bool(a, "showRowColHeaders");
    v.show_outline_symbols = attrs::attribute_bool(a, "showOutlineSymbols");
    v.show_zeros = attrs::attribute_bool(a, "showZeros");
    v.right_to_left = attrs::attribute_bool(a, "rightToLeft");
    v.tab_selected = attrs::attribute_bool(a, "tabSelected");
    v.show_ruler = attrs::attribute_bool(a, "showRuler");
    v.default_grid_color = attrs::attribute_bool(a, "defaultGridColor");
    v.show_white_space = attrs::attribute_bool(a, "showWhiteSpace");
    v.top_left_cell = attrs::attribute_value(a, "topLeftCell");
    v.color_id = attrs::attribute_u32(a, "colorId");
    v.zoom_scale_sheet_layout_view = attrs::attribute_u32(a, "zoomScaleSheetLayoutView");
    v.zoom_scale_page_layout_view = attrs::attribute_u32(a, "zoomScalePageLayoutView");
    v.zoom_to_fit = attrs::attribute_bool(a, "zoomToFit");
    v.workbook_view_id = attrs::attribute_u32(a, "workbookViewId").value_or(0);
    return v;
}

std::optional<models::PaneInfo> parse_pane(const xml::Event& tag) {
    const TagAttributes a(tag);
    models::PaneInfo pane;
    if (auto state = attrs::attribute_value(a, "state")) {
        const std::string lower = base::ascii::to_lower(*state);
        if (lower == "split") pane.split = true;
        else if (lower.starts_with("frozen")) pane.split = false;
        else return std::nullopt;
    } else {
        pane.split = true;  // the schema's default state
    }
    const auto text = [&a](std::string_view name) {
        auto value = attrs::attribute_value(a, name);
        if (value && value->empty()) value.reset();
        return value;
    };
    pane.top_left_cell = text("topLeftCell");
    pane.active_pane = text("activePane");
    pane.x_split = attrs::attribute_f64(a, "xSplit");
    pane.y_split = attrs::attribute_f64(a, "ySplit");
    return pane;
}

// ---- Hyperlinks.

std::optional<models::HyperlinkNode> parse_hyperlink(const xml::Event& tag) {
    const TagAttributes a(tag);
    auto reference = attrs::attribute_value(a, "ref");
    if (!reference || reference->empty()) return std::nullopt;
    models::HyperlinkNode node;
    node.reference = std::move(*reference);
    node.relationship_id = attrs::attribute_value(a, "r:id");
    node.location = attrs::attribute_value(a, "location");
    node.display = attrs::attribute_value(a, "display");
    node.tooltip = attrs::attribute_value(a, "tooltip");
    return node;
}

std::vector<models::Hyperlink> resolve_hyperlinks(std::vector<models::HyperlinkNode>&& nodes,
                                                  std::optional<std::span<const pelkxl_rels::Relationship>> relationships) {
    std::vector<models::Hyperlink> out;
    for (models::HyperlinkNode& node : nodes) {
        models::Hyperlink link;
        if (node.relationship_id) {
            if (!relationships) continue;
            const pelkxl_rels::Relationship* found = nullptr;
            for (const pelkxl_rels::Relationship& r : *relationships) {
                if (r.id == *node.relationship_id) {
                    found = &r;
                    break;
                }
            }
            if (!found || found->target.empty()) continue;
            link.target = std::string(found->target);
        } else {
            if (!node.location || node.location->empty()) continue;
            link.target = *node.location;
            link.internal = true;
        }
        link.reference = std::move(node.reference);
        if (node.display && !node.display->empty()) link.display = std::move(*node.display);
        if (node.tooltip && !node.tooltip->empty()) link.tooltip = std::move(node.tooltip);
        link.location = std::move(node.location);
        out.push_back(std::move(link));
    }
    nodes.clear();
    return out;
}

}  // namespace pelkxl_reader::xlsx::worksheet_features
