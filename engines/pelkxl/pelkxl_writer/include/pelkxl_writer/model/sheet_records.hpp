#pragma once
// The plain records a worksheet holds besides its cells: columns, merges,
// hyperlinks, comments, validations, tables, controls, sparklines and the
// view, format, protection and page-setup settings.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/wire.hpp"
#include "pelkxl_writer/cell_text.hpp"
#include "pelkxl_writer/model/image.hpp"

namespace pelkxl_writer::model::worksheet {

enum class SheetState : std::uint8_t { Visible, Hidden, VeryHidden };

struct Column {
    std::optional<double> width{};
    std::optional<std::uint32_t> style{};
    bool best_fit = false;
    bool hidden = false;
    bool collapsed = false;
    std::uint8_t outline_level = 0;
    bool operator==(const Column&) const = default;
};

// Corners as stored; not normalised.
struct Merge {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    bool operator==(const Merge&) const = default;
};

struct Hyperlink {
    std::string target{};
    std::optional<std::string> location{};
    std::optional<std::string> display{};
    std::optional<std::string> tooltip{};
    bool internal = false;  // the target is a location inside the workbook
    bool operator==(const Hyperlink&) const = default;
};

// Phonetic guide text of a string cell.
using PhoneticText = cell_text::Phonetic;

// ---- comments ----

struct CommentRunColor {
    std::optional<std::string> rgb{};
    std::optional<std::int32_t> indexed{};
    std::optional<std::int32_t> theme{};
    std::optional<bool> auto_color{};  // `auto`
    std::optional<double> tint{};
    bool operator==(const CommentRunColor&) const = default;
};
struct CommentRunFont {
    std::optional<bool> bold{}, italic{}, strike{}, outline{}, shadow{}, condense{}, extend{};
    std::optional<CommentRunColor> color{};
    std::optional<double> size{};
    std::optional<std::string> underline{};
    std::optional<std::string> vertical_align{};
    std::optional<std::string> font_name{};
    std::optional<std::int32_t> family{};
    std::optional<std::int32_t> charset{};
    std::optional<std::string> scheme{};
    bool operator==(const CommentRunFont&) const = default;
};
struct CommentRun {
    std::string text{};
    std::optional<CommentRunFont> font{};
    bool operator==(const CommentRun&) const = default;
};
struct CommentPicture {
    std::vector<std::uint8_t> bytes{};
    std::string extension{};
    bool operator==(const CommentPicture&) const = default;
};
// Box geometry and options of the note shape, kept for the VML drawing
// (sizes and margins in points; the anchor in x:Anchor order).
struct CommentShape {
    std::optional<double> width{}, height{}, margin_left{}, margin_top{};
    std::optional<std::array<std::int64_t, 8>> anchor{};
    std::optional<std::string> fill_color{}, path{}, coordsize{}, alt{}, title{}, image_title{}, image_alt_href{},
        stroke_color{}, stroke_weight{}, inset{};
    std::optional<bool> visible{};
    bool fit_shape_to_text = false;
    bool operator==(const CommentShape&) const = default;
};
struct LegacyComment {
    std::string text{};
    std::optional<std::vector<CommentRun>> runs{};
    std::optional<CommentPicture> fill_picture{};
    std::uint32_t author_id = 0;
    bool visible = false;
    std::optional<double> width{};   // points
    std::optional<double> height{};  // points
    std::optional<CommentShape> shape{};
    bool operator==(const LegacyComment&) const = default;
};
struct ThreadedCommentMention {
    std::string person_id{};
    std::string mention_id{};
    std::uint32_t start_index = 0;
    std::uint32_t length = 0;
    bool operator==(const ThreadedCommentMention&) const = default;
};
struct ThreadedComment {
    std::string id{};
    std::string cell_ref{};
    std::string person_id{};
    std::string date_time{};
    std::string text{};
    std::vector<ThreadedCommentMention> mentions{};
    std::optional<std::string> parent_id{};  // absent for a thread root
    bool done = false;
    bool operator==(const ThreadedComment&) const = default;
};

// ---- data validations ----

enum class DataValidationType : std::uint8_t { None, Whole, Decimal, List, Date, Time, TextLength, Custom };
enum class DataValidationOperator : std::uint8_t {
    Between,
    NotBetween,
    Equal,
    NotEqual,
    GreaterThan,
    LessThan,
    GreaterThanOrEqual,
    LessThanOrEqual,
};
enum class DataValidationErrorStyle : std::uint8_t { Stop, Warning, Information };

struct DataValidation {
    std::string sqref{};
    DataValidationType validation_type = DataValidationType::None;
    DataValidationOperator op = DataValidationOperator::Between;  // `operator`
    std::optional<std::string> formula1{};
    std::optional<std::string> formula2{};
    bool allow_blank = false;
    bool show_drop_down = false;
    bool show_input_message = false;
    bool show_error_message = false;
    DataValidationErrorStyle error_style = DataValidationErrorStyle::Stop;
    std::optional<std::string> ime_mode{};
    std::optional<std::string> error_title{};
    std::optional<std::string> error{};
    std::optional<std::string> prompt_title{};
    std::optional<std::string> prompt{};
    bool operator==(const DataValidation&) const = default;
};

// ---- tables ----

struct TableColumnFormula {
    std::optional<std::string> text{};
    std::optional<bool> array{};
    std::optional<std::string> attr_text{};
    bool operator==(const TableColumnFormula&) const = default;
};
struct TableColumn {
    std::optional<std::uint32_t> id{};
    std::string name{};
    std::optional<std::string> unique_name{};
    std::optional<std::string> totals_row_function{};
    std::optional<std::string> totals_row_label{};
    std::optional<std::uint32_t> query_table_field_id{};
    std::optional<std::uint32_t> header_row_dxf_id{}, data_dxf_id{}, totals_row_dxf_id{};
    std::optional<std::string> header_row_cell_style{}, data_cell_style{}, totals_row_cell_style{};
    std::optional<TableColumnFormula> calculated_column_formula{};
    std::optional<TableColumnFormula> totals_row_formula{};
    bool operator==(const TableColumn&) const = default;
};
struct Table {
    std::string name{};
    std::optional<std::string> display_name{};
    std::string ref{};
    std::vector<TableColumn> columns{};
    bool header_row = true;
    bool totals_row = false;
    bool auto_filter = false;
    std::optional<std::string> auto_filter_ref{};
    std::optional<std::string> table_type{};
    std::optional<std::uint32_t> connection_id{};
    std::optional<bool> insert_row{}, insert_row_shift{}, published{};
    std::optional<std::uint32_t> header_row_dxf_id{}, data_dxf_id{}, totals_row_dxf_id{}, header_row_border_dxf_id{},
        table_border_dxf_id{}, totals_row_border_dxf_id{};
    std::optional<std::string> header_row_cell_style{}, data_cell_style{}, totals_row_cell_style{};
    std::optional<std::string> style_name{};
    bool show_first_column = false;
    bool show_last_column = false;
    bool show_row_stripes = false;
    bool show_column_stripes = false;
    std::optional<std::string> alt_text{}, alt_text_summary{};
    bool operator==(const Table&) const = default;
};

// ---- form controls ----

enum class FormControlKind : std::uint8_t { Button, CheckBox, Radio, List, Drop, Spin, GBox, Scroll };

struct FormControl {
    FormControlKind kind = FormControlKind::Button;
    std::string name{};
    std::string text{};  // the caption drawn on the control
    std::optional<std::string> alt_text{};
    std::optional<std::string> linked_cell{};
    std::optional<std::string> list_fill_range{};
    image::TwoCellAnchor anchor{};
    std::optional<std::uint32_t> selected_index{};
    bool checked = false;
    bool horizontal = false;
    std::uint32_t value = 0, min = 0, max = 0, increment = 0, page = 0;
    std::uint16_t drop_lines = 0;
    bool operator==(const FormControl&) const = default;
};

// ---- sparklines ----

enum class SparklineType : std::uint8_t { Line, Column, Stacked };
enum class SparklineEmptyCells : std::uint8_t { Gap, Zero, Span };
enum class SparklineAxisType : std::uint8_t { Individual, Group, Custom };

struct Sparkline {
    std::string formula{};
    std::string sqref{};
    bool operator==(const Sparkline&) const = default;
};
struct SparklineGroup {
    SparklineType type = SparklineType::Line;
    SparklineEmptyCells display_empty_cells_as = SparklineEmptyCells::Gap;
    SparklineAxisType min_axis_type = SparklineAxisType::Individual;
    SparklineAxisType max_axis_type = SparklineAxisType::Individual;
    bool markers = false, negative = false, first = false, last = false, high = false, low = false,
         display_x_axis = false, right_to_left = false;
    std::optional<double> manual_min{}, manual_max{};
    std::optional<std::string> color_series{}, color_negative{}, color_axis{}, color_markers{}, color_first{}, color_last{},
        color_high{}, color_low{};
    std::vector<Sparkline> sparklines{};
    bool operator==(const SparklineGroup&) const = default;
};

// ---- view, format, protection and page setup ----

struct OutlineProperties {
    std::optional<bool> apply_styles{}, summary_below{}, summary_right{}, show_outline_symbols{};
    bool operator==(const OutlineProperties&) const = default;
};
struct PageSetupProperties {
    std::optional<bool> auto_page_breaks{}, fit_to_page{};
    bool operator==(const PageSetupProperties&) const = default;
};
struct SheetProperties {
    std::optional<std::string> code_name{};
    std::optional<bool> enable_format_conditions_calculation{}, filter_mode{}, published{}, sync_horizontal{};
    std::optional<std::string> sync_ref{};
    std::optional<bool> sync_vertical{}, transition_evaluation{}, transition_entry{};
    std::optional<std::string> tab_color{};
    std::optional<OutlineProperties> outline_properties{};
    std::optional<PageSetupProperties> page_setup_properties{};
    bool operator==(const SheetProperties&) const = default;
};

struct PaneSettings {
    double x_split = 0;
    double y_split = 0;
    std::string top_left_cell{};
    std::string active_pane{};
    std::string state{};
    bool operator==(const PaneSettings&) const = default;
};
struct SelectionSettings {
    std::optional<std::string> pane{}, active_cell{}, sqref{};
    std::optional<std::uint32_t> active_cell_id{};
    bool operator==(const SelectionSettings&) const = default;
};
struct SheetViewSettings {
    std::uint32_t workbook_view_id = 0;
    std::optional<bool> window_protection{}, show_formulas{}, show_grid_lines{}, show_row_col_headers{},
        show_outline_symbols{}, show_zeros{}, right_to_left{}, tab_selected{}, show_ruler{}, default_grid_color{},
        show_white_space{};
    std::optional<std::string> view{};
    std::uint32_t zoom_scale = 100;
    std::uint32_t zoom_scale_normal = 100;
    std::optional<std::uint32_t> color_id{}, zoom_scale_sheet_layout_view{}, zoom_scale_page_layout_view{};
    std::optional<bool> zoom_to_fit{};
    std::optional<std::string> top_left_cell{};
    std::optional<PaneSettings> pane{};
    std::vector<SelectionSettings> selections{};
    bool operator==(const SheetViewSettings&) const = default;
};

struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const CellPosition&) const = default;
};
struct FreezePane {
    std::uint32_t row = 0;     // first unfrozen row, 1-based
    std::uint32_t column = 0;  // first unfrozen column, 1-based
    std::optional<CellPosition> top_left_cell{};
    bool operator==(const FreezePane&) const = default;
};
struct SplitPane {
    double x_split = 0;
    double y_split = 0;
    std::optional<CellPosition> top_left_cell{};
    bool operator==(const SplitPane&) const = default;
};

