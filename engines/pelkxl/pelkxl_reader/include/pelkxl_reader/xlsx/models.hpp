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
#include <variant>
#include <vector>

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

struct Table {
    std::string name;
    std::string range;
    std::optional<std::string> display_name;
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
