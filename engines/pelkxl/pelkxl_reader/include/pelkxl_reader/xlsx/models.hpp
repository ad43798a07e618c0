#pragma once
// Reader records shared by the workbook readers: errors, sheets, cells, tables
// and rich-text runs of one worksheet model.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip_error.hpp"
#include "pelkxl_reader/io_error.hpp"

namespace pelkxl_reader::xlsx::models {

// The error of every fallible reader operation. `Io` and `Zip` keep the text of
// the underlying error.
struct ReaderError {
    enum class Kind : std::uint8_t { Io, Zip, Xml, MissingPart, SheetNotFound, Invalid };
    Kind kind = Kind::Xml;
    std::string message;

    static ReaderError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static ReaderError zip(std::string text) { return {Kind::Zip, std::move(text)}; }
    static ReaderError xml(std::string text) { return {Kind::Xml, std::move(text)}; }
    static ReaderError missing_part(std::string part) { return {Kind::MissingPart, std::move(part)}; }
    static ReaderError sheet_not_found(std::string name) { return {Kind::SheetNotFound, std::move(name)}; }
    static ReaderError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
    // The underlying error's own text.
    static ReaderError from(const IoError& e) { return io(e.message); }
    static ReaderError from(const base::zip::Error& e) { return zip(e.message); }

    std::string to_string() const;
    bool operator==(const ReaderError&) const = default;
};

enum class SheetState : std::uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

struct SheetInfo {
    std::string name;
    std::string part;
    std::optional<std::string> sheet_id;
    SheetState state = SheetState::Visible;
};

// Decoded cell values.
struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
};
struct TextValue {
    std::string text;
    bool operator==(const TextValue&) const = default;
};
struct SharedTextValue {
    std::shared_ptr<const std::string> text;
};
struct NumberValue {
    double value = 0;
};
struct LogicalValue {
    bool value = false;
};
struct ErrorValue {
    std::string text;
};
using CellValue = std::variant<EmptyValue, TextValue, SharedTextValue, NumberValue, LogicalValue, ErrorValue>;

// Codes of the cell's `t` attribute.
enum class ValueType : std::uint8_t { Number = 0, Date = 1, Shared = 2, InlineStr = 3, Str = 4, Bool = 5, Error = 6 };

// The array or data-table detail of a formula. `Covered` is the one fixed
// record given for a cell inside another cell's array range; it is never
// stored.
struct ArrayFormulaInfo {
    enum class Kind : std::uint8_t { Array, DataTable, Covered };
    Kind kind = Kind::Array;
    std::string range;    // `ref`; empty when absent
    std::string formula;  // Array: the formula text
    std::optional<std::string> input1;  // DataTable: `r1`
    std::optional<std::string> input2;  // DataTable: `r2`
    bool calculate = false;  // `ca`
    bool two_dimensional = false;  // `dt2D`
    bool row_input = false;        // `dtr`
    bool input1_deleted = false;   // `del1`
    bool input2_deleted = false;   // `del2`
    bool operator==(const ArrayFormulaInfo&) const = default;
};

// The rarely present parts of a cell, kept out of line.
struct CellDetails {
    std::optional<std::string> formula_type;  // `t` of `f` as written
    std::optional<std::string> shared_index;  // `si` of `f` as written
    std::optional<ArrayFormulaInfo> array_formula;
    std::optional<std::string> exact_number_text;  // integer digits beyond a double's precision
    std::optional<std::string> typed_formula;      // private typed-formula annotations of `f`
    std::optional<std::string> stored_formula;
    bool operator==(const CellDetails&) const = default;
};

// Owns an optional CellDetails; copies are deep.
class CellDetailsBox {
public:
    CellDetailsBox() = default;
    CellDetailsBox(const CellDetailsBox& other)
        : ptr_(other.ptr_ ? std::make_unique<CellDetails>(*other.ptr_) : nullptr) {}
    CellDetailsBox(CellDetailsBox&&) noexcept = default;
    CellDetailsBox& operator=(const CellDetailsBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<CellDetails>(*other.ptr_) : nullptr;
        return *this;
    }
    CellDetailsBox& operator=(CellDetailsBox&&) noexcept = default;

    const CellDetails* get() const { return ptr_.get(); }
    // Creates the record on first use.
    CellDetails& edit() {
        if (!ptr_) ptr_ = std::make_unique<CellDetails>();
        return *ptr_;
    }

private:
    std::unique_ptr<CellDetails> ptr_;
};

