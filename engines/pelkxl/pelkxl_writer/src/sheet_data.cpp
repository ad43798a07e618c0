#include "pelkxl_writer/emit/sheet_data.hpp"

namespace pelkxl_writer::emit::sheet_data {

using model::cell::kFlagDateText;

bool writes_shared_string(const model::worksheet::WorksheetContent& sheet, std::uint32_t row, std::uint32_t column,
                          const model::cell::WriteCell& cell) {
    if (!std::holds_alternative<model::cell::String>(cell.value)) return false;
    if (cell.flags & kFlagDateText) return false;
    return sheet.phonetics.empty() || !sheet.phonetics.contains({row, column});
}

void preintern_strings(const model::worksheet::WorksheetContent& sheet, model::shared_strings::SstBuilder& table) {
    model::worksheet::MergedCellView view(sheet);
    model::worksheet::MergedCell c;
    while (view.next(c)) {
        if (writes_shared_string(sheet, c.row, c.column, *c.cell))
            table.intern(std::get<model::cell::String>(c.cell->value).text);
    }
}

}  // namespace pelkxl_writer::emit::sheet_data
