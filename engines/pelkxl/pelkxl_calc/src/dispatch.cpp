// The built-in function dispatcher and the dynamic-array functions it
// computes itself: PERCENTOF, TRIMRANGE, RANDARRAY, TABLE, FILTER, UNIQUE,
// EXPAND, SORT and SEQUENCE.
#include "pelkxl_calc/evaluator/dispatch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "base/ascii.hpp"
#include "filters_off.hpp"
#include "pelkxl_calc/evaluator/call_arguments.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/fast_hash.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using value::ErrorKind;
using value::ExcelValue;
using value::RangeValue;
using Args = std::vector<Expr>;

constexpr std::uint64_t kMaxResultCells = 1'048'576;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

bool omitted(const Args& args, std::size_t i) { return i >= args.size() || args[i].is<Expr::Missing>(); }

EvalValue array_of(std::vector<ExcelValue> values, std::size_t rows, std::size_t columns) {
    ArrayValue a;
    a.values = RangeValue{std::move(values), rows, columns};
    return a;
}

// An array's element at (r, c), blank past the stored values.
const ExcelValue& element(const RangeValue& a, std::size_t r, std::size_t c) {
    static const ExcelValue kBlank;
    const std::size_t i = r * a.columns + c;
    return i < a.values.size() ? a.values[i] : kBlank;
}

// The error held by a one-by-one array, if any.
std::optional<ErrorKind> single_error(const RangeValue& a) {
    if (a.rows != 1 || a.columns != 1 || a.values.empty()) return std::nullopt;
    if (const auto* e = std::get_if<ExcelValue::Error>(&a.values.front().value)) return e->kind;
    return std::nullopt;
}

// A present argument as a number (the number class), an error as its kind.
std::expected<double, ErrorKind> number_of(FormulaEvaluator& ev, const Expr& e) {
    const ExcelValue v = ev.eval_scalar(e);
    const auto x = convert_value(ValueParameterClass::Number, v, ArgumentOrigin::Direct, ev.date1904);
    if (!x) return std::unexpected(x.error());
    return **x;
}

std::expected<bool, ErrorKind> logical_of(FormulaEvaluator& ev, const Expr& e) {
    const auto b = coercion::to_bool(ev.eval_scalar(e));
    if (const auto* k = std::get_if<ErrorKind>(&b)) return std::unexpected(*k);
    return std::get<bool>(b);
}

// The whole numbers of an argument's elements (a scalar is one element).
std::expected<std::vector<double>, ErrorKind> number_list(FormulaEvaluator& ev, const Expr& e) {
    auto a = ev.eval_array_argument(e);
    if (!a) return std::unexpected(a.error());
    std::vector<double> out;
    for (std::size_t i = 0; i < a->values.rows * a->values.columns; ++i) {
        const ExcelValue& v = element(a->values, i / std::max<std::size_t>(a->values.columns, 1),
                                      i % std::max<std::size_t>(a->values.columns, 1));
        const auto x = convert_value(ValueParameterClass::Number, v, ArgumentOrigin::Direct, ev.date1904);
        if (!x) return std::unexpected(x.error());
        out.push_back(std::trunc(**x));
    }
    return out;
}

// Rows or columns of `a` picked by `items`, as an array.
EvalValue pick_items(const RangeValue& a, const std::vector<std::size_t>& items, bool by_column) {
    std::vector<ExcelValue> out;
    if (!by_column) {
        out.reserve(items.size() * a.columns);
        for (const std::size_t r : items) {
            for (std::size_t c = 0; c < a.columns; ++c) out.push_back(element(a, r, c));
        }
        return array_of(std::move(out), items.size(), a.columns);
    }
    out.reserve(items.size() * a.rows);
    for (std::size_t r = 0; r < a.rows; ++r) {
        for (const std::size_t c : items) out.push_back(element(a, r, c));
    }
    return array_of(std::move(out), a.rows, items.size());
}