struct RichTextRun;
using SharedRuns = std::shared_ptr<const std::vector<RichTextRun>>;

struct Cell {
    std::string reference;  // A1 text built from row and column
    CellValue value;
    std::optional<std::string> formula;
    SharedRuns rich_runs;  // runs of a rich text value
    CellDetailsBox details;
    std::uint32_t row = 0;     // 1-based
    std::uint32_t column = 0;  // 1-based
    std::optional<std::uint32_t> style_index;
    std::optional<std::uint32_t> value_metadata;  // `vm`
    std::optional<std::uint32_t> cell_metadata;   // `cm`
    ValueType value_type = ValueType::Number;
    bool checkbox = false;

    // The value is ISO 8601 date text (`t="d"`).
    bool date_typed() const { return value_type == ValueType::Date; }

    const std::optional<std::string>& formula_type() const;
    const std::optional<std::string>& shared_index() const;
    const std::optional<ArrayFormulaInfo>& array_formula() const;
    const std::optional<std::string>& exact_number_text() const;
    const std::optional<std::string>& typed_formula() const;
    const std::optional<std::string>& stored_formula() const;
};

// Leading and trailing XML white space cut, an optional sign and at least 16
// ASCII digits: the trimmed text, sign included; otherwise none.
std::optional<std::string> exact_integer_text(std::string_view text);

// Phonetic (ruby) runs of a string: text over base characters sb..eb.
struct PhoneticRunInfo {
    std::string text;
    std::uint32_t base_start = 0;  // `sb`
    std::uint32_t base_end = 0;    // `eb`
    bool operator==(const PhoneticRunInfo&) const = default;
};

struct PhoneticProperties {
    std::optional<std::uint32_t> font_id;
    std::optional<std::string> phonetic_type;
    std::optional<std::string> alignment;

    bool operator==(const PhoneticProperties&) const = default;
};

struct CellPhoneticsInfo {
    std::vector<PhoneticRunInfo> runs;
    std::optional<PhoneticProperties> properties;
    bool operator==(const CellPhoneticsInfo&) const = default;
};

// The book's shared strings: per item its text, its runs (null when plain)
// and its phonetic record.
struct SharedStrings {
    std::vector<std::shared_ptr<const std::string>> texts;
    std::vector<SharedRuns> runs;
    std::vector<std::optional<CellPhoneticsInfo>> phonetics;
};

// One custom document property.
struct CustomPropertyInfo {
    std::string name;
    std::string value_type;  // "link", "int", "float", "datetime", "bool", "string"
    std::string value;
    std::optional<std::string> fmtid;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> value_element;  // local name of the first child element
    std::string xml_fragment;                  // the property inside its enclosing element
    bool operator==(const CustomPropertyInfo&) const = default;
};

// One author of threaded comments.
struct Person {
    std::string id;
    std::string display_name;
    std::optional<std::string> user_id;
    std::optional<std::string> provider_id;
    bool operator==(const Person&) const = default;
};

struct ParsedThreadedCommentMention {
    std::string mention_person_id;
    std::string mention_id;
    std::uint32_t start_index = 0;
    std::uint32_t length = 0;
    bool operator==(const ParsedThreadedCommentMention&) const = default;
};

struct ParsedThreadedComment {
    std::string id;
    std::string cell_reference;
    std::string person_id;
    std::optional<std::string> date;
    std::optional<std::string> parent_id;
    bool done = false;
    std::string text;
    std::vector<ParsedThreadedCommentMention> mentions;
    bool operator==(const ParsedThreadedComment&) const = default;
};

// A formula of a table column: its text with surrounding white space cut
// (none when the element held no text), `array` and the stored text.
struct TableFormulaInfo {
    std::optional<std::string> formula;
    std::optional<bool> array;
    std::optional<std::string> stored_text;  // `attr_text`
    bool operator==(const TableFormulaInfo&) const = default;
};

struct TableColumnInfo {
    std::uint32_t id = 0;
    std::optional<std::string> name;
    std::optional<std::string> unique_name;
    std::optional<std::string> totals_row_function;
    std::optional<std::string> totals_row_label;
    std::optional<std::uint32_t> query_table_field_id;
    std::optional<std::uint32_t> header_row_dxf_id;
    std::optional<std::uint32_t> data_dxf_id;
    std::optional<std::uint32_t> totals_row_dxf_id;
    std::optional<std::string> header_row_cell_style;
    std::optional<std::string> data_cell_style;
    std::optional<std::string> totals_row_cell_style;
    std::optional<TableFormulaInfo> calculated_column_formula;
    std::optional<TableFormulaInfo> totals_row_formula;
    bool operator==(const TableColumnInfo&) const = default;
};

