// Function calls: the routing of a `Function` node to evaluator forms,
// custom functions, array lifting and the built-in dispatcher, and the
// element-by-element evaluation of lifted calls.
#include <algorithm>
#include <array>
#include <string>

#include "base/ascii.hpp"
#include "filters_off.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/function_registry.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using signatures::LiftMode;
using signatures::ParameterClasses;
using Args = std::vector<Expr>;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

// Never lifted over a multi-cell reference (byte order).
constexpr std::array<std::string_view, 98> kNoReferenceLifting = {
    "ACCRINT",     "ACCRINTM",    "AMORDEGRC",   "AMORLINC",    "BESSELI",      "BESSELJ",          "BESSELK",
    "BESSELY",     "BIN2DEC",     "BIN2HEX",     "BIN2OCT",     "COMPLEX",      "CONVERT",          "COUPDAYBS",
    "COUPDAYS",    "COUPDAYSNC",  "COUPNCD",     "COUPNUM",     "COUPPCD",      "CUMIPMT",          "CUMPRINC",
    "DEC2BIN",     "DEC2HEX",     "DEC2OCT",     "DELTA",       "DISC",         "DOLLARDE",         "DOLLARFR",
    "DURATION",    "EDATE",       "EFFECT",      "EOMONTH",     "ERF",          "ERF.PRECISE",      "ERFC",
    "ERFC.PRECISE", "FVSCHEDULE", "GESTEP",      "HEX2BIN",     "HEX2DEC",      "HEX2OCT",          "IMABS",
    "IMAGINARY",   "IMARGUMENT",  "IMCONJUGATE", "IMCOS",       "IMCOSH",       "IMCOT",            "IMCSC",
    "IMCSCH",      "IMDIV",       "IMEXP",       "IMLN",        "IMLOG10",      "IMLOG2",           "IMPOWER",
    "IMREAL",      "IMSEC",       "IMSECH",      "IMSIN",       "IMSINH",       "IMSQRT",           "IMSUB",
    "IMTAN",       "INTRATE",     "ISEVEN",      "ISODD",       "MDURATION",    "MROUND",           "NETWORKDAYS",
    "NETWORKDAYS.INTL", "NOMINAL", "OCT2BIN",    "OCT2DEC",     "OCT2HEX",      "ODDFPRICE",        "ODDFYIELD",
    "ODDLPRICE",   "ODDLYIELD",   "PRICE",       "PRICEDISC",   "PRICEMAT",     "QUOTIENT",         "RECEIVED",
    "SERIESSUM",   "SQRTPI",      "TBILLEQ",     "TBILLPRICE",  "TBILLYIELD",   "WEEKNUM",          "WORKDAY",
    "WORKDAY.INTL", "XIRR",       "XNPV",        "YEARFRAC",    "YIELD",        "YIELDDISC",        "YIELDMAT",
};

// Arguments that are arrays by nature: evaluated with implicit intersection off.
constexpr std::array<std::string_view, 12> kArrayFunctions = {
    "ROWS", "COLUMNS", "MMULT", "MDETERM", "MINVERSE", "TRANSPOSE", "FREQUENCY", "TREND", "LINEST", "LOGEST",
    "GROWTH", "SUMPRODUCT",
};

// Forms the evaluator binds names or takes lambdas for (ANCHORARRAY not yet).
constexpr std::array<std::string_view, 11> kNameForms = {
    "LET", "LAMBDA", "ISOMITTED", "MAP", "REDUCE", "SCAN", "BYROW", "BYCOL", "MAKEARRAY", "ANCHORARRAY", "TABLE",
};

