#pragma once
// Rewrites the references of a formula when cells move: fill and copy, row and
// column insertion and deletion, block moves and sheet renames.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pelkxl_formula/tokenizer.hpp"

namespace pelkxl_formula::translate {

// Inclusive, 1-based rectangle of cells.
struct Rect {
    std::uint32_t row_min = 0;
    std::uint32_t row_max = 0;
    std::uint32_t col_min = 0;
    std::uint32_t col_max = 0;
    bool operator==(const Rect&) const = default;
};

struct RefDelta {
    std::optional<std::string> home_sheet;
    std::optional<std::string> edit_sheet;
    std::unordered_map<std::string, std::string> sheet_renames;
    std::optional<Rect> deleted;
    std::optional<Rect> moved;
    std::uint32_t move_to_row = 0;
    std::uint32_t move_to_col = 0;
    std::int32_t row_delta = 0;
    std::int32_t col_delta = 0;
    std::uint32_t row_from = 0;  // 0: rows do not shift
    std::uint32_t col_from = 0;  // 0: columns do not shift
    bool keep_absolute = false;

    static RefDelta empty() { return RefDelta{}; }
};

struct TranslateOutcome {
    std::string formula;
    std::uint32_t refs_changed = 0;
    std::uint32_t refs_invalidated = 0;
    bool dynamic_refs = false;
};

struct AxisShift {
    std::uint32_t at = 0;
    std::int32_t count = 0;
    bool columns = false;
    bool keep_absolute = false;
};

std::expected<TranslateOutcome, tokenizer::TokenizeError> translate_with_meta(std::string_view formula,
                                                                              const RefDelta& delta);

// Rows (or columns) at and after `at` move by `count`; the text comes back
// unchanged when it does not tokenize.
std::string shift(std::string_view formula, const AxisShift& s);

std::string rename_sheet(std::string_view formula, std::string_view old_name, std::string_view new_name);

}  // namespace pelkxl_formula::translate
