// The worksheet parser, the shared strings reader and the row metadata reader
// over any text. The parse gives a model or an error; a model keeps its cells
// inside the sheet and its array anchors answer at their own positions; row
// metadata keeps its rows inside the sheet, hidden rows ascending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pelkxl_reader/xlsx/shared_strings.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto strings = pelkxl_reader::xlsx::shared_strings::parse_shared_strings(text);
    pelkxl_reader::xlsx::models::SharedStrings table;
    if (strings) table = std::move(strings->table);
    auto ws = pelkxl_reader::xlsx::worksheet_parse::parse_worksheet(text, table);
    if (ws) {
        for (const auto& cell : ws->cells) {
            if (cell.row == 0 || cell.row > 1048576 || cell.column == 0 || cell.column > 16384) std::abort();
        }
        for (const auto& [key, info] : ws->array_formulas) {
            (void)info;
            if (ws->array_formula_at(key.row, key.column) == nullptr) std::abort();
        }
    } else if (ws.error().message.empty()) {
        std::abort();
    }
    if (auto rows = pelkxl_reader::xlsx::worksheet_parse::parse_worksheet_row_metadata(text)) {
        for (std::size_t i = 0; i < rows->hidden_rows.size(); ++i) {
            const auto r = rows->hidden_rows[i];
            if (r == 0 || r > 1048576 || (i > 0 && rows->hidden_rows[i - 1] >= r)) std::abort();
        }
    }
    return 0;
}