bool listed(std::span<const std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Restores implicit intersection when the scope ends.
class IntersectionScope {
public:
    IntersectionScope(FormulaEvaluator& ev, bool on) : ev_(ev), saved_(ev.implicit_intersection) {
        ev_.implicit_intersection = on;
    }
    IntersectionScope(const IntersectionScope&) = delete;
    IntersectionScope& operator=(const IntersectionScope&) = delete;
    ~IntersectionScope() { ev_.implicit_intersection = saved_; }

private:
    FormulaEvaluator& ev_;
    bool saved_;
};

// A lift scope on the binding stack for one lifted call.
class LiftScope {
public:
    explicit LiftScope(FormulaEvaluator& ev) : ev_(ev) { ev_.lexical_scopes.emplace_back(); }
    LiftScope(const LiftScope&) = delete;
    LiftScope& operator=(const LiftScope&) = delete;
    ~LiftScope() { ev_.lexical_scopes.pop_back(); }
    void bind(const std::string& name, EvalValue v) {
        auto& scope = ev_.lexical_scopes.back();
        if (const auto it = scope.find(name); it != scope.end()) {
            it->second.value = std::move(v);
        } else {
            scope.emplace(name, LexicalBinding{std::move(v)});
        }
    }

private:
    FormulaEvaluator& ev_;
};

std::string lift_name(std::size_t position) { return "__PELKXL_LIFT_" + std::to_string(position); }

std::size_t element_count(const EvalValue& v) {
    if (const auto* a = std::get_if<ArrayValue>(&v)) return a->values.rows * a->values.columns;
    return 1;
}

// One-element values read as that element.
std::optional<ExcelValue> single_element(const EvalValue& v) {
    if (const auto* s = std::get_if<ExcelValue>(&v)) return *s;
    if (const auto* a = std::get_if<ArrayValue>(&v); a && a->values.rows == 1 && a->values.columns == 1) {
        return a->values.values.empty() ? ExcelValue::blank() : a->values.values.front();
    }
    return std::nullopt;
}

// Whether INDEX or XLOOKUP is lifted: INDEX over several row or column
// numbers, XLOOKUP over several lookup values.
bool lifts_index_or_xlookup(LiftMode mode, const std::vector<array_lift::ValueArgument>& values) {
    for (const auto& v : values) {
        if (element_count(v.value) <= 1) continue;
        if (mode == LiftMode::Index && (v.position == 1 || v.position == 2)) return true;
        if (mode == LiftMode::Lookup && v.position == 0) return true;
    }
    return false;
}

}  // namespace

EvalValue FormulaEvaluator::call_function_or_name_error(std::string_view name, const Args& args) {
    const IntersectionScope off(*this, false);
    auto v = table::dispatch_function(*this, name, args);
    if (!v) return error(ErrorKind::Name);
    return std::move(*v);
}

EvalValue FormulaEvaluator::broadcast_lifted_call(std::string_view name, const Args& args,
                                                  const std::vector<array_lift::ValueArgument>& values,
                                                  const ParameterClasses& entry) {
    std::uint64_t rows = 1, columns = 1;
    for (const auto& v : values) {
        const auto* a = std::get_if<ArrayValue>(&v.value);
        if (!a || a->values.rows * a->values.columns <= 1) continue;
        rows = std::max<std::uint64_t>(rows, a->values.rows);
        columns = std::max<std::uint64_t>(columns, a->values.columns);
    }
    std::uint64_t cells = 0;
    if (__builtin_mul_overflow(rows, columns, &cells) || cells > kMaxRangeCells) return error(ErrorKind::Value);

    Args rewritten = args;
    LiftScope scope(*this);
    std::vector<std::string> names;
    for (const auto& v : values) {
        names.push_back(lift_name(v.position));
        rewritten[v.position] = Expr::name(names.back());
        if (element_count(v.value) <= 1) scope.bind(names.back(), v.value);
    }
    std::vector<ExcelValue> out;
    out.reserve(cells);
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < columns; ++c) {
            std::optional<std::size_t> out_of_range;
            for (std::size_t k = 0; k < values.size(); ++k) {
                const auto& v = values[k];
                const auto* a = std::get_if<ArrayValue>(&v.value);
                if (!a || a->values.rows * a->values.columns <= 1) continue;
                const std::uint64_t ar = a->values.rows == 1 ? 0 : r;
                const std::uint64_t ac = a->values.columns == 1 ? 0 : c;
                ExcelValue x = error(ErrorKind::NA);
                if (ar < a->values.rows && ac < a->values.columns) {
                    const std::uint64_t i = ar * a->values.columns + ac;
                    x = i < a->values.values.size() ? a->values.values[i] : ExcelValue::blank();
                } else if (!out_of_range || v.position < *out_of_range) {
                    out_of_range = v.position;
                }
                scope.bind(names[k], std::move(x));
            }
            // Arguments checked by their letters, in position order, until one fails.
            std::optional<ExcelValue> failed;
            for (std::size_t p = 0; p < rewritten.size() && !failed; ++p) {
                const char letter = entry.letter(p);
                if (letter == 'A') continue;
                if (out_of_range && *out_of_range == p) {
                    failed = error(ErrorKind::NA);
                    break;
                }
                if (letter == 'V') {
                    (void)eval(rewritten[p]);
                    continue;
                }
                const ExcelValue x = eval_scalar(rewritten[p]);
                if (std::holds_alternative<ExcelValue::Error>(x.value)) {
                    failed = x;
                } else if (x.tag() > 4) {
                    failed = error(ErrorKind::Value);
                } else if (letter == 'L') {
                    if (std::holds_alternative<ErrorKind>(coercion::to_bool(x))) failed = error(ErrorKind::Value);
                } else if (letter != 'T') {
                    const auto cls = class_of_letter(letter);
                    const auto n = convert_value(*cls, x, ArgumentOrigin::Direct, date1904);
                    if (!n) failed = error(n.error());
                }
            }
            if (failed) {
                out.push_back(std::move(*failed));
                continue;
            }
            const EvalValue v = call_function_or_name_error(name, rewritten);
            if (const auto x = single_element(v)) {
                out.push_back(*x);
            } else if (const auto* a = std::get_if<ArrayValue>(&v); a && name == "XLOOKUP") {
                out.push_back(a->values.values.empty() ? ExcelValue::blank() : a->values.values.front());
            } else {
                out.push_back(error(ErrorKind::Value));
            }
        }
    }
    if (out.size() == 1) return std::move(out.front());
    ArrayValue result;
    result.values = value::RangeValue{std::move(out), rows, columns};
    return result;
}

