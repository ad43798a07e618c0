#include "pelkxl_reader/xlsx/worksheet_features.hpp"

#include <unordered_map>

#include "pelkxl_formula/translate.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

std::string translate_shared_formula(std::string_view formula, std::int32_t row_offset, std::int32_t column_offset) {
    if (row_offset == 0 && column_offset == 0) return std::string(formula);
    const bool prepended = !formula.starts_with('=');
    const std::string text = prepended ? "=" + std::string(formula) : std::string(formula);
    pelkxl_formula::translate::RefDelta delta;
    delta.row_delta = row_offset;
    delta.col_delta = column_offset;
    delta.row_from = 1;
    delta.col_from = 1;
    delta.keep_absolute = true;
    auto outcome = pelkxl_formula::translate::translate_with_meta(text, delta);
    std::string result = outcome ? std::move(outcome->formula) : text;
    if (prepended && result.starts_with('=')) result.erase(0, 1);
    return result;
}

namespace {

struct Master {
    std::string formula;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

bool is_shared(const models::Cell& cell) {
    return cell.formula_type() && *cell.formula_type() == "shared" && cell.shared_index();
}

}  // namespace

void complete_shared_formulas(std::vector<models::Cell>& cells) {
    std::unordered_map<std::string, Master> masters;
    for (const models::Cell& cell : cells) {
        if (is_shared(cell) && cell.formula) masters.try_emplace(*cell.shared_index(), Master{*cell.formula, cell.row, cell.column});
    }
    if (masters.empty()) return;
    for (models::Cell& cell : cells) {
        if (!is_shared(cell) || cell.formula) continue;
        const auto it = masters.find(*cell.shared_index());
        if (it == masters.end()) continue;
        const Master& m = it->second;
        const auto rows = static_cast<std::int64_t>(cell.row) - m.row;
        const auto columns = static_cast<std::int64_t>(cell.column) - m.column;
        cell.formula = translate_shared_formula(m.formula, static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns));
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_features
