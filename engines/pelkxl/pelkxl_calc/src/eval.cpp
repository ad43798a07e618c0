// Expression evaluation: literals, references, unary and binary operators,
// with the nesting guard and the transient flags kept per sub-expression.
#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.hpp"
#include "corners.hpp"
#include "filters_off.hpp"
#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using parser::InfixOp;

constexpr std::array<std::string_view, 17> kAggregateNames = {
    "AVERAGE", "AVERAGEA", "AVERAGEIF", "COUNT",   "COUNTA",  "COUNTBLANK", "COUNTIF", "COUNTIFS",  "MAX",
    "MAXA",    "MIN",      "MINA",      "PRODUCT", "SUM",     "SUMIF",      "SUMIFS",  "SUMPRODUCT",
};

bool is_aggregate_name(std::string_view name) {
    if (name.size() > 15) return false;
    return std::any_of(kAggregateNames.begin(), kAggregateNames.end(),
                       [&](std::string_view a) { return base::ascii::equals_ignore_case(a, name); });
}

bool is_reference_operator(InfixOp op) { return op <= InfixOp::Range; }

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

// Holds one `eval` entry and the four transient flags; both are put back
// when the scope ends, whatever the result.
class EvalScope {
public:
    explicit EvalScope(FormulaEvaluator& ev)
        : ev_(ev),
          aggregate_argument_(ev.clamp_whole_ranges),
          hidden_row_mode_(ev.row_visibility_mode),
          skip_subtotal_cells_(ev.skip_nested_aggregates),
          skip_error_values_(ev.skip_error_values) {
        ++ev_.eval_depth;
    }
    EvalScope(const EvalScope&) = delete;
    EvalScope& operator=(const EvalScope&) = delete;
    ~EvalScope() {
        ev_.clamp_whole_ranges = aggregate_argument_;
        ev_.row_visibility_mode = hidden_row_mode_;
        ev_.skip_nested_aggregates = skip_subtotal_cells_;
        ev_.skip_error_values = skip_error_values_;
        --ev_.eval_depth;
    }
    void clear_filters() {
        ev_.row_visibility_mode = 0;
        ev_.skip_nested_aggregates = false;
        ev_.skip_error_values = false;
    }

private:
    FormulaEvaluator& ev_;
    bool aggregate_argument_;
    std::uint8_t hidden_row_mode_;
    bool skip_subtotal_cells_;
    bool skip_error_values_;
};

// "-" and "%" of one value; "+" leaves it as it is.
ExcelValue unary_scalar(char op, const ExcelValue& v) {
    if (op == '+') return v;
    if (op != '-' && op != '%') return error(ErrorKind::Value);
    if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) return error(e->kind);
    const auto n = coercion::coerces_to_number(v, false);
    if (!n) return error(ErrorKind::Value);
    return ExcelValue::number(op == '-' ? 0.0 - *n : *n / 100.0);
}

// Operands evaluated alone (without reference completion) under implicit
// intersection: array literals, unary operations and value operators.
bool value_operand(const Expr& e) {
    if (e.is<Expr::Array>() || e.is<Expr::Unary>()) return true;
    const auto* infix = e.as<Expr::Infix>();
    return infix && !is_reference_operator(infix->op);
}

}  // namespace