EvalValue FormulaEvaluator::call_with_lifted_values(std::string_view name, const Args& args,
                                                    const std::vector<array_lift::ValueArgument>& values) {
    Args rewritten = args;
    std::vector<std::pair<std::string, EvalValue>> bound;
    for (const auto& v : values) {
        if (const auto x = single_element(v.value)) {
            if (const auto* n = std::get_if<ExcelValue::Number>(&x->value)) {
                rewritten[v.position] = Expr::number(n->value);
            } else if (const auto* t = std::get_if<ExcelValue::Text>(&x->value)) {
                rewritten[v.position] = Expr::text(t->value);
            } else if (const auto* l = std::get_if<ExcelValue::Logical>(&x->value)) {
                rewritten[v.position] = Expr::boolean(l->value);
            } else {
                rewritten[v.position] = Expr::name(lift_name(v.position));
                bound.emplace_back(lift_name(v.position), *x);
            }
        } else if (!args[v.position].is<Expr::Reference>() && !args[v.position].is<Expr::RelativeReference>()) {
            rewritten[v.position] = Expr::name(lift_name(v.position));
            bound.emplace_back(lift_name(v.position), v.value);
        }
    }
    if (bound.empty()) return call_function_or_name_error(name, rewritten);
    LiftScope scope(*this);
    for (auto& [n, v] : bound) scope.bind(n, std::move(v));
    return call_function_or_name_error(name, rewritten);
}

std::expected<std::optional<Args>, ErrorKind> FormulaEvaluator::rewrite_reference_arguments(
    std::string_view name, const Args& written_args, bool lambda_callee) const {
    // References become absolute reference texts, but for the arguments
    // SUMIFS and its kin, COUNTIFS, VLOOKUP and HLOOKUP read as ranges.
    std::optional<Args> rewritten;
    const bool custom = lambda_callee || custom_functions.contains(name);
    if (std::any_of(written_args.begin(), written_args.end(), [](const Expr& a) { return expr_contains_reference(a); })) {
        const auto anchor = reference_anchor();
        if (!anchor) return std::unexpected(ErrorKind::Ref);
        const bool kept_all = !custom && (name == "VLOOKUP" || name == "HLOOKUP");
        if (!kept_all) {
            const bool ifs = !custom && (name == "SUMIFS" || name == "MAXIFS" || name == "MINIFS" || name == "AVERAGEIFS");
            const bool countifs = !custom && name == "COUNTIFS";
            const auto sheet_name = [this](graph::SheetId id) -> std::optional<std::string_view> {
                if (id >= graph->sheet_names().size()) return std::nullopt;
                return graph->sheet_names()[id];
            };
            rewritten.emplace();
            for (std::size_t i = 0; i < written_args.size(); ++i) {
                const Expr& a = written_args[i];
                const auto* rel = a.as<Expr::RelativeReference>();
                const bool range_node = rel && !rel->reference.single_cell;
                const bool keep = range_node && ((ifs && (i == 0 || i % 2 == 1)) || (countifs && i % 2 == 0));
                rewritten->push_back(keep ? a : a.map_references(*anchor, sheet_name));
            }
        }
    }
    return rewritten;
}

