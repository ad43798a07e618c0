// MAP, REDUCE, SCAN, BYROW, BYCOL and MAKEARRAY: a lambda called once per
// element, row, column or cell of a new array.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using Args = std::vector<Expr>;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kMaxColumns = 16'384;
constexpr std::uint64_t kMaxCells = 1'048'576;

// The element at (r, c); blank where the list holds none.
const ExcelValue& element_at(const value::RangeValue& a, std::size_t r, std::size_t c) {
    static const ExcelValue blank = ExcelValue::blank();
    const std::size_t i = r * a.columns + c;
    return i < a.values.size() ? a.values[i] : blank;
}

// A result built by the function: no origin, not from a reference.
ArrayValue built(std::vector<ExcelValue> values, std::size_t rows, std::size_t columns) {
    ArrayValue a;
    a.values = value::RangeValue{std::move(values), rows, columns};
    return a;
}

// The evaluated array argument, or the scalar error that is the result.
std::variant<ArrayValue, ExcelValue> array_or_error(FormulaEvaluator& ev, const Expr& e) {
    EvalValue v = ev.eval_as_array(e);
    if (auto* a = std::get_if<ArrayValue>(&v)) return std::move(*a);
    if (auto* s = std::get_if<ExcelValue>(&v)) return std::move(*s);
    return error(ErrorKind::Value);
}

// A count argument of MAKEARRAY: a whole number from 1 to `maximum`.
std::optional<std::uint64_t> positive_whole_count(FormulaEvaluator& ev, const Expr& e, std::uint64_t maximum) {
    const ExcelValue v = ev.eval_scalar(e);
    const auto n = coercion::coerces_to_number(v, ev.date1904);
    if (!n || !std::isfinite(*n) || *n < 1 || *n > static_cast<double>(maximum) || std::floor(*n) != *n) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*n);
}

// Whether the body computes each element from the parameters' elements
// alone: literals, parameters, and unary and value operators over them.
bool elementwise_body(const Expr& e, const std::vector<std::string>& params) {
    if (e.is<Expr::Number>() || e.is<Expr::Text>() || e.is<Expr::Bool>()) return true;
    if (const auto* n = e.as<Expr::Name>()) {
        return std::any_of(params.begin(), params.end(),
                           [&](const std::string& p) { return base::ascii::equals_ignore_case(p, n->text); });
    }
    if (const auto* u = e.as<Expr::Unary>()) return elementwise_body(*u->operand, params);
    if (const auto* infix = e.as<Expr::Infix>()) {
        return infix->op > parser::InfixOp::Range && elementwise_body(*infix->left, params) &&
               elementwise_body(*infix->right, params);
    }
    return false;
}

}  // namespace

std::optional<EvalValue> FormulaEvaluator::map_whole_arrays(const LambdaValue& lambda,
                                                            std::vector<ArrayValue>& arrays) {
    const std::size_t rows = arrays.front().values.rows;
    const std::size_t columns = arrays.front().values.columns;
    const std::uint64_t n = std::uint64_t{rows} * columns;
    if (n == 0 || lambda_depth >= kMaxLambdaDepth || !elementwise_body(lambda.body, lambda.params)) return std::nullopt;
    // The calls count as one per element, as they would one by one.
    if (formula_lambda_calls + n > kMaxFormulaLambdaCalls) return std::nullopt;
    if (lambda_depth > 0 && lambda_calls + n > kMaxLambdaCalls) return std::nullopt;
    formula_lambda_calls += n - 1;
    if (lambda_depth > 0) lambda_calls += n - 1;
    std::vector<LexicalBinding> bindings;
    bindings.reserve(arrays.size());
    for (auto& a : arrays) {
        ArrayValue whole = built(std::move(a.values.values), rows, columns);
        whole.values.values.resize(n);
        bindings.push_back(LexicalBinding{std::move(whole)});
    }
    // Scalars are unchanged by implicit intersection; arrays must stay whole.
    const bool intersection = implicit_intersection;
    implicit_intersection = false;
    EvalValue v = eval_with_depth_guard(lambda, std::move(bindings));
    implicit_intersection = intersection;
    if (auto* s = std::get_if<ExcelValue>(&v)) return built(std::vector<ExcelValue>(n, *s), rows, columns);
    auto* a = std::get_if<ArrayValue>(&v);
    // Value operators keep the shape of same-shaped operands.
    if (!a || a->values.rows != rows || a->values.columns != columns) return error(ErrorKind::Value);
    a->values.values.resize(n);
    return built(std::move(a->values.values), rows, columns);
}