// One table part. The two relationship members are set by the workbook
// reader from the relationship that led to the part.
struct Table {
    std::string name;   // `name`, else `displayName`, else empty
    std::string range;  // `ref`
    std::optional<std::string> display_name;
    std::vector<std::string> column_names;  // columns that have a name, in order
    std::vector<TableColumnInfo> columns;
    std::optional<std::string> relationship_id;
    std::optional<std::string> part_name;
    std::optional<std::string> comment;
    std::optional<std::string> alt_text;
    std::optional<std::string> alt_text_summary;
    std::optional<std::string> table_type;
    std::optional<std::string> header_row_cell_style;
    std::optional<std::string> data_cell_style;
    std::optional<std::string> totals_row_cell_style;
    std::optional<std::string> style_name;
    std::optional<std::string> filter_range;
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> header_row_count;
    std::optional<std::uint32_t> totals_row_count;
    std::optional<std::uint32_t> connection_id;
    std::optional<std::uint32_t> header_row_dxf_id;
    std::optional<std::uint32_t> data_dxf_id;
    std::optional<std::uint32_t> totals_row_dxf_id;
    std::optional<std::uint32_t> header_row_border_dxf_id;
    std::optional<std::uint32_t> table_border_dxf_id;
    std::optional<std::uint32_t> totals_row_border_dxf_id;
    bool has_header_row = true;
    bool has_totals_row = false;
    bool show_first_column = false;
    bool show_last_column = false;
    bool show_row_stripes = false;
    bool show_column_stripes = false;
    bool has_filter = false;
    std::optional<bool> totals_row_shown;
    std::optional<bool> insert_row;
    std::optional<bool> insert_row_shift;
    std::optional<bool> published;
    bool operator==(const Table&) const = default;
};


// The left, centre and right sections of one header or footer text.
struct HeaderFooterItemInfo {
    std::optional<std::string> left;
    std::optional<std::string> center;
    std::optional<std::string> right;

    // Sections missing or empty are absent.
    static HeaderFooterItemInfo from_text(std::string_view text);
    bool operator==(const HeaderFooterItemInfo&) const = default;
};

// `headerFooter`: the six texts as sections (odd header, odd footer, even
// header, even footer, first header, first footer) and its four flags.
struct HeaderFooterInfo {
    std::array<HeaderFooterItemInfo, 6> items;
    bool different_odd_even = false;
    bool different_first = false;
    bool scale_with_doc = true;
    bool align_with_margins = true;
    bool operator==(const HeaderFooterInfo&) const = default;
};

struct PrintOptionsInfo {
    std::optional<bool> horizontal_centered;
    std::optional<bool> vertical_centered;
    std::optional<bool> headings;
    std::optional<bool> grid_lines;
    std::optional<bool> grid_lines_set;
    bool operator==(const PrintOptionsInfo&) const = default;
};

struct SheetFormatInfo {
    std::uint32_t base_col_width = 8;
    std::optional<double> default_col_width;
    double default_row_height = 15.0;
    std::optional<bool> custom_height;
    std::optional<bool> zero_height;
    std::optional<bool> thick_top;
    std::optional<bool> thick_bottom;
    std::uint32_t outline_level_row = 0;
    std::uint32_t outline_level_col = 0;
    bool operator==(const SheetFormatInfo&) const = default;
};

struct SelectionInfo {
    std::optional<std::string> active_cell;
    std::optional<std::string> sqref;
    std::optional<std::string> pane;
    std::optional<std::uint32_t> active_cell_id;
    bool operator==(const SelectionInfo&) const = default;
};

struct RunFontInfo {
    std::optional<std::string> font_name;
    std::optional<double> size;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::string> underline;
    std::optional<bool> strikethrough;
    std::optional<std::string> color;  // rgb text, "theme:{}" or "indexed:{}"
    std::optional<std::int32_t> color_theme;    // comment runs: each colour part apart
    std::optional<std::int32_t> color_indexed;
    std::optional<double> color_tint;
    std::optional<bool> color_auto;
    std::optional<std::string> vert_align;
    std::optional<std::string> scheme;
    std::optional<std::int32_t> family;
    std::optional<std::int32_t> charset;
    std::optional<bool> outline;
    std::optional<bool> shadow;
    std::optional<bool> condense;
    std::optional<bool> extend;
    bool operator==(const RunFontInfo&) const = default;
};

