#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace {

namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::worksheet_features;

TEST(SharedFormula, Translate) {
    struct Case {
        const char* formula;
        std::int32_t rows;
        std::int32_t columns;
        const char* expected;
    };
    const Case cases[] = {
        {"B1*2", 2, 0, "B3*2"},
        {"B1*2", 0, 2, "D1*2"},
        {"$B$1*2", 5, 5, "$B$1*2"},
        {"$B1+B$1", 1, 1, "$B2+C$1"},
        {"=B1", 1, 0, "=B2"},
        {"B1(((", 1, 1, "B1((("},      // does not translate: unchanged
        {"=B1(((", 1, 1, "=B1((("},
        {"B1", 0, 0, "B1"},
        {"SUM(A1:A3)", -0, 1, "SUM(B1:B3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate_shared_formula(c.formula, c.rows, c.columns), c.expected) << c.formula;
    }
}

m::Cell shared_cell(std::uint32_t row, std::uint32_t column, const char* si, std::optional<std::string> formula) {
    m::Cell cell;
    cell.row = row;
    cell.column = column;
    cell.formula = std::move(formula);
    cell.details.edit().formula_type = "shared";
    if (si) cell.details.edit().shared_index = si;
    return cell;
}

TEST(SharedFormula, FollowersTakeTheFirstMastersText) {
    std::vector<m::Cell> cells = {
        shared_cell(3, 1, "0", std::nullopt),  // before its master
        shared_cell(1, 1, "0", "B1*2"),
        shared_cell(1, 3, "0", std::nullopt),
        shared_cell(5, 1, "0", "Z9"),  // a second master: keeps its text, replaces nothing
        shared_cell(6, 1, "0", std::nullopt),
        shared_cell(2, 2, "7", std::nullopt),  // no master
        shared_cell(2, 3, nullptr, std::nullopt),
        shared_cell(9, 9, "1", "B1((("),
        shared_cell(10, 10, "1", std::nullopt),
        shared_cell(2, 1, " 0", std::nullopt),  // si compared byte for byte
    };
    m::Cell plain;
    plain.row = 4;
    plain.column = 4;
    plain.details.edit().shared_index = "0";
    cells.push_back(plain);
    complete_shared_formulas(cells);
    const std::optional<std::string> expected[] = {"B3*2", "B1*2", "D1*2", "Z9", "B6*2", std::nullopt,
                                                   std::nullopt, "B1(((", "B1(((", std::nullopt, std::nullopt};
    ASSERT_EQ(cells.size(), std::size(expected));
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].formula, expected[i]) << i;
}

}  // namespace
