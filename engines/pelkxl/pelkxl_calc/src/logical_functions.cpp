// The logical functions: IF, IFS and SWITCH evaluate only the arguments they
// need and lift themselves over ranges and arrays; IFERROR and IFNA trap
// errors element by element; AND, OR, XOR and NOT read logicals.
#include <algorithm>
#include <cstdint>

#include "base/ascii.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/lifted_arguments.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using Args = std::vector<Expr>;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

bool is_error(const ExcelValue& v) { return std::holds_alternative<ExcelValue::Error>(v.value); }
bool is_na(const ExcelValue& v) {
    const auto* e = std::get_if<ExcelValue::Error>(&v.value);
    return e && e->kind == ErrorKind::NA;
}

const ExcelValue* stored_at(const value::RangeValue& a, std::uint64_t r, std::uint64_t c) {
    const std::uint64_t i = r * a.columns + c;
    return i < a.values.size() ? &a.values[i] : nullptr;
}

// Rows and columns of a range or array of more than one cell.
std::optional<std::pair<std::uint64_t, std::uint64_t>> multi_cell_shape(const EvalValue& v) {
    const auto* a = std::get_if<ArrayValue>(&v);
    if (!a || a->values.rows * a->values.columns <= 1) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{a->values.rows, a->values.columns};
}

EvalValue array_result(std::vector<ExcelValue> values, std::uint64_t rows, std::uint64_t columns,
                       std::optional<graph::CellId> origin = std::nullopt) {
    ArrayValue a;
    a.values = value::RangeValue{std::move(values), rows, columns};
    a.origin = origin;
    return a;
}

// The element list of a rows x columns result, or #NUM! when it is too large to hold.
std::expected<std::vector<ExcelValue>, ErrorKind> result_list(std::uint64_t rows, std::uint64_t columns) {
    std::uint64_t cells = 0;
    if (__builtin_mul_overflow(rows, columns, &cells) || cells > kMaxRangeCells) return std::unexpected(ErrorKind::Num);
    std::vector<ExcelValue> out;
    out.reserve(cells);
    return out;
}

// The arguments of AND, OR and XOR with unions split into their operands.
std::vector<const Expr*> flattened_unions(const Args& args) {
    std::vector<const Expr*> out;
    std::vector<const Expr*> stack;
    for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const Expr* e = stack.back();
        stack.pop_back();
        if (const auto* in = e->as<Expr::Infix>(); in && in->op == parser::InfixOp::Union) {
            stack.push_back(in->right.get());
            stack.push_back(in->left.get());
            continue;
        }
        out.push_back(e);
    }
    return out;
}

enum class Fold : std::uint8_t { And, Or, Xor };

EvalValue logical_fold(FormulaEvaluator& ev, const Args& args, Fold kind) {
    struct Evaluated {
        EvalValue value;
        bool reference;
    };
    std::vector<Evaluated> values;
    for (const Expr* e : flattened_unions(args)) {
        EvalValue v = ev.eval_aggregate_argument(*e);
        // Error literals arrive as names but are typed values.
        const auto* name = e->as<Expr::Name>();
        const bool reference =
            coercion::is_reference_expr(*e) && !(name && error_utils::error_literal_kind(name->text));
        if (const auto* s = std::get_if<ExcelValue>(&v); s && !reference && is_error(*s)) return *s;
        values.push_back({std::move(v), reference});
    }
    bool seen = false;
    bool acc = kind == Fold::And;
    auto take = [&](bool b) {
        seen = true;
        if (kind == Fold::And) acc = acc && b;
        if (kind == Fold::Or) acc = acc || b;
        if (kind == Fold::Xor) acc = acc != b;
    };
    // Blank and text elements of ranges and arrays are ignored.
    auto fold_range = [&](const ArrayValue& a) -> std::optional<ExcelValue> {
        for (const ExcelValue& x : a.values.values) {
            if (x.tag() == 0 || x.tag() == 2) continue;
            const auto b = coercion::to_bool(x);
            if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
            take(std::get<bool>(b));
        }
        return std::nullopt;
    };
    for (const auto& [v, reference] : values) {
        if (const auto* s = std::get_if<ExcelValue>(&v)) {
            if (reference && (s->tag() == 0 || s->tag() == 2)) continue;
            // A typed text reads "TRUE" or "FALSE"; any other is #VALUE!.
            const auto b = coercion::to_bool(*s);
            if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
            take(std::get<bool>(b));
        } else if (const auto* a = std::get_if<ArrayValue>(&v)) {
            if (auto e = fold_range(*a)) return std::move(*e);
        } else {
            for (const auto& area : std::get<Areas>(v).areas) {
                if (auto e = fold_range(area)) return std::move(*e);
            }
        }
    }
    if (!seen) return error(ErrorKind::Value);
    return ExcelValue::logical(acc);
}