struct SheetFormatProperties {
    std::uint32_t base_column_width = 8;
    std::optional<double> default_column_width{};
    double default_row_height = 15;
    std::optional<bool> custom_height{}, zero_height{}, thick_top{}, thick_bottom{};
    std::uint32_t outline_level_row = 0;
    std::uint32_t outline_level_column = 0;
    bool operator==(const SheetFormatProperties&) const = default;
};

struct SheetProtection {
    std::optional<std::string> algorithm_name{}, hash_value{}, salt_value{}, password{};
    std::optional<std::uint32_t> spin_count{};
    bool sheet = false, objects = false, scenarios = false;
    bool format_cells = true, format_columns = true, format_rows = true, insert_columns = true,
         insert_rows = true, insert_hyperlinks = true, delete_columns = true, delete_rows = true;
    bool select_locked_cells = false;
    bool sort = true, auto_filter = true, pivot_tables = true;
    bool select_unlocked_cells = false;
    bool operator==(const SheetProtection&) const = default;
};

struct PrintOptions {
    std::optional<bool> horizontal_centered{}, vertical_centered{}, headings{}, grid_lines{}, grid_lines_set{};
    bool operator==(const PrintOptions&) const = default;
};

struct PageMargins {
    double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
    bool operator==(const PageMargins&) const = default;
};