EvalValue percentof(FormulaEvaluator& ev, const Args& args) {
    const auto part = ev.sum_argument_numbers(args[0]);
    if (!part) return error(part.error());
    const auto whole = ev.sum_argument_numbers(args[1]);
    if (!whole) return error(whole.error());
    if (*whole == 0) return error(ErrorKind::Div0);
    return ExcelValue::number(*part / *whole);
}

EvalValue sequence(FormulaEvaluator& ev, const Args& args) {
    double v[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (omitted(args, i)) continue;
        const auto x = i == 0 ? number_of(ev, args[i]) : optional_number_argument(&args[i], 1, ev);
        if (!x) return error(x.error());
        v[i] = *x;
    }
    const double rows = std::trunc(v[0]);
    const double columns = std::trunc(v[1]);
    if (!(rows >= 1 && rows <= 1'048'576) || !(columns >= 1 && columns <= 16'384)) return error(ErrorKind::Value);
    const auto r = static_cast<std::uint64_t>(rows);
    const auto c = static_cast<std::uint64_t>(columns);
    if (r * c > kMaxResultCells) return error(ErrorKind::Num);
    std::vector<ExcelValue> out;
    out.reserve(r * c);
    for (std::uint64_t k = 0; k < r * c; ++k) {
        const double x = v[2] + v[3] * static_cast<double>(k);
        if (!std::isfinite(x)) return error(ErrorKind::Num);
        out.push_back(ExcelValue::number(x));
    }
    return array_of(std::move(out), r, c);
}

EvalValue randarray(FormulaEvaluator& ev, const Args& args) {
    std::uint64_t counts[2] = {1, 1};
    for (std::size_t i = 0; i < 2; ++i) {
        if (omitted(args, i)) continue;
        const auto n = ev.eval_count_argument(args[i], kMaxResultCells);
        if (!n) return error(n.error());
        counts[i] = *n;
    }
    double bounds[2] = {0, 1};
    for (std::size_t i = 0; i < 2; ++i) {
        if (omitted(args, i + 2)) continue;
        const auto x = number_of(ev, args[i + 2]);
        if (!x) return error(x.error());
        bounds[i] = *x;
    }
    bool whole = false;
    if (!omitted(args, 4)) {
        const auto b = logical_of(ev, args[4]);
        if (!b) return error(b.error());
        whole = *b;
    }
    const std::uint64_t cells = counts[0] * counts[1];
    if (counts[0] == 0 || counts[1] == 0) return error(ErrorKind::Value);
    if (cells > kMaxResultCells) return error(ErrorKind::Num);
    if (bounds[0] > bounds[1]) return error(ErrorKind::Value);
    double low = bounds[0];
    double span = bounds[1] - bounds[0];
    if (whole) {
        low = std::ceil(bounds[0]);
        span = std::max(std::floor(bounds[1]) - low + 1, 0.0);
        if (span == 0) return error(ErrorKind::Value);
    }
    const std::string key = ev.current_formula_key ? *ev.current_formula_key : ev.current_sheet_name();
    std::vector<ExcelValue> out;
    out.reserve(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const double u = table::random_draw(key, ev.random_seed, ev.calculation_generation, ev.random_draws++);
        out.push_back(ExcelValue::number(whole ? low + std::floor(u * span) : low + u * span));
    }
    return array_of(std::move(out), counts[0], counts[1]);
}

EvalValue filter(FormulaEvaluator& ev, const Args& args) {
    auto array = ev.eval_array_argument(args[0]);
    if (!array) return error(array.error());
    auto include = ev.eval_array_argument(args[1]);
    if (!include) return error(include.error());
    const RangeValue& a = array->values;
    const RangeValue& in = include->values;
    bool by_column = false;
    if (in.columns == 1 && in.rows == a.rows) {
        by_column = false;
    } else if (in.rows == 1 && in.columns == a.columns) {
        by_column = true;
    } else {
        return error(ErrorKind::Value);
    }
    std::vector<std::size_t> kept;
    const std::size_t n = by_column ? in.columns : in.rows;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = coercion::to_bool(by_column ? element(in, 0, i) : element(in, i, 0));
        if (const auto* k = std::get_if<ErrorKind>(&b)) return error(*k);
        if (std::get<bool>(b)) kept.push_back(i);
    }
    if (kept.empty()) {
        if (omitted(args, 2)) return error(ErrorKind::Calc);
        return ev.eval(args[2]);
    }
    return pick_items(a, kept, by_column);
}

EvalValue unique(FormulaEvaluator& ev, const Args& args) {
    auto array = ev.eval_array_argument(args[0]);
    if (!array) return error(array.error());
    if (const auto k = single_error(array->values)) return error(*k);
    bool flags[2] = {false, false};
    for (std::size_t i = 0; i < 2; ++i) {
        if (omitted(args, i + 1)) continue;
        const auto b = logical_of(ev, args[i + 1]);
        if (!b) return error(b.error());
        flags[i] = *b;
    }
    const auto kept = table::unique_items(array->values, flags[0], flags[1]);
    if (kept.empty()) return error(ErrorKind::Value);
    return pick_items(array->values, kept, flags[0]);
}

EvalValue expand(FormulaEvaluator& ev, const Args& args) {
    auto array = ev.eval_array_argument(args[0]);
    if (!array) return error(array.error());
    if (const auto k = single_error(array->values)) return error(*k);
    const RangeValue& a = array->values;
    std::uint64_t extent[2] = {a.rows, a.columns};
    for (std::size_t i = 0; i < 2; ++i) {
        if (omitted(args, i + 1)) continue;
        const auto n = ev.eval_count_argument(args[i + 1], kMaxResultCells);
        if (!n) return error(n.error());
        extent[i] = *n;
    }
    if (extent[0] < a.rows || extent[1] < a.columns || extent[0] == 0 || extent[1] == 0 ||
        extent[0] * extent[1] > kMaxResultCells) {
        return error(ErrorKind::Value);
    }
    ExcelValue pad = error(ErrorKind::NA);
    if (!omitted(args, 3)) {
        const EvalValue v = ev.eval(args[3]);
        if (const auto* s = std::get_if<ExcelValue>(&v)) {
            pad = *s;
        } else if (const auto* p = std::get_if<ArrayValue>(&v); p && p->values.rows == 1 && p->values.columns == 1) {
            pad = element(p->values, 0, 0);
        } else {
            return error(ErrorKind::Value);
        }
    }
    std::vector<ExcelValue> out;
    out.reserve(extent[0] * extent[1]);
    for (std::uint64_t r = 0; r < extent[0]; ++r) {
        for (std::uint64_t c = 0; c < extent[1]; ++c) out.push_back(r < a.rows && c < a.columns ? element(a, r, c) : pad);
    }
    return array_of(std::move(out), extent[0], extent[1]);
}

EvalValue trimrange(FormulaEvaluator& ev, const Args& args) {
    auto array = ev.eval_array_argument(args[0]);
    if (!array) return error(array.error());
    int modes[2] = {3, 3};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto x = optional_number_argument(present_argument(args, i + 1), 3, ev);
        if (!x) return error(x.error());
        if (*x != std::trunc(*x) || *x < 0 || *x > 3) return error(ErrorKind::Value);
        modes[i] = static_cast<int>(*x);
    }
    const RangeValue& a = array->values;
    const auto extent = non_blank_extent(a);
    if (!extent) return error(ErrorKind::Ref);
    const std::size_t top = modes[0] & 1 ? extent->first_row : 0;
    const std::size_t bottom = modes[0] & 2 ? extent->last_row : a.rows - 1;
    const std::size_t left = modes[1] & 1 ? extent->first_column : 0;
    const std::size_t right = modes[1] & 2 ? extent->last_column : a.columns - 1;
    std::vector<ExcelValue> out;
    out.reserve((bottom - top + 1) * (right - left + 1));
    for (std::size_t r = top; r <= bottom; ++r) {
        for (std::size_t c = left; c <= right; ++c) out.push_back(element(a, r, c));
    }
    return array_of(std::move(out), bottom - top + 1, right - left + 1);
}