struct RichTextRun {
    std::optional<RunFontInfo> font;
    std::string text;
};

// A cell position (row, column), 1-based, as a hash key.
struct CellKey {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{k.row} << 32) | k.column);
    }
};

// ---- Comments.

enum class ShapeVisibility : std::uint8_t { Unspecified, Visible, Hidden };

// The box of a legacy note as its VML shape describes it; lengths in points.
struct CommentShapeInfo {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> margin_left;
    std::optional<double> margin_top;
    ShapeVisibility visibility = ShapeVisibility::Unspecified;
    bool note = false;          // `ObjectType` "Note"
    std::optional<bool> shown;  // `x:Visible`
    std::optional<std::string> anchor;  // `x:Anchor` as written
    std::optional<std::string> alt;
    std::optional<std::string> path;
    std::optional<std::string> title;
    std::optional<std::string> style;
    std::optional<std::string> coordsize;
    std::optional<std::string> fill_color;
    std::optional<std::string> stroke_color;
    std::optional<std::string> stroke_weight;
    std::optional<std::string> inset_mode;  // `o:insetmode`
    std::optional<double> inset_left;
    std::optional<double> inset_top;
    std::optional<double> inset_right;
    std::optional<double> inset_bottom;
    std::optional<std::string> textbox_style;
    std::optional<bool> fit_shape_to_text;
    std::optional<std::string> picture_relationship_id;         // `r:id`
    std::optional<std::string> picture_office_relationship_id;  // `o:relid`
    std::optional<std::string> picture_title;                   // `o:title`
    std::optional<std::string> picture_alt_href;                // `o:althref`
    bool operator==(const CommentShapeInfo&) const = default;
};

// A run of comment text; no properties when the run had no `rPr`.
struct ParsedCommentRichTextRun {
    std::string text;
    std::optional<RunFontInfo> properties;
    bool operator==(const ParsedCommentRichTextRun&) const = default;
};

// One legacy comment (note) of a worksheet.
struct Comment {
    std::string cell_reference;  // `ref` as written
    std::string text;
    std::string author;
    std::optional<std::vector<ParsedCommentRichTextRun>> rich_runs;
    std::optional<CommentShapeInfo> shape;  // set from the sheet's VML drawing
    bool operator==(const Comment&) const = default;
};

// A picture of a page header or footer. `slot` is kind × 3 + section (kinds:
// odd header, odd footer, even header, even footer, first header, first
// footer; sections: left, centre, right).
struct HeaderFooterPictureInfo {
    base::SharedBytes image;
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    std::uint8_t slot = 0;
    bool operator==(const HeaderFooterPictureInfo&) const = default;
};

// ---- Automatic filter.
struct DateGroupItemInfo {
    std::string date_time_grouping = "year";
    std::uint32_t year = 0;
    std::optional<std::uint32_t> month;
    std::optional<std::uint32_t> day;
    std::optional<std::uint32_t> hour;
    std::optional<std::uint32_t> minute;
    std::optional<std::uint32_t> second;
    bool operator==(const DateGroupItemInfo&) const = default;
};
struct CustomFilterInfo {
    std::string operator_name = "equal";  // `operator`
    std::string value;                    // `val`
    bool operator==(const CustomFilterInfo&) const = default;
};
struct ValuesFilterInfo {  // `filters`
    std::optional<bool> blank;
    std::optional<std::string> calendar_type;
    std::vector<std::string> values;
    bool operator==(const ValuesFilterInfo&) const = default;
};
struct TopTenFilterInfo {  // `top10`
    bool top = true;
    bool percent = false;
    double value = 10.0;
    std::optional<double> filter_value;
    bool operator==(const TopTenFilterInfo&) const = default;
};
struct CustomFiltersInfo {  // `customFilters`
    bool match_all = false;  // `and`
    std::vector<CustomFilterInfo> filters;
    bool operator==(const CustomFiltersInfo&) const = default;
};
struct DynamicFilterInfo {  // `dynamicFilter`
    std::string type = "null";
    std::optional<double> value;
    std::optional<double> max_value;
    std::optional<std::string> value_iso;
    std::optional<std::string> max_value_iso;
    bool operator==(const DynamicFilterInfo&) const = default;
};
struct ColorFilterInfo {  // `colorFilter`
    std::uint32_t dxf_id = 0;
    bool cell_color = true;
    bool operator==(const ColorFilterInfo&) const = default;
};
struct IconFilterInfo {  // `iconFilter`
    std::string icon_set = "3Arrows";
    std::uint32_t icon_id = 0;
    bool operator==(const IconFilterInfo&) const = default;
};
using ColumnFilter =
    std::variant<ValuesFilterInfo, TopTenFilterInfo, CustomFiltersInfo, DynamicFilterInfo, ColorFilterInfo, IconFilterInfo>;
