#pragma once
// Worksheet-level readers: shared formulas filled over their blocks, and the
// records of sheet-level elements (protection, sort state, validations,
// conditional formats, sheet properties and views, hyperlinks). The element
// readers never fail: unreadable attributes leave their defaults.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

// Relative rows and columns moved by the offsets, "$" ones kept; a text that
// does not translate comes back unchanged. A leading "=" is kept only when
// the text had one.
std::string translate_shared_formula(std::string_view formula, std::int32_t row_offset, std::int32_t column_offset);

// Every follower of a shared block (type "shared", an `si`, no text) gets its
// master's text moved by its offset from the master; the first cell with a
// text for an `si` is its master.
void complete_shared_formulas(std::vector<models::Cell>& cells);

// ---- Protection, file sharing and sort state.
models::SheetProtectionInfo parse_sheet_protection(const base::xml_pull::Event& tag);
models::FileSharingInfo parse_file_sharing(const base::xml_pull::Event& tag);
// The conditions stay empty; the caller appends them.
models::SortStateInfo parse_sort_state(const base::xml_pull::Event& tag);

// ---- Data validations.
struct PendingDataValidation {
    models::DataValidation validation;
    std::string formula1_text;  // accumulated character data
    std::string formula2_text;
};
PendingDataValidation parse_data_validation(const base::xml_pull::Event& tag);
// Target 0: the first formula, 1: the second, any other: the range text.
void append_validation_text(PendingDataValidation& pending, int target, std::string_view piece);
// The trimmed text, when not empty, becomes the formula.
void finish_validation_formula1(PendingDataValidation& pending);
void finish_validation_formula2(PendingDataValidation& pending);
models::DataValidation finish_data_validation(PendingDataValidation&& pending);

// ---- Conditional format rules.
struct PendingCfRule {
    models::ConditionalFormatRule rule;
    std::string formula_text;  // of the open `formula` child
};
// `range` is the enclosing block's `sqref` (empty when there is none); an
// `x14:` rule without one gets "A1".
PendingCfRule parse_cf_rule(const base::xml_pull::Event& tag, std::string range);
// The trimmed text, when not empty, fills the first free formula.
void finish_cf_formula(PendingCfRule& pending);
models::ConditionalFormatRule finish_cf_rule(PendingCfRule&& pending);
// Merges an `x14:` rule into the rule it extends: its icon set, or its data
// bar's colours and settings.
void merge_cf_rule_extension(models::ConditionalFormatRule& base, models::ConditionalFormatRule&& extension);
enum class CfColorMerge : std::uint8_t { FillOnly, Replace };
// The extension's text and record replace the base's: in fill-only mode only
// when the base has neither; in replace mode whenever the extension has one.
void merge_cf_color(std::optional<std::string>& base_text, std::optional<models::CfColorInfo>& base_color,
                    std::optional<std::string>&& extension_text,
                    std::optional<models::CfColorInfo>&& extension_color, CfColorMerge mode);

// Scales, bars and icons of the open rule. A second `dataBar` or `iconSet`
// leaves the first; children of a visual the rule lacks are ignored.
void parse_data_bar(PendingCfRule& pending, const base::xml_pull::Event& tag);
void parse_icon_set(PendingCfRule& pending, const base::xml_pull::Event& tag);
// To the colour scale, else the data bar, else the icon set.
void parse_cfvo(PendingCfRule& pending, const base::xml_pull::Event& tag);
// The text of an `xm:f` inside a threshold, trimmed, joined to the last
// threshold of the data bar, else of the icon set.
void append_cfvo_formula_text(PendingCfRule& pending, std::string_view piece);
void parse_cf_icon(PendingCfRule& pending, const base::xml_pull::Event& tag);
// A colour scale's `color`; without a colour scale, a data bar's.
void parse_cf_scale_color(PendingCfRule& pending, const base::xml_pull::Event& tag);
// `color`/`fillColor`, `negativeFillColor`, `axisColor`, `borderColor`,
// `negativeBorderColor` of a data bar.
void parse_data_bar_color(PendingCfRule& pending, std::string_view local_name, const base::xml_pull::Event& tag);

// ---- Sheet properties, views and panes.
models::SheetPropertiesInfo parse_sheet_properties(const base::xml_pull::Event& tag);
void parse_outline_properties(const base::xml_pull::Event& tag, models::SheetPropertiesInfo& properties);
void parse_page_setup_properties(const base::xml_pull::Event& tag, models::SheetPropertiesInfo& properties);
void parse_tab_color(const base::xml_pull::Event& tag, models::SheetPropertiesInfo& properties);
models::SheetViewInfo parse_sheet_view(const base::xml_pull::Event& tag);
// A pane without `state` is a split pane; an empty or unknown state is none.
std::optional<models::PaneInfo> parse_pane(const base::xml_pull::Event& tag);

// ---- Hyperlinks.
// None without a non-empty `ref`.
std::optional<models::HyperlinkNode> parse_hyperlink(const base::xml_pull::Event& tag);
// Links through `r:id` need a relationship with a non-empty target; the
// others need a non-empty `location`. Unresolved nodes are left out.
std::vector<models::Hyperlink> resolve_hyperlinks(std::vector<models::HyperlinkNode>&& nodes,
                                                  std::optional<std::span<const pelkxl_rels::Relationship>> relationships);

}  // namespace pelkxl_reader::xlsx::worksheet_features