struct SheetPageSetup {
    std::optional<std::uint32_t> paper_size{}, scale{}, first_page_number{}, fit_to_width{}, fit_to_height{},
        horizontal_dpi{}, vertical_dpi{}, copies{};
    std::optional<std::string> orientation{}, cell_comments{}, paper_height{}, paper_width{}, page_order{}, errors{};
    std::optional<bool> use_printer_defaults{}, black_and_white{}, draft{}, use_first_page_number{};
    bool operator==(const SheetPageSetup&) const = default;
};

struct HeaderFooterSection {
    std::optional<std::string> left{}, center{}, right{};
    bool operator==(const HeaderFooterSection&) const = default;
};
struct HeaderFooter {
    std::optional<HeaderFooterSection> odd_header{}, odd_footer{}, even_header{}, even_footer{}, first_header{},
        first_footer{};
    bool different_odd_even = false;
    bool different_first = false;
    bool scale_with_document = true;
    bool align_with_margins = true;
    bool operator==(const HeaderFooter&) const = default;
};

struct PageBreak {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> min{}, max{};
    bool manual = false;
    bool pivot_table = false;
    bool operator==(const PageBreak&) const = default;
};
struct PageBreaks {
    std::vector<PageBreak> breaks{};
    std::uint32_t count = 0;
    std::uint32_t manual_break_count = 0;
    bool operator==(const PageBreaks&) const = default;
};

