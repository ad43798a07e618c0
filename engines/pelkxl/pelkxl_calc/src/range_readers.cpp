// Readers of range and scalar arguments for the function library.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ascii.hpp"
#include "corners.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

namespace ref = pelkxl_formula::reference;

// Blank 0, numbers, numeric text; #VALUE! for logicals, other texts and records.
std::expected<double, ErrorKind> strict_number(const ExcelValue& v, bool date1904) {
    switch (v.tag()) {
        case 0: return 0.0;
        case 1: return std::get<ExcelValue::Number>(v.value).value;
        case 2:
            if (const auto x = coercion::parse_numeric_text(std::get<ExcelValue::Text>(v.value).value, date1904, true)) {
                return *x;
            }
            return std::unexpected(ErrorKind::Value);
        case 4: return std::unexpected(std::get<ExcelValue::Error>(v.value).kind);
        default: return std::unexpected(ErrorKind::Value);
    }
}

std::int32_t saturated(double x) {
    const double t = std::trunc(x);
    if (!(t >= std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

}  // namespace

std::optional<RangeSnapshot> FormulaEvaluator::range_snapshot_argument(const parser::Expr& e) {
    if (row_visibility_mode != 0 || skip_nested_aggregates || skip_error_values) return std::nullopt;
    std::optional<ReferenceBounds> bounds;
    if (const auto* rel = e.as<parser::Expr::RelativeReference>()) {
        if (rel->reference.single_cell) return std::nullopt;
        const auto anchor = reference_anchor();
        if (!anchor) return std::nullopt;
        const auto corners = detail::resolve_corners(rel->reference, *anchor);
        const graph::SheetId sheet = rel->reference.sheet.value_or(anchor->sheet());
        if (!corners || sheet >= graph->sheet_names().size()) return std::nullopt;
        bounds = ReferenceBounds{graph->sheet_names()[sheet], std::nullopt, false, corners->first_row,
                                 corners->last_row, corners->first_col, corners->last_col};
    } else {
        bounds = range_argument(e);
    }
    if (!bounds) return std::nullopt;
    RangeSnapshot out;
    out.full_rows = std::uint64_t{bounds->last_row} - bounds->first_row + 1;
    out.full_columns = std::uint64_t{bounds->last_col} - bounds->first_col + 1;
    std::uint32_t last_row = bounds->last_row;
    std::uint32_t last_col = bounds->last_col;
    if (last_row == ref::kMaxRow || last_col == ref::kMaxCol) {
        const auto [used_row, used_col] = used_extent();
        if (last_row == ref::kMaxRow) last_row = std::clamp(used_row, bounds->first_row, ref::kMaxRow);
        if (last_col == ref::kMaxCol) last_col = std::clamp<std::uint32_t>(used_col, bounds->first_col, ref::kMaxCol);
    }
    out.range = values.shared_range(bounds->sheet, bounds->first_row, bounds->first_col, last_row, last_col);
    if (!out.range) return std::nullopt;
    out.rows = std::uint64_t{last_row} - bounds->first_row + 1;
    out.columns = std::uint64_t{last_col} - bounds->first_col + 1;
    return out;
}

std::optional<std::vector<ExcelValue>> FormulaEvaluator::cell_block_at_reference(const parser::Expr& e,
                                                                                 std::uint64_t rows,
                                                                                 std::uint64_t columns) {
    const auto* text = e.as<parser::Expr::Reference>();
    if (!text) return std::nullopt;
    const ref::RefKind kind = ref::parse_ref(text->text);
    const auto rect = detail::text_rectangle(kind, true);
    if (!rect) return std::nullopt;
    const std::optional<ref::SheetPrefix>* prefix = rect->prefix;
    const std::uint32_t row = rect->corners.first_row;
    const std::uint32_t col = rect->corners.first_col;
    std::string sheet = *prefix ? (*prefix)->sheet : current_sheet_name();
    for (const auto& name : workbook_sheets) {
        if (base::ascii::equals_ignore_case(name, sheet)) {
            sheet = name;
            break;
        }
    }
    // Bounded by the largest rectangle ever read.
    if (rows * columns > kMaxRangeCells) return std::nullopt;
    std::vector<ExcelValue> out;
    out.reserve(rows * columns);
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < columns; ++c) {
            const std::string key = sheet + "!" + ref::col_letter(static_cast<std::uint32_t>(col + c)) +
                                    std::to_string(row + r);
            if (const auto id = values.cell_id_from_key(key)) {
                const ExcelValue* v = values.get_id(*id);  // traces the read
                out.push_back(v ? *v : ExcelValue::blank());
            } else {
                const auto it = values.by_key().find(key);
                out.push_back(it != values.by_key().end() ? it->second : ExcelValue::blank());
            }
        }
    }
    return out;
}

std::expected<double, ErrorKind> FormulaEvaluator::number_argument(const parser::Expr& e) {
    return strict_number(eval_scalar(e), date1904);
}

std::expected<std::int32_t, ErrorKind> FormulaEvaluator::integer_argument(const parser::Expr& e) {
    const auto x = number_argument(e);
    if (!x) return std::unexpected(x.error());
    return saturated(*x);
}

std::expected<std::int32_t, ErrorKind> FormulaEvaluator::basis_argument(const std::vector<parser::Expr>& args) {
    if (args.size() < 6 || args[5].is<parser::Expr::Missing>()) return 0;
    const auto b = integer_argument(args[5]);
    if (!b) return b;
    if (*b < 0 || *b > 4) return std::unexpected(ErrorKind::Num);
    return *b;
}

std::expected<double, ErrorKind> FormulaEvaluator::number_argument(const ExcelValue& v) const {
    const auto x = convert_value(ValueParameterClass::Number, v, ArgumentOrigin::Direct, date1904);
    if (!x) return std::unexpected(x.error());
    return **x;
}

}  // namespace pelkxl_calc::evaluator
