#pragma once
// The sheetData side of a worksheet: which cells become shared strings,
// interning them ahead of writing, the cell writer and the row writer.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "pelkxl_writer/model/shared_strings.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::sheet_data {

// Whether the cell at (row, column) is written as a shared string: a String
// value without the date-text flag and without a phonetic entry.
bool writes_shared_string(const model::worksheet::WorksheetContent& sheet, std::uint32_t row,
                          std::uint32_t column, const model::cell::WriteCell& cell);

// Interns, in writing order, the text of every cell that the cell writer
// writes as a shared string.
void preintern_strings(const model::worksheet::WorksheetContent& sheet, model::shared_strings::SstBuilder& table);

// The shared-string table as the cell writer sees it: owned (texts are
// interned as they come) or shared read-only (texts must already be there).
class SharedStrings {
public:
    static SharedStrings intern(model::shared_strings::SstBuilder& table) { return SharedStrings(&table, &table); }
    static SharedStrings look_up(const model::shared_strings::SstBuilder& table) {
        return SharedStrings(nullptr, &table);
    }
    // The text's index; an error text when a read-only table lacks it.
    std::expected<std::uint32_t, std::string> index(std::string_view text);

private:
    SharedStrings(model::shared_strings::SstBuilder* owned, const model::shared_strings::SstBuilder* shared)
        : owned_(owned), shared_(shared) {}
    model::shared_strings::SstBuilder* owned_;
    const model::shared_strings::SstBuilder* shared_;
};

using PhoneticMap = std::map<model::worksheet::CellKey, model::worksheet::PhoneticText>;

// What the cell writer needs besides the cell.
struct CellContext {
    SharedStrings strings;
    const PhoneticMap* phonetics = nullptr;
};

// Appends one `c` element (nothing for an unstyled Blank). Fails with the row
// or column range message for a cell outside the sheet (the row tested
// first) and with "eager sheet string must be pre-interned" for a look-up
// miss. A Number or DateTime that is not finite is written as the error
// cell #NUM!.
std::expected<void, std::string> write_cell(std::string& out, std::uint32_t row, std::uint32_t column,
                                            const model::cell::WriteCell& cell, CellContext& ctx);

// Appends the `row` element of one row: its record (may be null) and its
// dense runs [dense_begin, dense_end), the sparse cell winning a position
// both hold. Nothing for a row without record and without runs (or a
// record that sets nothing and holds no cells). Fails only when a cell fails.
std::expected<void, std::string> emit_row(std::string& out, std::uint32_t row,
                                          const model::worksheet::SparseRow* record,
                                          const model::worksheet::DenseRun* dense_begin,
                                          const model::worksheet::DenseRun* dense_end, CellContext& ctx);

// "<sheetData>", every row, "</sheetData>"; "<sheetData/>" for a sheet
// without dense runs and row records.
std::expected<void, std::string> emit_sheet_data(std::string& out, const model::worksheet::WorksheetContent& sheet,
                                                 SharedStrings strings);

}  // namespace pelkxl_writer::emit::sheet_data