// IFS and SWITCH: the scalar rule on first elements, then, when an array
// was met, on the elements of every position of the largest shape (again
// when a later argument widened it).
template <class Rule>
EvalValue lazily_lifted(FormulaEvaluator& ev, const Args& args, Rule rule) {
    array_lift::LazyArguments slots(ev, args);
    ExcelValue first =
        rule([&](std::size_t i) -> const ExcelValue& { return array_lift::lifted_argument_first(slots, i); });
    if (const auto k = slots.first_error()) return error(*k);
    if (!slots.array_met()) return first;
    while (true) {
        const auto [rows, columns] = slots.shape();
        auto out = result_list(rows, columns);
        if (!out) return error(out.error());
        for (std::uint64_t r = 1; r <= rows; ++r) {
            for (std::uint64_t c = 1; c <= columns; ++c) {
                out->push_back(rule([&](std::size_t i) -> const ExcelValue& {
                    return array_lift::lifted_argument_at(slots, i, r, c);
                }));
                if (const auto k = slots.first_error()) return error(*k);
            }
        }
        if (slots.shape() == std::pair{rows, columns}) return array_result(std::move(*out), rows, columns);
    }
}

}  // namespace

namespace array_lift {

LazyArguments::LazyArguments(FormulaEvaluator& ev, std::span<const parser::Expr> args)
    : ev_(ev), args_(args), slots_(args.size()) {}

const EvalValue& LazyArguments::fetch(std::size_t i) {
    if (!slots_[i]) {
        slots_[i] = ev_.eval_reference(args_[i], ev_.eval(args_[i]));
        const EvalValue& v = *slots_[i];
        if (const auto* s = std::get_if<ExcelValue>(&v)) {
            if (const auto* e = std::get_if<ExcelValue::Error>(&s->value); e && !array_met_ && !first_error_) {
                first_error_ = e->kind;
            }
        }
    }
    // Every access of a range or array marks the call.
    if (std::holds_alternative<ArrayValue>(*slots_[i])) array_met_ = true;
    return *slots_[i];
}

std::pair<std::uint64_t, std::uint64_t> LazyArguments::shape() const {
    std::uint64_t rows = 1, columns = 1;
    for (const auto& s : slots_) {
        const auto* a = s ? std::get_if<ArrayValue>(&*s) : nullptr;
        if (!a) continue;
        rows = std::max<std::uint64_t>(rows, a->values.rows);
        columns = std::max<std::uint64_t>(columns, a->values.columns);
    }
    return {rows, columns};
}

const ExcelValue& element_at(const EvalValue& v, std::uint64_t row, std::uint64_t column) {
    static const ExcelValue kBlank = ExcelValue::blank();
    static const ExcelValue kNotAvailable = error(ErrorKind::NA);
    static const ExcelValue kWrongKind = error(ErrorKind::Value);
    if (const auto* s = std::get_if<ExcelValue>(&v)) return *s;
    const auto* a = std::get_if<ArrayValue>(&v);
    if (!a) return kWrongKind;
    const auto& r = a->values;
    const std::uint64_t rr = r.rows == 1 ? 1 : row;
    const std::uint64_t cc = r.columns == 1 ? 1 : column;
    if (rr < 1 || cc < 1 || rr > r.rows || cc > r.columns) return kNotAvailable;
    const ExcelValue* x = stored_at(r, rr - 1, cc - 1);
    return x ? *x : kBlank;
}

const ExcelValue& first_element(const EvalValue& v) {
    static const ExcelValue kNotAvailable = error(ErrorKind::NA);
    if (const auto* a = std::get_if<ArrayValue>(&v);
        a && (a->values.rows == 0 || a->values.columns == 0 || a->values.values.empty())) {
        return kNotAvailable;
    }
    return element_at(v, 1, 1);
}

const ExcelValue& lifted_argument_first(LazyArguments& slots, std::size_t i) { return first_element(slots.fetch(i)); }

const ExcelValue& lifted_argument_at(LazyArguments& slots, std::size_t i, std::uint64_t row, std::uint64_t column) {
    return element_at(slots.fetch(i), row, column);
}

}  // namespace array_lift