EvalValue FormulaEvaluator::eval_map(const Args& args) {
    if (args.size() < 2) return error(ErrorKind::Value);
    const std::size_t k = args.size() - 1;
    const auto lambda = lambda_argument(args.back(), k);
    if (!lambda) return error(ErrorKind::Value);
    std::vector<ArrayValue> arrays;
    arrays.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
        auto v = array_or_error(*this, args[i]);
        if (auto* s = std::get_if<ExcelValue>(&v)) return std::move(*s);
        arrays.push_back(std::move(std::get<ArrayValue>(v)));
    }
    const std::size_t rows = arrays.front().values.rows;
    const std::size_t columns = arrays.front().values.columns;
    for (const auto& a : arrays) {
        if (a.values.rows != rows || a.values.columns != columns) return error(ErrorKind::Value);
    }
    if (lambda->params.size() != k) return error(ErrorKind::Value);
    if (auto whole = map_whole_arrays(*lambda, arrays)) return std::move(*whole);
    std::vector<ExcelValue> out;
    out.reserve(rows * columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::vector<LexicalBinding> bindings;
            bindings.reserve(k);
            for (const auto& a : arrays) bindings.push_back(LexicalBinding{element_at(a.values, r, c)});
            auto x = single_value(eval_with_depth_guard(*lambda, std::move(bindings)));
            if (!x) return error(x.error());
            out.push_back(std::move(*x));
        }
    }
    return built(std::move(out), rows, columns);
}

EvalValue FormulaEvaluator::eval_reduce_scan(const Args& args, bool scan) {
    if (args.size() != 3) return error(ErrorKind::Value);
    auto v = array_or_error(*this, args[1]);
    if (auto* s = std::get_if<ExcelValue>(&v)) return std::move(*s);
    const ArrayValue array = std::move(std::get<ArrayValue>(v));
    const auto lambda = lambda_argument(args[2], 2);
    if (!lambda || lambda->params.size() != 2) return error(ErrorKind::Value);
    EvalValue accumulator = eval(args[0]);
    const std::size_t rows = array.values.rows;
    const std::size_t columns = array.values.columns;
    std::vector<ExcelValue> out;
    if (scan) out.reserve(rows * columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::vector<LexicalBinding> bindings;
            bindings.reserve(2);
            bindings.push_back(LexicalBinding{std::move(accumulator)});
            bindings.push_back(LexicalBinding{element_at(array.values, r, c)});
            accumulator = eval_with_depth_guard(*lambda, std::move(bindings));
            if (!scan) continue;
            auto x = single_value(accumulator);
            if (!x) return error(x.error());
            out.push_back(std::move(*x));
        }
    }
    if (!scan) return accumulator;
    return built(std::move(out), rows, columns);
}

EvalValue FormulaEvaluator::eval_by_row_col(const Args& args, bool by_row) {
    if (args.size() != 2) return error(ErrorKind::Value);
    auto v = array_or_error(*this, args[0]);
    if (auto* s = std::get_if<ExcelValue>(&v)) return std::move(*s);
    const ArrayValue array = std::move(std::get<ArrayValue>(v));
    const auto lambda = lambda_argument(args[1], 1);
    if (!lambda || lambda->params.size() != 1) return error(ErrorKind::Value);
    const std::size_t rows = array.values.rows;
    const std::size_t columns = array.values.columns;
    const std::size_t lines = by_row ? rows : columns;
    const std::size_t length = by_row ? columns : rows;
    std::vector<ExcelValue> out;
    out.reserve(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        std::vector<ExcelValue> line;
        line.reserve(length);
        for (std::size_t j = 0; j < length; ++j) {
            line.push_back(by_row ? element_at(array.values, i, j) : element_at(array.values, j, i));
        }
        ArrayValue part = by_row ? built(std::move(line), 1, length) : built(std::move(line), length, 1);
        std::vector<LexicalBinding> bindings;
        bindings.push_back(LexicalBinding{std::move(part)});
        auto x = single_value(eval_with_depth_guard(*lambda, std::move(bindings)));
        if (!x) return error(x.error());
        out.push_back(std::move(*x));
    }
    return by_row ? built(std::move(out), lines, 1) : built(std::move(out), 1, lines);
}

EvalValue FormulaEvaluator::eval_makearray(const Args& args) {
    if (args.size() != 3) return error(ErrorKind::Value);
    const auto rows = positive_whole_count(*this, args[0], kMaxRows);
    if (!rows) return error(ErrorKind::Value);
    const auto columns = positive_whole_count(*this, args[1], kMaxColumns);
    if (!columns) return error(ErrorKind::Value);
    const auto lambda = lambda_argument(args[2], 2);
    if (!lambda || lambda->params.size() != 2) return error(ErrorKind::Value);
    if (*rows * *columns > kMaxCells) return error(ErrorKind::Num);
    std::vector<ExcelValue> out;
    out.reserve(*rows * *columns);
    for (std::uint64_t r = 1; r <= *rows; ++r) {
        for (std::uint64_t c = 1; c <= *columns; ++c) {
            std::vector<LexicalBinding> bindings;
            bindings.reserve(2);
            bindings.push_back(LexicalBinding{ExcelValue::number(static_cast<double>(r))});
            bindings.push_back(LexicalBinding{ExcelValue::number(static_cast<double>(c))});
            auto x = single_value(eval_with_depth_guard(*lambda, std::move(bindings)));
            if (!x) return error(x.error());
            out.push_back(std::move(*x));
        }
    }
    return built(std::move(out), *rows, *columns);
}

}  // namespace pelkxl_calc::evaluator