struct FilterColumnInfo {
    std::uint32_t column_id = 0;  // `colId`
    bool hidden_button = false;
    bool show_button = true;
    std::optional<ColumnFilter> filter;
    std::vector<DateGroupItemInfo> date_group_items;
    std::optional<std::string> extension_text;  // raw `extLst`
    bool operator==(const FilterColumnInfo&) const = default;
};
struct SortConditionInfo {
    bool descending = false;
    std::optional<std::string> sort_by;
    std::string range;  // `ref`
    std::optional<std::string> custom_list;
    std::optional<std::uint32_t> dxf_id;
    std::optional<std::string> icon_set;
    std::optional<std::uint32_t> icon_id;
    bool operator==(const SortConditionInfo&) const = default;
};
struct SortStateInfo {
    bool column_sort = false;
    bool case_sensitive = false;
    std::optional<std::string> sort_method;
    std::optional<std::string> range;  // `ref`
    std::vector<SortConditionInfo> conditions;
    std::optional<std::string> extension_text;  // raw `extLst`
    bool operator==(const SortStateInfo&) const = default;
};
struct AutoFilterInfo {
    std::optional<std::string> range;  // `ref`
    std::vector<FilterColumnInfo> columns;
    std::optional<SortStateInfo> sort_state;
    std::optional<std::string> extension_text;  // raw `extLst`
    bool operator==(const AutoFilterInfo&) const = default;
};

// ---- Sparklines.
struct SparklineInfo {
    std::string formula;  // `f`
    std::string range;    // `sqref`
    bool operator==(const SparklineInfo&) const = default;
};
struct SparklineGroupInfo {
    std::string type = "line";
    std::string display_empty_cells_as = "gap";
    bool markers = false;
    bool negative = false;
    bool first = false;
    bool last = false;
    bool high = false;
    bool low = false;
    bool display_x_axis = false;
    bool right_to_left = false;
    std::string min_axis_type = "individual";
    std::string max_axis_type = "individual";
    std::optional<double> manual_min;
    std::optional<double> manual_max;
    std::optional<std::string> color_series;
    std::optional<std::string> color_negative;
    std::optional<std::string> color_axis;
    std::optional<std::string> color_markers;
    std::optional<std::string> color_first;
    std::optional<std::string> color_last;
    std::optional<std::string> color_high;
    std::optional<std::string> color_low;
    std::vector<SparklineInfo> sparklines;
    bool operator==(const SparklineGroupInfo&) const = default;
};

// ---- Protection and file sharing; texts as written.
struct SheetProtectionInfo {
    std::optional<std::string> password;
    std::optional<std::string> algorithm_name;
    std::optional<std::string> hash_value;
    std::optional<std::string> salt_value;
    std::optional<std::uint32_t> spin_count;
    bool content = false;
    bool sheet = false;
    bool objects = false;
    bool scenarios = false;
    bool format_cells = true;
    bool format_columns = true;
    bool format_rows = true;
    bool insert_columns = true;
    bool insert_rows = true;
    bool insert_hyperlinks = true;
    bool delete_columns = true;
    bool delete_rows = true;
    bool select_locked_cells = false;
    bool sort = true;
    bool auto_filter = true;
    bool pivot_tables = true;
    bool select_unlocked_cells = false;
    bool operator==(const SheetProtectionInfo&) const = default;
};
struct FileSharingInfo {
    bool read_only_recommended = false;
    std::optional<std::string> user_name;
    std::optional<std::string> reservation_password;
    std::optional<std::string> algorithm_name;
    std::optional<std::string> hash_value;
    std::optional<std::string> salt_value;
    std::optional<std::uint32_t> spin_count;
    bool operator==(const FileSharingInfo&) const = default;
};