EvalValue FormulaEvaluator::eval_binary_values(InfixOp op, const Expr& left, const Expr& right) {
    if (op == InfixOp::Range) {
        const auto b = range_operator_bounds(left, right);
        if (!b) return error(b.error());
        auto range = materialize_range(b->sheet, b->first_row, b->first_col, b->last_row, b->last_col,
                                       current_sheet_name());
        if (!range) return error(range.error());
        // The rectangle keeps its place, so that implicit intersection uses it.
        if (const auto id = graph->known_sheet_id(b->sheet); id && b->first_col <= 0xFFFF) {
            range->origin = graph::CellId(*id, b->first_row, static_cast<std::uint16_t>(b->first_col));
        }
        return std::move(*range);
    }
    if (is_reference_operator(op)) {
        auto l = eval_reference_method(left);
        if (!l) return error(l.error());
        auto r = eval_reference_method(right);
        if (!r) return error(r.error());
        auto list = combine_rectangles(op, std::move(*l), std::move(*r));
        if (!list) return error(list.error());
        EvalValue v = values_of_areas(*list);
        if (auto* a = std::get_if<ArrayValue>(&v); a && list->size() == 1) {
            const ReferenceBounds& b = list->front();
            if (const auto id = graph->known_sheet_id(b.sheet); id && b.first_col <= 0xFFFF) {
                a->origin = graph::CellId(*id, b.first_row, static_cast<std::uint16_t>(b.first_col));
            }
        }
        return v;
    }
    auto operand = [&](const Expr& e) -> EvalValue {
        if (implicit_intersection && value_operand(e)) return eval(e);
        return eval_reference(e, eval(e));
    };
    EvalValue l = operand(left);
    const bool comparison = op >= InfixOp::Eq;
    if (comparison) {
        if (const auto* v = std::get_if<ExcelValue>(&l); v && std::holds_alternative<ExcelValue::Error>(v->value)) return *v;
    }
    EvalValue r = operand(right);
    if (comparison) {
        if (const auto* v = std::get_if<ExcelValue>(&r); v && std::holds_alternative<ExcelValue::Error>(v->value)) return *v;
    }
    auto result = array_utils::broadcast_binary(op, std::move(l), std::move(r));
    if (!result) return error(ErrorKind::Value);
    return std::move(*result);
}

EvalValue FormulaEvaluator::eval(const Expr& e) {
    if (eval_depth >= kMaxEvalDepth) return error(ErrorKind::Value);
    if (eval_depth == 0) formula_lambda_calls = 0;
    EvalScope scope(*this);
    return std::visit(
        [&](const auto& n) -> EvalValue {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, Expr::Number>) {
                return ExcelValue::number(n.value);
            } else if constexpr (std::is_same_v<N, Expr::Bool>) {
                return ExcelValue::logical(n.value);
            } else if constexpr (std::is_same_v<N, Expr::Text>) {
                return ExcelValue::text(n.value);
            } else if constexpr (std::is_same_v<N, Expr::Missing>) {
                return ExcelValue::blank();
            } else if constexpr (std::is_same_v<N, Expr::Reference>) {
                return resolve_reference_text(n.text);
            } else if constexpr (std::is_same_v<N, Expr::Array>) {
                ArrayValue a;
                a.values = value::RangeValue{n.values, n.rows, n.columns};
                return a;
            } else if constexpr (std::is_same_v<N, Expr::Name>) {
                // Error literals are read as names; then bindings, innermost
                // first; then defined names.
                if (n.text.starts_with('#')) {
                    if (const auto k = error_utils::error_literal_kind(n.text)) return error(*k);
                }
                if (!lexical_scopes.empty()) {
                    const bool lower = std::any_of(n.text.begin(), n.text.end(),
                                                   [](char c) { return c >= 'a' && c <= 'z'; });
                    const std::string upper = lower ? base::ascii::to_upper(n.text) : std::string();
                    const std::string_view key = lower ? std::string_view(upper) : std::string_view(n.text);
                    for (auto scope = lexical_scopes.rbegin(); scope != lexical_scopes.rend(); ++scope) {
                        const auto it = scope->find(key);
                        if (it == scope->end()) continue;
                        switch (it->second.kind) {
                            case LexicalBinding::Kind::Value: return it->second.value;
                            case LexicalBinding::Kind::Lambda: return error(ErrorKind::Calc);
                            case LexicalBinding::Kind::Omitted: return error(ErrorKind::NA);
                        }
                    }
                }
                return eval_defined_name_formula(lookup_defined_name(n.text));
            } else if constexpr (std::is_same_v<N, Expr::RelativeReference>) {
                const auto& r = n.reference;
                const auto anchor = reference_anchor();
                if (!anchor) return error(ErrorKind::Ref);
                const auto corners = detail::resolve_corners(r, *anchor);
                const graph::SheetId sheet = r.sheet.value_or(anchor->sheet());
                if (!corners || sheet >= graph->sheet_names().size()) return error(ErrorKind::Ref);
                if (skip_nested_aggregates || skip_error_values || row_visibility_mode != 0) {
                    return resolve_reference_text(reference_text(r));
                }
                if (r.single_cell) {
                    return cell_value_by_id(
                        graph::CellId(sheet, corners->first_row, static_cast<std::uint16_t>(corners->first_col)));
                }
                const std::string name = canonical_sheet_name(graph->sheet_names()[sheet]);
                auto range = materialize_range(name, corners->first_row, corners->first_col, corners->last_row,
                                               corners->last_col, name);
                if (!range) return error(range.error());
                return std::move(*range);
            } else if constexpr (std::is_same_v<N, Expr::Unary>) {
                clamp_whole_ranges = false;
                scope.clear_filters();
                EvalValue v = implicit_intersection && value_operand(*n.operand)
                                  ? eval(*n.operand)
                                  : eval_reference(*n.operand, eval(*n.operand));
                if (const auto* s = std::get_if<ExcelValue>(&v)) return unary_scalar(n.op, *s);
                if (auto* a = std::get_if<ArrayValue>(&v)) {
                    for (auto& x : a->values.values) x = unary_scalar(n.op, x);
                    a->from_reference = false;
                    return v;
                }
                return error(ErrorKind::Value);
            } else if constexpr (std::is_same_v<N, Expr::Infix>) {
                if (!is_reference_operator(n.op)) {
                    clamp_whole_ranges = false;
                    scope.clear_filters();
                }
                return eval_binary_values(n.op, *n.left, *n.right);
            } else if constexpr (std::is_same_v<N, Expr::Call>) {
                clamp_whole_ranges = false;
                scope.clear_filters();
                Callable callee = eval_callable(*n.callee);
                if (const auto* k = std::get_if<ErrorKind>(&callee)) return error(*k);
                if (const auto* l = std::get_if<LambdaValue>(&callee)) {
                    std::vector<LexicalBinding> bindings;
                    bindings.reserve(n.args.size());
                    for (const Expr& a : n.args) bindings.push_back(bind_argument(a));
                    return eval_with_depth_guard(*l, std::move(bindings));
                }
                const EvalValue value = eval(*n.callee);
                if (const auto* s = std::get_if<ExcelValue>(&value); s && std::holds_alternative<ExcelValue::Error>(s->value)) return *s;
                return error(ErrorKind::Value);
            } else {
                static_assert(std::is_same_v<N, Expr::Function>);
                const bool keep = base::ascii::equals_ignore_case(n.name, "OFFSET") ||
                                  base::ascii::equals_ignore_case(n.name, "INDIRECT");
                const bool aggregate = is_aggregate_name(n.name) || (keep && clamp_whole_ranges);
                if (!keep) scope.clear_filters();
                clamp_whole_ranges = aggregate;
                return eval_function_call(n.name, n.args);
            }
        },
        e.node);
}