EvalValue FormulaEvaluator::eval_function_call(std::string_view written, const Args& written_args) {
    const bool lower = std::any_of(written.begin(), written.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const std::string upper_text = lower ? base::ascii::to_upper(written) : std::string();
    const std::string_view name = lower ? std::string_view(upper_text) : written;

    const bool custom = custom_functions.contains(name);
    auto rewritten = rewrite_reference_arguments(name, written_args);
    if (!rewritten) return error(rewritten.error());
    const Args& args = *rewritten ? **rewritten : written_args;

    const IntersectionScope intersection(*this, implicit_intersection && !listed(kArrayFunctions, name));

    if (listed(kNameForms, name)) {
        // TABLE is the dispatcher's; the others bind names or take lambdas.
        if (name == "TABLE") return call_function_or_name_error(name, args);
        if (name == "LET") return eval_let(args);
        if (name == "LAMBDA") {
            if (args.empty()) return error(ErrorKind::Value);
            return error(valid_parameter_names(std::span<const Expr>(args.data(), args.size() - 1)) ? ErrorKind::Calc
                                                                                                   : ErrorKind::Value);
        }
        if (name == "ISOMITTED") {
            if (args.size() != 1) return error(ErrorKind::Value);
            if (args[0].is<Expr::Missing>()) return ExcelValue::logical(true);
            const auto* n = args[0].as<Expr::Name>();
            const auto b = n ? lookup_lexical_binding(n->text) : std::nullopt;
            return ExcelValue::logical(b && b->kind == LexicalBinding::Kind::Omitted);
        }
        if (name == "MAP") return eval_map(args);
        if (name == "REDUCE" || name == "SCAN") return eval_reduce_scan(args, name == "SCAN");
        if (name == "BYROW" || name == "BYCOL") return eval_by_row_col(args, name == "BYROW");
        if (name == "MAKEARRAY") return eval_makearray(args);
        return error(ErrorKind::Name);
    }
    if (name != "SINGLE") {
        if (const auto lambda = resolve_function_lambda(name)) {
            auto lambda_args = rewrite_reference_arguments(name, written_args, true);
            if (!lambda_args) return error(lambda_args.error());
            const Args& call_args = *lambda_args ? **lambda_args : written_args;
            const detail::AggregationFiltersOff filters_off(*this);
            std::vector<LexicalBinding> bindings;
            bindings.reserve(call_args.size());
            for (const Expr& a : call_args) bindings.push_back(bind_argument(a));
            return eval_with_depth_guard(*lambda, std::move(bindings));
        }
    }
    if (name == "SINGLE") {
        if (args.size() != 1) return error(ErrorKind::Value);
        const detail::AggregationFiltersOff filters_off(*this);
        const EvalValue v = eval_reference(args[0], eval(args[0]));
        if (const auto* s = std::get_if<ExcelValue>(&v)) return *s;
        const auto* a = std::get_if<ArrayValue>(&v);
        if (!a) return error(ErrorKind::Value);
        if (const auto x = intersect_with_formula_cell(*a, current_formula_key.value_or(std::string()))) return *x;
        if (a->values.rows > 0 && a->values.columns > 0 && !a->values.values.empty()) return a->values.values.front();
        return ExcelValue::blank();
    }
    if (custom) {
        // Custom functions are not called yet.
        return error(ErrorKind::Name);
    }

    const ParameterClasses* entry = signatures::lookup(name);
    if (!entry) return call_function_or_name_error(name, args);
    if (name == "XLOOKUP" || name == "INDEX") {
        if (current_formula_key && is_single_cell_array_formula(*current_formula_key)) {
            return call_function_or_name_error(name, args);
        }
    }

    // The arguments evaluated for lifting.
    std::vector<array_lift::ValueArgument> values;
    {
        const detail::AggregationFiltersOff filters_off(*this);
        std::size_t position = 0;
        while (const auto candidate = next_lift_candidate(args, *entry, position)) {
            const Expr& a = *candidate->second;
            values.push_back({eval_reference(a, eval(a)), candidate->first});
        }
    }
    // Without a value argument the dispatcher evaluates the call, with
    // implicit intersection off either way.
    if (values.empty()) return call_function_or_name_error(name, args);
    if (std::binary_search(kNoReferenceLifting.begin(), kNoReferenceLifting.end(), name)) {
        std::vector<array_lift::ValueArgument> references, rest;
        for (auto& v : values) {
            const Expr& a = args[v.position];
            const auto* arr = std::get_if<ArrayValue>(&v.value);
            const bool reference_range = arr && element_count(v.value) > 1 &&
                                         (a.is<Expr::Reference>() || a.is<Expr::RelativeReference>() ||
                                          (a.is<Expr::Name>() && arr->origin));
            (reference_range ? references : rest).push_back(std::move(v));
        }
        if (!references.empty()) {
            const bool rest_has_array = std::any_of(rest.begin(), rest.end(),
                                                    [](const auto& v) { return element_count(v.value) > 1; });
            if (rest_has_array) {
                for (auto& r : references) rest.push_back({error(ErrorKind::Value), r.position});
                std::stable_sort(rest.begin(), rest.end(),
                                 [](const auto& x, const auto& y) { return x.position < y.position; });
            } else if (rest.empty()) {
                return call_function_or_name_error(name, args);
            } else {
                return call_with_lifted_values(name, args, rest);
            }
        }
        values = std::move(rest);
    }
    const bool multi = std::any_of(values.begin(), values.end(), [](const auto& v) { return element_count(v.value) > 1; });
    if (multi && (entry->lift_mode == LiftMode::Elementwise || lifts_index_or_xlookup(entry->lift_mode, values))) {
        return broadcast_lifted_call(name, args, values, *entry);
    }
    return call_with_lifted_values(name, args, values);
}

}  // namespace pelkxl_calc::evaluator