// ---- Columns, rows, margins, page setup and breaks.
struct ColumnWidth {
    std::uint32_t first_column = 0;  // `min`
    std::uint32_t last_column = 0;   // `max`
    std::optional<double> width;
    bool custom_width = false;
    bool best_fit = false;
    bool hidden = false;
    bool collapsed = false;
    std::uint8_t outline_level = 0;
    std::optional<std::uint32_t> style_index;
    bool operator==(const ColumnWidth&) const = default;
};
struct RowThickEdges {
    std::uint32_t row = 0;
    bool thick_top = false;
    bool thick_bottom = false;
    bool operator==(const RowThickEdges&) const = default;
};
struct PageMarginsInfo {  // inches
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double header = 0;
    double footer = 0;
    bool operator==(const PageMarginsInfo&) const = default;
};
struct PageSetupInfo {
    std::optional<std::string> orientation;
    std::optional<std::uint32_t> paper_size;
    std::optional<std::uint32_t> fit_to_width;
    std::optional<std::uint32_t> fit_to_height;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> first_page_number;
    std::optional<std::uint32_t> horizontal_dpi;
    std::optional<std::uint32_t> vertical_dpi;
    std::optional<std::string> cell_comments;
    std::optional<std::string> errors;
    std::optional<bool> use_first_page_number;
    std::optional<std::string> paper_height;
    std::optional<std::string> paper_width;
    std::optional<std::string> page_order;
    std::optional<bool> use_printer_defaults;
    std::optional<bool> black_and_white;
    std::optional<bool> draft;
    std::optional<std::uint32_t> copies;
    bool operator==(const PageSetupInfo&) const = default;
};
struct BreakInfo {
    std::uint32_t id = 0;  // row or column number of the break
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    bool manual = false;         // `man`
    bool pivot_created = false;  // `pt`
    bool operator==(const BreakInfo&) const = default;
};
struct BreaksInfo {  // `rowBreaks`, `colBreaks`
    std::vector<BreakInfo> breaks;
    std::uint32_t count = 0;
    std::uint32_t manual_break_count = 0;
    bool operator==(const BreaksInfo&) const = default;
};

// ---- Hyperlinks.
struct HyperlinkNode {  // as written
    std::string reference;  // `ref`, not empty
    std::optional<std::string> relationship_id;
    std::optional<std::string> location;
    std::optional<std::string> display;
    std::optional<std::string> tooltip;
    bool operator==(const HyperlinkNode&) const = default;
};
struct Hyperlink {  // resolved
    std::string reference;
    std::string target;  // never empty
    std::string display;
    std::optional<std::string> location;
    std::optional<std::string> tooltip;
    bool internal = false;
    bool operator==(const Hyperlink&) const = default;
};

// ---- Sheet properties, views and panes.
struct TabColorInfo {
    std::optional<std::string> rgb;
    std::optional<std::uint32_t> theme;
    std::optional<std::uint32_t> indexed;
    std::optional<bool> automatic;
    std::optional<double> tint;
    bool operator==(const TabColorInfo&) const = default;
};
struct SheetPropertiesInfo {
    std::optional<std::string> code_name;
    std::optional<std::string> sync_ref;
    std::optional<bool> enable_format_conditions_calculation;
    std::optional<bool> filter_mode;
    std::optional<bool> published;
    std::optional<bool> sync_horizontal;
    std::optional<bool> sync_vertical;
    std::optional<bool> transition_evaluation;
    std::optional<bool> transition_entry;
    std::optional<TabColorInfo> tab_color;
    std::optional<std::string> tab_color_text;  // "#" and hexadecimal digits
    bool summary_below = true;
    bool summary_right = true;
    std::optional<bool> apply_styles;
    std::optional<bool> show_outline_symbols;
    std::optional<bool> auto_page_breaks;
    std::optional<bool> fit_to_page;
    bool operator==(const SheetPropertiesInfo&) const = default;
};
struct PaneInfo {
    std::optional<double> x_split;
    std::optional<double> y_split;
    std::optional<std::string> top_left_cell;
    std::optional<std::string> active_pane;
    bool split = false;  // false: frozen
    bool operator==(const PaneInfo&) const = default;
};
struct SheetViewInfo {
    std::uint32_t zoom_scale = 100;
    std::uint32_t zoom_scale_normal = 100;
    std::string view = "normal";
    std::optional<bool> window_protection;
    std::optional<bool> show_formulas;
    std::optional<bool> show_grid_lines;
    std::optional<bool> show_row_col_headers;
    std::optional<bool> show_outline_symbols;
    std::optional<bool> show_zeros;
    std::optional<bool> right_to_left;
    std::optional<bool> tab_selected;
    std::optional<bool> show_ruler;
    std::optional<bool> default_grid_color;
    std::optional<bool> show_white_space;
    std::optional<std::string> top_left_cell;
    std::optional<std::uint32_t> color_id;
    std::optional<std::uint32_t> zoom_scale_sheet_layout_view;
    std::optional<std::uint32_t> zoom_scale_page_layout_view;
    std::optional<bool> zoom_to_fit;
    std::uint32_t workbook_view_id = 0;
    std::optional<PaneInfo> pane;
    std::vector<SelectionInfo> selections;
    bool operator==(const SheetViewInfo&) const = default;
};