EvalValue sort(FormulaEvaluator& ev, const Args& args) {
    auto array = ev.eval_array_argument(args[0]);
    if (!array) return error(array.error());
    if (const auto k = single_error(array->values)) return error(*k);
    std::vector<double> indexes{1}, orders{1};
    if (!omitted(args, 1)) {
        auto list = number_list(ev, args[1]);
        if (!list) return error(list.error());
        indexes = std::move(*list);
    }
    if (!omitted(args, 2)) {
        auto list = number_list(ev, args[2]);
        if (!list) return error(list.error());
        orders = std::move(*list);
    }
    const auto by_column_value =
        coercion::to_bool(optional_value_argument(present_argument(args, 3), ExcelValue::logical(false), ev));
    if (const auto* k = std::get_if<ErrorKind>(&by_column_value)) return error(*k);
    const bool by_column = std::get<bool>(by_column_value);
    const RangeValue& a = array->values;
    const auto keys = sort_keys(a, indexes, orders, by_column);
    if (!keys) return error(keys.error());
    std::vector<std::size_t> items(by_column ? a.columns : a.rows);
    std::iota(items.begin(), items.end(), std::size_t{0});
    std::stable_sort(items.begin(), items.end(), [&](std::size_t x, std::size_t y) {
        for (const auto& [line, descending] : *keys) {
            const ExcelValue& vx = by_column ? element(a, line, x) : element(a, x, line);
            const ExcelValue& vy = by_column ? element(a, line, y) : element(a, y, line);
            const int c = value_utils::value_key_cmp(vx, vy);
            if (c != 0) return descending ? c > 0 : c < 0;
        }
        return false;
    });
    return pick_items(a, items, by_column);
}