ExcelValue FormulaEvaluator::eval_scalar(const Expr& e) {
    const detail::AggregationFiltersOff filters_off(*this);
    EvalValue v = eval(e);
    if (implicit_intersection) v = eval_reference(e, std::move(v));
    if (const auto* s = std::get_if<ExcelValue>(&v)) return *s;
    if (const auto* a = std::get_if<ArrayValue>(&v); a && a->values.rows == 1 && a->values.columns == 1) {
        return a->values.values.empty() ? ExcelValue::blank() : a->values.values.front();
    }
    return error(ErrorKind::Value);
}

EvalValue FormulaEvaluator::eval_aggregate_argument(const Expr& e) {
    bool keep = false;
    if (const auto* u = e.as<Expr::Unary>()) {
        keep = u->op == '-' || u->op == '%';
    } else if (const auto* infix = e.as<Expr::Infix>()) {
        keep = !is_reference_operator(infix->op);
    } else if (const auto* f = e.as<Expr::Function>()) {
        keep = base::ascii::equals_ignore_case(f->name, "ROW") || base::ascii::equals_ignore_case(f->name, "COLUMN");
    }
    const bool saved = implicit_intersection;
    if (!keep) implicit_intersection = false;
    EvalValue v = eval(e);
    implicit_intersection = saved;
    return v;
}

EvalValue FormulaEvaluator::eval_as_array(const Expr& e) {
    EvalValue v = eval(e);
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        if (std::holds_alternative<ExcelValue::Error>(s->value)) return v;
        ArrayValue a;
        a.values = value::RangeValue{{*s}, 1, 1};
        return a;
    }
    if (std::holds_alternative<Areas>(v)) return error(ErrorKind::Value);
    return v;
}

}  // namespace pelkxl_calc::evaluator