bool switch_values_match(const ExcelValue& x, const ExcelValue& v) {
    using V = ExcelValue;
    if (std::holds_alternative<V::Blank>(x.value)) {
        if (std::holds_alternative<V::Blank>(v.value)) return true;
        const auto* n = std::get_if<V::Number>(&v.value);
        return n && n->value == 0;
    }
    if (const auto* n = std::get_if<V::Number>(&x.value)) {
        if (const auto* m = std::get_if<V::Number>(&v.value)) return n->value == m->value;
        return std::holds_alternative<V::Blank>(v.value) && n->value == 0;
    }
    if (const auto* t = std::get_if<V::Text>(&x.value)) {
        const auto* u = std::get_if<V::Text>(&v.value);
        return u && t->value.size() == u->value.size() && base::ascii::equals_ignore_case(t->value, u->value);
    }
    if (const auto* l = std::get_if<V::Logical>(&x.value)) {
        const auto* m = std::get_if<V::Logical>(&v.value);
        return m && l->value == m->value;
    }
    return false;
}

ExcelValue iferror_element(std::uint64_t row, std::uint64_t column, const EvalValue& v, const EvalValue& fallback,
                           bool only_na) {
    const ExcelValue& x = array_lift::element_at(v, row, column);
    if (!is_error(x)) return x;
    if (only_na && !is_na(x)) return x;
    return array_lift::element_at(fallback, row, column);
}

bool FormulaEvaluator::formula_keeps_implicit_intersection() const {
    if (!current_formula_key) return false;
    const auto record = graph->formula_text(*current_formula_key, default_sheet);
    return record && record->second;
}

EvalValue FormulaEvaluator::eval_if(const Args& args) {
    if (args.size() < 2) return error(ErrorKind::Value);
    EvalValue test = eval_reference(args[0], eval(args[0]));
    if (std::holds_alternative<Areas>(test)) return error(ErrorKind::Value);
    auto branch = [&](std::size_t i) -> EvalValue {
        if (i >= args.size()) return ExcelValue::logical(false);
        if (args[i].is<Expr::Missing>()) return ExcelValue::number(0);
        return eval_reference(args[i], eval(args[i]));
    };
    const auto* range = std::get_if<ArrayValue>(&test);
    if (!range || range->values.rows * range->values.columns <= 1) {
        ExcelValue t = range ? (range->values.values.empty() ? ExcelValue::blank() : range->values.values.front())
                             : std::get<ExcelValue>(test);
        const auto b = coercion::to_bool(t);
        if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
        return branch(std::get<bool>(b) ? 1 : 2);
    }
    const auto& r = range->values;
    bool any_true = false, any_false = r.values.size() < r.rows * r.columns;
    for (const ExcelValue& x : r.values) {
        const auto b = coercion::to_bool(x);
        if (const bool* v = std::get_if<bool>(&b)) (*v ? any_true : any_false) = true;
        if (any_true && any_false) break;
    }
    std::optional<EvalValue> branches[2];
    if (any_true) branches[0] = branch(1);
    if (any_false) branches[1] = branch(2);
    std::uint64_t rows = r.rows, columns = r.columns;
    for (const auto& b : branches) {
        if (const auto shape = b ? multi_cell_shape(*b) : std::nullopt) {
            rows = std::max(rows, shape->first);
            columns = std::max(columns, shape->second);
        }
    }
    // The elements that choose a branch, as a value or an error.
    auto chosen_element = [&](const ExcelValue& t, std::uint64_t i, std::uint64_t j) -> ExcelValue {
        const auto b = coercion::to_bool(t);
        if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
        const auto& chosen = branches[std::get<bool>(b) ? 0 : 1];
        if (!chosen) return error(ErrorKind::NA);
        return array_lift::element_at(*chosen, i, j);
    };
    // The test's origin stays when every counted branch covers the same cells.
    std::optional<graph::CellId> origin;
    if (range->origin && formula_keeps_implicit_intersection()) {
        const bool all_same = std::all_of(std::begin(branches), std::end(branches), [&](const auto& b) {
            if (!b || !multi_cell_shape(*b)) return true;
            const auto& a = std::get<ArrayValue>(*b);
            return a.values.rows == r.rows && a.values.columns == r.columns && a.origin == range->origin;
        });
        if (all_same) origin = range->origin;
    }
    if (rows == r.rows && columns == r.columns && r.values.size() == rows * columns) {
        // The result takes the test's place, element by element.
        ArrayValue result = std::move(std::get<ArrayValue>(test));
        for (std::uint64_t k = 0; k < result.values.values.size(); ++k) {
            ExcelValue& x = result.values.values[k];
            x = chosen_element(x, k / columns + 1, k % columns + 1);
        }
        result.origin = origin;
        result.from_reference = false;
        result.declared_size.reset();
        return result;
    }
    auto out = result_list(rows, columns);
    if (!out) return error(out.error());
    for (std::uint64_t i = 1; i <= rows; ++i) {
        for (std::uint64_t j = 1; j <= columns; ++j) out->push_back(chosen_element(array_lift::element_at(test, i, j), i, j));
    }
    return array_result(std::move(*out), rows, columns, origin);
}