// Names the dispatcher computes itself, or answers for; none when the
// name is not one of its own.
std::optional<EvalValue> own_function(FormulaEvaluator& ev, std::string_view name, const Args& args) {
    const std::size_t n = args.size();
    auto counted = [&](std::size_t lo, std::size_t hi, EvalValue (*f)(FormulaEvaluator&, const Args&)) -> EvalValue {
        if (n < lo || n > hi) return error(ErrorKind::Value);
        return f(ev, args);
    };
    // Dynamic arrays and tables.
    if (name == "PERCENTOF") return counted(2, 2, percentof);
    if (name == "TRIMRANGE") return counted(1, 3, trimrange);
    if (name == "RANDARRAY") return counted(0, 5, randarray);
    if (name == "TABLE") {
        if (n != 3 && n != 5) return error(ErrorKind::Value);
        // What-if data tables are not evaluated yet.
        return error(ErrorKind::Name);
    }
    if (name == "FILTER") return counted(2, 3, filter);
    if (name == "UNIQUE") return counted(1, 3, unique);
    if (name == "EXPAND") return counted(2, 4, expand);
    if (name == "SORT") return counted(1, 4, sort);
    if (name == "SEQUENCE") return counted(1, 4, sequence);
    return std::nullopt;
}

// The logical constants and JIS of the logical and text group.
std::optional<EvalValue> logical_and_text_group(std::string_view name, const Args& args) {
    if (name == "TRUE" || name == "FALSE") {
        if (!args.empty()) return error(ErrorKind::Value);
        return ExcelValue::logical(name == "TRUE");
    }
    if (name == "JIS") return error(ErrorKind::Name);
    return std::nullopt;
}

