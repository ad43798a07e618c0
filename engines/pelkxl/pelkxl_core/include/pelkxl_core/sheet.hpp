#pragma once
// One sheet read into a dense grid of cells.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkrender_contract/engine.hpp"
#include "pelkxl_core/cell.hpp"

namespace pelkxl_core::sheet {

struct Sheet {
    std::string name;
    // Grid row i, column j is the sheet cell (first_row + i, first_col + j).
    std::vector<std::vector<cell::Cell>> rows;
    std::vector<std::string> tables;
    std::uint32_t first_row = 0;  // zero-based
    std::uint32_t first_col = 0;  // zero-based
    bool date1904 = false;
    bool reader_flag = false;
};

// Most cells a grid may hold (rows x columns of the occupied bounding box).
inline constexpr std::uint64_t kMaxGridCells = 16'777'216;

// The engine's cell-limit text, embedded when a grid would exceed kMaxGridCells.
inline constexpr std::string_view kCellLimitText = pelkrender_contract::engine::kCellLimitText;

// A number stays Int/Float unless its format classifies as a date, time or
// date-time; then it becomes Date, Time or DateTime.
cell::CellValue native_number_to_cell_value(std::optional<std::string_view> number_format, bool date1904,
                                            double x);

}  // namespace pelkxl_core::sheet