EvalValue FormulaEvaluator::eval_ifs(const Args& args) {
    if (args.size() < 2 || args.size() % 2 != 0) return error(ErrorKind::Value);
    return lazily_lifted(*this, args, [&](auto&& fetch) -> ExcelValue {
        for (std::size_t k = 0; k + 1 < args.size(); k += 2) {
            const auto b = coercion::to_bool(fetch(k));
            if (const auto* e = std::get_if<ErrorKind>(&b)) return error(*e);
            if (std::get<bool>(b)) return fetch(k + 1);
        }
        return error(ErrorKind::NA);
    });
}

EvalValue FormulaEvaluator::eval_switch(const Args& args) {
    if (args.size() < 3) return error(ErrorKind::Value);
    return lazily_lifted(*this, args, [&](auto&& fetch) { return switch_match(args.size(), fetch); });
}

EvalValue FormulaEvaluator::eval_iferror(const Args& args, bool only_na) {
    if (args.size() != 2) return error(ErrorKind::Value);
    EvalValue v = eval_reference(args[0], eval(args[0]));
    if (std::holds_alternative<Areas>(v)) return error(ErrorKind::Value);
    auto trips = [&](const ExcelValue& x) { return only_na ? is_na(x) : is_error(x); };
    bool trigger = false;
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        trigger = trips(*s);
    } else {
        const auto& values = std::get<ArrayValue>(v).values.values;
        trigger = std::any_of(values.begin(), values.end(), trips);
    }
    if (!trigger) return v;
    const EvalValue fallback =
        args[1].is<Expr::Missing>() ? EvalValue(ExcelValue::number(0)) : eval_reference(args[1], eval(args[1]));
    if (std::holds_alternative<Areas>(fallback)) return error(ErrorKind::Value);
    const auto* va = std::get_if<ArrayValue>(&v);
    const auto* fa = std::get_if<ArrayValue>(&fallback);
    if (!va && !fa) return fallback;
    const std::uint64_t rows = std::max<std::uint64_t>(va ? va->values.rows : 1, fa ? fa->values.rows : 1);
    const std::uint64_t columns = std::max<std::uint64_t>(va ? va->values.columns : 1, fa ? fa->values.columns : 1);
    auto out = result_list(rows, columns);
    if (!out) return error(out.error());
    for (std::uint64_t i = 1; i <= rows; ++i) {
        for (std::uint64_t j = 1; j <= columns; ++j) out->push_back(iferror_element(i, j, v, fallback, only_na));
    }
    return array_result(std::move(*out), rows, columns);
}

EvalValue FormulaEvaluator::eval_and(const Args& args) { return logical_fold(*this, args, Fold::And); }
EvalValue FormulaEvaluator::eval_or(const Args& args) { return logical_fold(*this, args, Fold::Or); }
EvalValue FormulaEvaluator::eval_xor(const Args& args) { return logical_fold(*this, args, Fold::Xor); }

EvalValue FormulaEvaluator::eval_not(const Args& args) {
    if (args.size() != 1) return error(ErrorKind::Value);
    const auto b = coercion::to_bool(eval_scalar(args[0]));
    if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
    return ExcelValue::logical(!std::get<bool>(b));
}

namespace table {

std::optional<EvalValue> logical_functions(FormulaEvaluator& ev, std::string_view name, const Args& args) {
    if (name == "IF") return ev.eval_if(args);
    if (name == "IFS") return ev.eval_ifs(args);
    if (name == "SWITCH") return ev.eval_switch(args);
    if (name == "IFERROR") return ev.eval_iferror(args, false);
    if (name == "IFNA") return ev.eval_iferror(args, true);
    if (name == "AND") return ev.eval_and(args);
    if (name == "OR") return ev.eval_or(args);
    if (name == "XOR") return ev.eval_xor(args);
    if (name == "NOT") return ev.eval_not(args);
    return std::nullopt;
}

}  // namespace table

}  // namespace pelkxl_calc::evaluator
