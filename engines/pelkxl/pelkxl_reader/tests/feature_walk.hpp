#pragma once
// Walks a worksheet part with the pull reader and calls the sheet-level
// element readers at their elements, as the worksheet parser does; used by
// the unit, corpus and peer tests.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace feature_walk {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
namespace wf = pelkxl_reader::xlsx::worksheet_features;
namespace ss = pelkxl_reader::xlsx::sheet_services;
namespace at = pelkxl_reader::xlsx::attributes;

struct Walked {
    m::WorksheetData sheet;
    std::vector<m::HyperlinkNode> hyperlink_nodes;
    std::vector<bool> validation_in_extension;  // per data validation: an `x14:` element
    std::optional<std::string> error;  // the pull reader's or the cursor's
};

inline Walked walk(std::string_view part,
                   std::optional<std::span<const pelkxl_rels::Relationship>> relationships = std::nullopt) {
    Walked out;
    m::WorksheetData& ws = out.sheet;
    xml::Reader reader(part);
    ss::CellCursor cursor;
    ss::BreakContext breaks = ss::BreakContext::None;
    std::vector<std::string> open;  // local names of open elements

    std::optional<wf::PendingDataValidation> validation;
    int validation_target = -1;

    std::uint32_t block = 0;
    std::string block_range;
    bool block_pivot = false;
    std::optional<wf::PendingCfRule> rule;
    std::optional<std::string> rule_extension_id;  // of the open plain rule, from its `x14:id`
    std::optional<std::string> extension_rule_key;  // `id` of the open x14 rule
    std::unordered_map<std::string, std::size_t> rule_by_id;
    enum class RuleText { None, Formula, Threshold, ExtensionId } rule_text = RuleText::None;
    std::string text;

    const auto in = [&open](std::string_view name) {
        for (const std::string& o : open)
            if (o == name) return true;
        return false;
    };

    for (;;) {
        auto e = reader.next();
        if (!e) {
            out.error = e.error().message;
            break;
        }
        if (e->kind == xml::EventKind::Eof) break;
        switch (e->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = e->local_name();
                const bool empty = e->kind == xml::EventKind::Empty;
                if (local == "sheetPr" && !in("sheetPr")) {
                    ws.sheet_properties = wf::parse_sheet_properties(*e);
                } else if (local == "tabColor" && ws.sheet_properties && in("sheetPr")) {
                    wf::parse_tab_color(*e, *ws.sheet_properties);
                } else if (local == "outlinePr" && ws.sheet_properties && in("sheetPr")) {
                    wf::parse_outline_properties(*e, *ws.sheet_properties);
                } else if (local == "pageSetUpPr" && ws.sheet_properties && in("sheetPr")) {
                    wf::parse_page_setup_properties(*e, *ws.sheet_properties);
                } else if (local == "sheetView" && in("sheetViews")) {
                    ws.sheet_views.push_back(wf::parse_sheet_view(*e));
                } else if (local == "pane") {
                    ws.pane = wf::parse_pane(*e);
                    if (in("sheetView") && !ws.sheet_views.empty()) ws.sheet_views.back().pane = ws.pane;
                } else if (local == "selection" && in("sheetView") && !ws.sheet_views.empty()) {
                    ws.sheet_views.back().selections.push_back(ss::read_selection(*e));
                } else if (local == "col" && in("cols")) {
                    if (auto c = ss::parse_column_width(*e)) ws.column_widths.push_back(*c);
                    ss::apply_column_visibility(*e, ws.hidden_columns, ws.column_outline_levels);
                } else if (local == "row" && in("sheetData")) {
                    auto row = ss::next_row_position(cursor, *e);
                    if (!row) {
                        out.error = row.error().to_string();
                        return out;
                    }
                    if (auto h = ss::parse_row_height(*e)) ws.row_heights[*row] = *h;
                    ss::apply_row_visibility(*e, *row, ws.hidden_rows, ws.row_outline_levels);
                    ss::apply_row_thick_edges(*e, *row, ws.row_thick_edges);
                } else if (local == "c" && in("sheetData")) {
                    auto cell = ss::next_cell_position(cursor, *e);
                    if (!cell) {
                        out.error = cell.error().to_string();
                        return out;
                    }
                } else if (local == "sheetProtection") {
                    ws.sheet_protection = wf::parse_sheet_protection(*e);
                } else if (local == "pageMargins") {
                    ws.page_margins = ss::parse_page_margins(*e);
                } else if (local == "rowBreaks" && !empty) {
                    breaks = ss::BreakContext::Rows;
                } else if (local == "colBreaks" && !empty) {
                    breaks = ss::BreakContext::Columns;
                } else if (local == "brk") {
                    ss::parse_page_break(ws.row_breaks, ws.column_breaks, breaks, *e);
                } else if (local == "dataValidation") {
                    validation = wf::parse_data_validation(*e);
                    out.validation_in_extension.push_back(!e->prefix().empty());
                    if (empty) {
                        ws.data_validations.push_back(wf::finish_data_validation(std::move(*validation)));
                        validation.reset();
                    }
                } else if (validation && (local == "formula1" || local == "formula2" || local == "sqref")) {
                    validation_target = local == "formula1" ? 0 : local == "formula2" ? 1 : 2;
                } else if (local == "conditionalFormatting") {
                    ++block;
                    block_range = at::attribute_value(*e, "sqref").value_or(std::string());
                    block_pivot = at::attribute_bool_or(*e, "pivot", false);
                } else if (local == "cfRule") {
                    rule = wf::parse_cf_rule(*e, block_range);
                    rule->rule.block = block;
                    rule->rule.pivot = block_pivot;
                    rule_extension_id.reset();
                    extension_rule_key = rule->rule.extension ? at::attribute_value(*e, "id") : std::nullopt;
                    rule_text = RuleText::None;
                    if (empty) {
                        ws.conditional_formats.push_back(wf::finish_cf_rule(std::move(*rule)));
                        rule.reset();
                    }
                } else if (rule) {
                    if (local == "colorScale") {
                        if (!rule->rule.color_scale) rule->rule.color_scale.emplace();
                    } else if (local == "dataBar") {
                        wf::parse_data_bar(*rule, *e);
                    } else if (local == "iconSet") {
                        wf::parse_icon_set(*rule, *e);
                    } else if (local == "cfvo") {
                        wf::parse_cfvo(*rule, *e);
                    } else if (local == "color") {
                        wf::parse_cf_scale_color(*rule, *e);
                    } else if (local == "cfIcon") {
                        wf::parse_cf_icon(*rule, *e);
                    } else if (local == "fillColor" || local == "negativeFillColor" || local == "axisColor" ||
                               local == "borderColor" || local == "negativeBorderColor") {
                        wf::parse_data_bar_color(*rule, local, *e);
                    } else if ((local == "formula" || local == "f") && !empty) {
                        rule_text = in("cfvo") ? RuleText::Threshold : RuleText::Formula;
                        text.clear();
                    } else if (local == "id" && e->name() == "x14:id" && !empty) {
                        rule_text = RuleText::ExtensionId;
                        text.clear();
                    }
                } else if (local == "hyperlink") {
                    if (auto node = wf::parse_hyperlink(*e)) out.hyperlink_nodes.push_back(std::move(*node));
                }
                if (!empty) open.emplace_back(local);
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
            case xml::EventKind::GeneralRef: {
                std::string_view piece = e->content;
                std::array<char, 4> scratch{};
                if (e->kind == xml::EventKind::GeneralRef) {
                    auto resolved = at::resolve_xml_entity(e->content, scratch);
                    if (!resolved) break;
                    piece = *resolved;
                }
                if (validation && validation_target >= 0) wf::append_validation_text(*validation, validation_target, piece);
                else if (rule && rule_text == RuleText::Threshold) wf::append_cfvo_formula_text(*rule, piece);
                else if (rule && rule_text != RuleText::None) text += piece;
                break;
            }
            case xml::EventKind::End: {
                const std::string_view local = e->local_name();
                if (!open.empty()) open.pop_back();
                if (local == "rowBreaks" || local == "colBreaks") {
                    breaks = ss::BreakContext::None;
                } else if (validation && (local == "formula1" || local == "formula2" || local == "sqref")) {
                    if (local == "formula1") wf::finish_validation_formula1(*validation);
                    else if (local == "formula2") wf::finish_validation_formula2(*validation);
                    validation_target = -1;
                } else if (validation && local == "dataValidation") {
                    ws.data_validations.push_back(wf::finish_data_validation(std::move(*validation)));
                    validation.reset();
                } else if (rule && (local == "formula" || local == "f") && rule_text != RuleText::None) {
                    if (rule_text == RuleText::Formula) {
                        rule->formula_text = std::move(text);
                        wf::finish_cf_formula(*rule);
                    }
                    rule_text = RuleText::None;
                    text.clear();
                } else if (rule && rule_text == RuleText::ExtensionId && local == "id") {
                    rule_extension_id = std::string(base::utf8::trim_white_space(text));
                    rule_text = RuleText::None;
                } else if (rule && local == "cfRule") {
                    m::ConditionalFormatRule done = wf::finish_cf_rule(std::move(*rule));
                    rule.reset();
                    const auto base = extension_rule_key ? rule_by_id.find(*extension_rule_key) : rule_by_id.end();
                    if (done.extension && base != rule_by_id.end()) {
                        wf::merge_cf_rule_extension(ws.conditional_formats[base->second], std::move(done));
                    } else {
                        if (rule_extension_id) rule_by_id[*rule_extension_id] = ws.conditional_formats.size();
                        ws.conditional_formats.push_back(std::move(done));
                    }
                } else if (local == "conditionalFormatting") {
                    block_range.clear();
                    block_pivot = false;
                }
                break;
            }
            default: break;
        }
    }
    ws.hyperlinks = wf::resolve_hyperlinks(std::move(out.hyperlink_nodes), relationships);
    return out;
}

}  // namespace feature_walk