// Numbers that are not finite become #NUM!, array elements included.
EvalValue finite_only(EvalValue v) {
    auto fix = [](ExcelValue& x) {
        if (const auto* n = std::get_if<ExcelValue::Number>(&x.value); n && !std::isfinite(n->value)) {
            x = error(ErrorKind::Num);
        }
    };
    if (auto* s = std::get_if<ExcelValue>(&v)) fix(*s);
    if (auto* a = std::get_if<ArrayValue>(&v)) {
        for (auto& x : a->values.values) fix(x);
    }
    if (auto* list = std::get_if<Areas>(&v)) {
        for (auto& a : list->areas) {
            for (auto& x : a.values.values) fix(x);
        }
    }
    return v;
}

}  // namespace

namespace table {

double random_draw(std::string_view key, std::uint64_t seed, std::uint64_t generation, std::uint64_t counter) {
    const std::uint64_t h = fnv1a(key, kFnvOffset ^ seed);
    const std::uint64_t z = (generation * 0x9E3779B97F4A7C15ull) ^ (counter * 0xD1B54A32D192ED03ull) ^ h;
    return static_cast<double>(splitmix64(z) >> 11) / 9007199254740992.0;
}

std::vector<std::size_t> unique_items(const RangeValue& array, bool by_column, bool exactly_once) {
    const std::size_t items = by_column ? array.columns : array.rows;
    const std::size_t length = by_column ? array.rows : array.columns;
    auto at = [&](std::size_t item, std::size_t k) -> const ExcelValue& {
        return by_column ? element(array, k, item) : element(array, item, k);
    };
    // A key that equal items share: texts folded, -0 as 0.
    auto item_hash = [&](std::size_t item) {
        std::uint64_t h = kFnvOffset;
        for (std::size_t k = 0; k < length; ++k) {
            const ExcelValue& v = at(item, k);
            h = fnv1a_u64(v.tag(), h);
            if (const auto* n = std::get_if<ExcelValue::Number>(&v.value)) {
                h = fnv1a_u64(std::bit_cast<std::uint64_t>(n->value + 0.0), h);
            } else if (const auto* t = std::get_if<ExcelValue::Text>(&v.value)) {
                for (const char c : t->value) h = fnv1a_u64(static_cast<unsigned char>(base::ascii::to_lower(c)), h);
            } else if (const auto* l = std::get_if<ExcelValue::Logical>(&v.value)) {
                h = fnv1a_u64(l->value, h);
            } else if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) {
                h = fnv1a_u64(static_cast<std::uint64_t>(e->kind), h);
            }
        }
        return h;
    };
    // Each item's first equal item, found through the hash of its key.
    std::unordered_multimap<std::uint64_t, std::size_t> firsts;
    firsts.reserve(items);
    std::vector<std::size_t> first_of(items);
    std::vector<std::size_t> count(items, 0);
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint64_t h = item_hash(i);
        std::optional<std::size_t> found;
        for (auto [it, end] = firsts.equal_range(h); it != end; ++it) {
            if (value_utils::lines_equal(array, it->second + 1, i + 1, by_column)) {
                found = it->second;
                break;
            }
        }
        if (!found) {
            firsts.emplace(h, i);
            found = i;
        }
        first_of[i] = *found;
        ++count[*found];
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < items; ++i) {
        if (first_of[i] == i && (!exactly_once || count[i] == 1)) kept.push_back(i);
    }
    return kept;
}

std::optional<EvalValue> dispatch_function(FormulaEvaluator& ev, std::string_view name, const Args& args) {
    // Stage 1: the dynamic-array and table group; stage 2: the core family;
    // stage 3: the logical and text group; stage 4: the remaining families.
    // The families answer for no name until they exist.
    if (auto v = own_function(ev, name, args)) return finite_only(std::move(*v));
    if (auto v = logical_functions(ev, name, args)) return finite_only(std::move(*v));
    if (auto v = logical_and_text_group(name, args)) return finite_only(std::move(*v));
    if (auto v = dispatch_lookup_function(ev, name, args)) return finite_only(std::move(*v));
    return std::nullopt;
}

}  // namespace table

}  // namespace pelkxl_calc::evaluator