struct PrintTitles {
    std::optional<std::string> rows{};
    std::optional<std::string> columns{};
    bool operator==(const PrintTitles&) const = default;
};

// A header or footer picture: position = 6 * page kind + 3 * band + section.
struct HeaderFooterImage {
    base::SharedBytes data{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t position = 0;
    bool operator==(const HeaderFooterImage&) const = default;
};

// Renderer-only records staged on cells by conditional formats.
struct StagedDataBar {
    std::string color{};
    double fraction = 0;  // bar length as a share of the cell width
    bool show_value = true;
    bool operator==(const StagedDataBar&) const = default;
};
struct StagedIcon {
    std::string icon_set{};
    std::string second{};
    std::int64_t value = 0;
    std::uint8_t index = 0;
    bool operator==(const StagedIcon&) const = default;
};

}  // namespace pelkxl_writer::model::worksheet

namespace base::wire {
template <>
struct Names<pelkxl_writer::model::worksheet::SheetState> {
    static constexpr std::array<std::string_view, 3> list{"visible", "hidden", "veryHidden"};
};
template <>
struct Names<pelkxl_writer::model::worksheet::DataValidationType> {
    static constexpr std::array<std::string_view, 8> list{"", "whole", "decimal", "list",
                                                          "date", "time", "textLength", "custom"};
};
template <>
struct Names<pelkxl_writer::model::worksheet::DataValidationOperator> {
    static constexpr std::array<std::string_view, 8> list{"between",     "notBetween", "equal",
                                                          "notEqual",    "greaterThan", "lessThan",
                                                          "greaterThanOrEqual", "lessThanOrEqual"};
};
template <>
struct Names<pelkxl_writer::model::worksheet::FormControlKind> {
    static constexpr std::array<std::string_view, 8> list{"Button", "CheckBox", "Radio", "List",
                                                          "Drop",   "Spin",     "GBox",  "Scroll"};
};
}  // namespace base::wire