// ---- Data validations; texts as written.
struct DataValidation {
    std::string range;  // `sqref`, or the text of `xm:sqref`
    std::string type;   // empty when absent
    std::optional<std::string> operator_name;
    std::optional<std::string> formula1;
    std::optional<std::string> formula2;
    std::optional<std::string> error_style;
    std::optional<std::string> ime_mode;
    std::optional<std::string> error_title;
    std::optional<std::string> error;
    std::optional<std::string> prompt_title;
    std::optional<std::string> prompt;
    bool allow_blank = true;
    bool show_drop_down = false;
    bool show_input_message = false;
    bool show_error_message = false;
    bool operator==(const DataValidation&) const = default;
};
// The attributes of `dataValidations`.
struct DataValidationWindow {
    bool disable_prompts = false;
    std::optional<std::uint32_t> x_window;
    std::optional<std::uint32_t> y_window;
    bool operator==(const DataValidationWindow&) const = default;
};

// An optional value kept out of line, for large records that most owners
// lack; copies are deep, comparison is by value.
template <class T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(T value) {
        if (ptr_) *ptr_ = std::move(value);
        else ptr_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T& emplace() {
        ptr_ = std::make_unique<T>();
        return *ptr_;
    }
    void reset() { ptr_.reset(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        return a.ptr_ ? b.ptr_ && *a.ptr_ == *b.ptr_ : !b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

// ---- Conditional formats.
struct CfvoInfo {  // one threshold
    std::string type;                  // empty when absent
    std::optional<std::string> value;  // `val` or the text of `xm:f`
    std::optional<bool> gte;
    bool operator==(const CfvoInfo&) const = default;
};
struct ColorScaleInfo {
    std::vector<CfvoInfo> thresholds;
    std::vector<std::string> colors;  // `rgb` as written
    bool operator==(const ColorScaleInfo&) const = default;
};
struct CfColorInfo {  // one colour element of a data bar
    std::optional<std::string> rgb;   // normalised
    std::optional<std::string> tint;  // as written
    std::optional<std::uint32_t> theme;
    std::optional<std::uint32_t> indexed;
    std::optional<bool> automatic;
    bool operator==(const CfColorInfo&) const = default;
};
struct DataBarInfo {
    std::vector<CfvoInfo> thresholds;
    std::vector<std::string> colors_without_value;  // local names
    std::optional<std::string> fill_color;
    std::optional<std::string> negative_fill_color;
    std::optional<std::string> axis_color;
    std::optional<std::string> border_color;
    std::optional<std::string> negative_border_color;
    std::optional<CfColorInfo> fill_color_info;
    std::optional<CfColorInfo> negative_fill_color_info;
    std::optional<CfColorInfo> axis_color_info;
    std::optional<CfColorInfo> border_color_info;
    std::optional<CfColorInfo> negative_border_color_info;
    std::optional<std::string> direction;
    std::optional<std::string> base_direction;  // kept by the merge of an extension bar
    std::optional<std::string> axis_position;
    std::optional<std::uint32_t> min_length;
    std::optional<std::uint32_t> max_length;
    std::optional<std::uint32_t> base_min_length;
    std::optional<std::uint32_t> base_max_length;
    bool border = false;
    bool extended = false;
    std::optional<bool> show_value;
    std::optional<bool> gradient;
    std::optional<bool> base_show_value;
    std::optional<bool> negative_bar_color_same_as_positive;
    std::optional<bool> negative_bar_border_color_same_as_positive;
    bool operator==(const DataBarInfo&) const = default;
};
struct CustomIconInfo {
    std::string icon_set;
    std::uint32_t icon_id = 0;
    bool operator==(const CustomIconInfo&) const = default;
};
struct IconSetInfo {
    std::string icon_set = "3TrafficLights1";
    std::vector<CfvoInfo> thresholds;
    std::vector<CustomIconInfo> custom_icons;
    bool custom = false;
    bool extended = false;
    bool custom_icons_unusable = false;
    std::optional<bool> show_value;
    std::optional<bool> percent;
    std::optional<bool> reverse;
    bool operator==(const IconSetInfo&) const = default;
};
struct TopRankInfo {
    std::uint32_t rank = 0;
    bool bottom = false;
    bool percent = false;
    bool operator==(const TopRankInfo&) const = default;
};
struct ConditionalFormatRule {
    std::optional<std::int64_t> priority;
    std::string range;  // of the enclosing block
    std::string type;   // empty when absent
    std::optional<std::string> operator_name;
    std::optional<std::string> text;
    std::optional<std::string> formula1;
    std::optional<std::string> formula2;
    std::optional<ColorScaleInfo> color_scale;
    OptionalBox<DataBarInfo> data_bar;  // out of line: the largest part, and rare
    std::optional<IconSetInfo> icon_set;
    std::optional<std::string> time_period;
    std::optional<std::uint32_t> dxf_id;
    std::optional<TopRankInfo> top_rank;
    std::uint32_t std_dev = 0;
    bool above_average = true;
    std::optional<bool> equal_average;  // only for "aboveAverage" rules
    std::uint32_t block = 0;            // ordinal of the `conditionalFormatting` block
    bool pivot = false;
    bool extension = false;  // an `x14:cfRule`
    std::optional<bool> stop_if_true;
    bool operator==(const ConditionalFormatRule&) const = default;
};

// What one worksheet part holds, as far as it is read so far.
struct WorksheetData {
    std::vector<Cell> cells;  // in the order their elements close
    std::unordered_map<CellKey, ArrayFormulaInfo, CellKeyHash> array_formulas;
    std::vector<std::string> merged_ranges;
    std::optional<std::string> dimension;
    std::optional<SelectionInfo> selection;
    std::optional<SheetFormatInfo> sheet_format;
    std::optional<PrintOptionsInfo> print_options;
    std::optional<HeaderFooterInfo> header_footer;
    std::vector<std::string> table_part_ids;
    std::unordered_map<CellKey, CellPhoneticsInfo, CellKeyHash> cell_phonetics;
    std::vector<Table> tables;
    std::optional<AutoFilterInfo> auto_filter;
    std::vector<SparklineGroupInfo> sparkline_groups;
    std::optional<SheetProtectionInfo> sheet_protection;
    std::vector<ColumnWidth> column_widths;
    std::unordered_map<std::uint32_t, std::pair<double, bool>> row_heights;  // height, custom height
    std::unordered_map<std::uint32_t, bool> hidden_rows;
    std::unordered_map<std::uint32_t, bool> hidden_columns;
    std::unordered_map<std::uint32_t, std::uint8_t> row_outline_levels;  // non-zero levels only
    std::unordered_map<std::uint32_t, std::uint8_t> column_outline_levels;
    std::unordered_map<std::uint32_t, RowThickEdges> row_thick_edges;  // rows with a thick edge only
    std::optional<PageMarginsInfo> page_margins;
    std::optional<PageSetupInfo> page_setup;
    std::optional<std::vector<BreakInfo>> row_breaks;  // none until the first readable break
    std::optional<std::vector<BreakInfo>> column_breaks;
    std::vector<Hyperlink> hyperlinks;
    std::optional<SheetPropertiesInfo> sheet_properties;
    std::vector<SheetViewInfo> sheet_views;
    std::optional<PaneInfo> pane;  // the last pane read, wherever it stands
    std::vector<DataValidation> data_validations;
    DataValidationWindow validation_window;
    std::vector<ConditionalFormatRule> conditional_formats;
    std::vector<Comment> comments;  // handed in by the workbook reader

    // The anchor record stored at (row, column); otherwise the shared covered
    // record when an array or data-table range holds the cell; otherwise none.
    const ArrayFormulaInfo* array_formula_at(std::uint32_t row, std::uint32_t column) const;
};

// Rows and columns of a range text "A1" or "B5:A1" (optional "$" marks),
// normalised so that first <= last; none for any other text. No sheet limit.
struct ArrayRangeBounds {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    bool operator==(const ArrayRangeBounds&) const = default;
};
std::optional<ArrayRangeBounds> array_range_bounds(std::string_view text);

// Array and data-table details of the cells by position; a later cell at the
// same position replaces an earlier one.
std::unordered_map<CellKey, ArrayFormulaInfo, CellKeyHash> build_array_formula_index(const std::vector<Cell>& cells);

}  // namespace pelkxl_reader::xlsx::models
