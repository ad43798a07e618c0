// Shared argument routines of the function families.
#include "pelkxl_calc/evaluator/call_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

namespace ref = pelkxl_formula::reference;
using parser::Expr;
using value::RangeValue;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

template <class T>
std::expected<std::vector<T>, ErrorKind> try_vec(std::size_t n) {
    std::vector<T> out;
    if (n == 0) return out;
    if (n > out.max_size()) return std::unexpected(ErrorKind::Num);
    try {
        out.reserve(n);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ErrorKind::Num);
    } catch (const std::length_error&) {
        return std::unexpected(ErrorKind::Num);
    }
    return out;
}

// One value as a number by the number class (blank 0, logicals 1 or 0,
// numeric or date text); `logicals` off makes a logical #VALUE!.
std::expected<double, ErrorKind> scalar_number(const ExcelValue& v, bool date1904, bool logicals) {
    if (!logicals && v.tag() == 3) return std::unexpected(ErrorKind::Value);
    const auto x = convert_value(ValueParameterClass::Number, v, ArgumentOrigin::Direct, date1904);
    if (!x) return std::unexpected(x.error());
    return **x;
}

std::expected<std::vector<double>, ErrorKind> scalar_numbers(FormulaEvaluator& ev, std::span<const Expr> args,
                                                            bool logicals) {
    std::vector<double> out;
    out.reserve(args.size());
    for (const Expr& e : args) {
        const auto x = scalar_number(ev.eval_scalar(e), ev.date1904, logicals);
        if (!x) return std::unexpected(x.error());
        out.push_back(*x);
    }
    return out;
}

// The numbers of an argument's elements: #VALUE! for an element that is no
// number, #NUM! for one that is not finite.
std::expected<ArrayValue, ErrorKind> number_array(FormulaEvaluator& ev, const Expr& e, std::vector<double>& out) {
    auto a = ev.eval_array_argument(e);
    if (!a) return std::unexpected(a.error());
    const std::uint64_t cells = a->values.rows * a->values.columns;
    out.clear();
    out.reserve(cells);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const ExcelValue* v = i < a->values.values.size() ? &a->values.values[i] : nullptr;
        if (v && v->tag() == 4) return std::unexpected(std::get<ExcelValue::Error>(v->value).kind);
        const auto* n = v ? std::get_if<ExcelValue::Number>(&v->value) : nullptr;
        if (!n) return std::unexpected(ErrorKind::Value);
        if (!std::isfinite(n->value)) return std::unexpected(ErrorKind::Num);
        out.push_back(n->value);
    }
    return a;
}

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

ExcelValue array_element(const RangeValue& array, std::uint64_t row, std::uint64_t column) {
    if (row < 1 || column < 1 || row > array.rows || column > array.columns) return ExcelValue::number(0);
    const std::uint64_t i = (row - 1) * array.columns + (column - 1);
    if (i >= array.values.size() || array.values[i].tag() == 0) return ExcelValue::number(0);
    return array.values[i];
}

std::expected<std::vector<ExcelValue>, ErrorKind> try_value_vec(std::size_t n) { return try_vec<ExcelValue>(n); }
std::expected<std::vector<std::uint64_t>, ErrorKind> try_index_vec(std::size_t n) { return try_vec<std::uint64_t>(n); }

const Expr* present_argument(const std::vector<Expr>& args, std::size_t i) {
    if (i >= args.size() || args[i].is<Expr::Missing>()) return nullptr;
    return &args[i];
}

ExcelValue FormulaEvaluator::eval_first_value(const Expr& e) {
    EvalValue v = eval(e);
    if (auto* s = std::get_if<ExcelValue>(&v)) return std::move(*s);
    if (auto* a = std::get_if<ArrayValue>(&v)) {
        return a->values.values.empty() ? ExcelValue::blank() : std::move(a->values.values.front());
    }
    return error(ErrorKind::Value);
}

std::expected<ArrayValue, ErrorKind> FormulaEvaluator::eval_array_argument(const Expr& e) {
    EvalValue v = eval(e);
    if (auto* a = std::get_if<ArrayValue>(&v)) {
        const auto& r = a->values;
        if (r.rows < 1 || r.rows > kGridRows || r.columns < 1 || r.columns > kGridColumns) {
            return std::unexpected(ErrorKind::Value);
        }
        // Elements past the stored values read as blank.
        const std::uint64_t cells = r.rows * r.columns;
        if (a->values.values.size() < cells && cells <= kMaxRangeCells) a->values.values.resize(cells);
        return std::move(*a);
    }
    auto* s = std::get_if<ExcelValue>(&v);
    if (!s) return std::unexpected(ErrorKind::Value);
    if (const auto* err = std::get_if<ExcelValue::Error>(&s->value)) {
        // A referenced cell's error is data; a computed or typed one stops the call.
        const auto* text = e.as<Expr::Reference>();
        const auto* name = e.as<Expr::Name>();
        const bool reference_like = e.is<Expr::RelativeReference>() ||
                                    (name && !error_utils::error_literal_kind(name->text)) ||
                                    (text && !text->text.starts_with('#'));
        if (!reference_like) return std::unexpected(err->kind);
    }
    auto one = try_value_vec(1);
    if (!one) return std::unexpected(one.error());
    one->push_back(std::move(*s));
    ArrayValue a;
    a.values = RangeValue{std::move(*one), 1, 1};
    return a;
}

std::expected<std::uint64_t, ErrorKind> FormulaEvaluator::eval_count_argument(const Expr& e, std::uint64_t bound) {
    const ExcelValue v = eval_first_value(e);
    const auto x = convert_value(ValueParameterClass::Number, v, ArgumentOrigin::Direct, date1904);
    if (!x) return std::unexpected(x.error());
    const double n = std::trunc(**x);
    if (std::isnan(n) || n > static_cast<double>(bound)) return std::unexpected(ErrorKind::Num);
    if (n < 1) return std::unexpected(ErrorKind::Value);
    return static_cast<std::uint64_t>(n);
}

EvalValue FormulaEvaluator::eval_optional_or_one(const Expr* e) {
    if (!e || e->is<Expr::Missing>()) return ExcelValue::number(1);
    return eval(*e);
}

std::optional<graph::CellId> FormulaEvaluator::origin_if_implicit(std::optional<graph::CellId> origin) const {
    if (!origin || !current_formula_key) return origin;
    const auto text = graph->formula_text(*current_formula_key, default_sheet);
    if (!text) return origin;
    // A registered formula keeps the origin only under implicit intersection.
    return text->second ? origin : std::nullopt;
}

bool FormulaEvaluator::is_single_cell_array_formula(std::string_view key) const {
    const auto it = legacy_array_ranges.find(key);
    return it != legacy_array_ranges.end() && it->second.height == 1 && it->second.width == 1;
}

std::expected<double, ErrorKind> optional_number_argument(const Expr* e, double fallback, FormulaEvaluator& ev) {
    if (!e || e->is<Expr::Missing>()) return fallback;
    return scalar_number(ev.eval_first_value(*e), ev.date1904, true);
}

ExcelValue optional_value_argument(const Expr* e, ExcelValue fallback, FormulaEvaluator& ev) {
    if (!e || e->is<Expr::Missing>()) return fallback;
    return ev.eval_first_value(*e);
}

EvalValue optional_evaluated_argument(const Expr* e, EvalValue kept, FormulaEvaluator& ev) {
    if (!e || e->is<Expr::Missing>()) return kept;
    return ev.eval(*e);
}

ExcelValue value_or_fallback(std::optional<ExcelValue> v, ExcelValue fallback, bool keep_blank) {
    if (!v) return fallback;
    if (v->tag() == 0 && !keep_blank) return ExcelValue::number(0);
    return std::move(*v);
}

std::expected<bool, ErrorKind> filter_row_test(const RangeValue* filter, std::uint64_t row) {
    if (!filter) return true;
    ExcelValue v = ExcelValue::blank();
    if (row >= 1 && row <= filter->rows) {
        const std::uint64_t i = (row - 1) * filter->columns;
        if (i < filter->values.size()) v = filter->values[i];
    }
    const auto b = coercion::to_bool(v);
    if (const auto* k = std::get_if<ErrorKind>(&b)) return std::unexpected(*k);
    return std::get<bool>(b);
}

std::vector<ColumnGroup> column_groups(std::span<const std::uint64_t> selected_rows) {
    return {ColumnGroup{{}, std::vector<std::uint64_t>(selected_rows.begin(), selected_rows.end())}};
}

std::expected<LinearModelInput, ErrorKind> linear_model_input(FormulaEvaluator& ev, const Expr& known_y,
                                                              const Expr* known_x, std::uint8_t layout,
                                                              bool logarithm) {
    LinearModelInput in;
    in.layout = layout;
    if (known_x) {
        auto x = number_array(ev, *known_x, in.known_x);
        if (!x) return std::unexpected(x.error());
        in.x_rows = x->values.rows;
        in.x_columns = x->values.columns;
    }
    auto y = number_array(ev, known_y, in.known_y);
    if (!y) return std::unexpected(y.error());
    if (logarithm) {
        for (double& v : in.known_y) {
            if (!(v > 0)) return std::unexpected(ErrorKind::Num);
            v = std::log(v);
        }
    }
    if (!known_x) {
        in.known_x.resize(in.known_y.size());
        for (std::size_t i = 0; i < in.known_x.size(); ++i) in.known_x[i] = static_cast<double>(i + 1);
        in.x_rows = in.known_y.size();
        in.x_columns = 1;
    }
    in.variables = layout == 0 ? 1 : layout == 1 ? in.x_columns : in.x_rows;
    return in;
}

std::vector<std::vector<double>> variable_columns(const LinearModelInput& in) {
    const std::size_t n = in.known_y.size();
    std::vector<std::vector<double>> out(in.variables);
    if (n == 0) return out;
    const std::uint64_t c = in.x_columns;
    for (std::uint64_t v = 0; v < in.variables; ++v) {
        auto& list = out[v];
        list.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t i = in.layout == 0 ? k : in.layout == 1 ? v + k * c : v * c + k;
            list.push_back(in.known_x[i]);
        }
    }
    return out;
}

namespace array_lift {

std::pair<std::vector<ValueArgument>, std::vector<ValueArgument>> split_lifted_arguments(
    std::vector<ValueArgument> values, std::span<const Expr> args) {
    std::vector<ValueArgument> lifted, rest;
    for (auto& v : values) {
        const auto* a = std::get_if<ArrayValue>(&v.value);
        const Expr* e = v.position < args.size() ? &args[v.position] : nullptr;
        const bool reference = e && (e->is<Expr::Reference>() || e->is<Expr::RelativeReference>() ||
                                     (e->is<Expr::Name>() && a && a->origin));
        (a && a->values.rows * a->values.columns >= 2 && reference ? lifted : rest).push_back(std::move(v));
    }
    return {std::move(lifted), std::move(rest)};
}

}  // namespace array_lift

std::expected<std::vector<double>, ErrorKind> collect_argument_numbers(FormulaEvaluator& ev,
                                                                      std::span<const Expr> args) {
    return scalar_numbers(ev, args, false);
}

std::expected<std::vector<double>, ErrorKind> collect_cash_flows(FormulaEvaluator& ev, std::span<const Expr> args) {
    return scalar_numbers(ev, args, true);
}

void evaluate_call_arguments(FormulaEvaluator& ev, std::span<const Expr> args, std::vector<CallArgument>& out) {
    out.reserve(out.size() + args.size());
    for (const Expr& e : args) {
        if (e.is<Expr::Missing>()) {
            out.push_back({CallArgument::Missing{}});
        } else if (auto l = ev.lambda_from_expr(e)) {
            out.push_back({std::move(*l)});
        } else {
            out.push_back({ev.eval(e)});
        }
    }
}

std::vector<CallArgument> evaluate_call_arguments(FormulaEvaluator& ev, std::span<const Expr> args) {
    std::vector<CallArgument> out;
    evaluate_call_arguments(ev, args, out);
    return out;
}

void flatten_argument_values(FormulaEvaluator& ev, std::span<const Expr> args,
                             const std::function<bool(const ExcelValue&)>& visit) {
    for (const Expr& e : args) {
        const EvalValue v = ev.eval(e);
        if (const auto* s = std::get_if<ExcelValue>(&v)) {
            if (!visit(*s)) return;
            continue;
        }
        auto each = [&](const ArrayValue& a) {
            for (const ExcelValue& x : a.values.values) {
                if (!visit(x)) return false;
            }
            return true;
        };
        if (const auto* a = std::get_if<ArrayValue>(&v)) {
            if (!each(*a)) return;
            continue;
        }
        for (const auto& a : std::get<Areas>(v).areas) {
            if (!each(a)) return;
        }
    }
}

std::vector<ExcelValue> flatten_values(const EvalValue& v) {
    std::vector<ExcelValue> out;
    if (const auto* a = std::get_if<ArrayValue>(&v)) return a->values.values;
    if (const auto* list = std::get_if<Areas>(&v)) {
        for (const auto& a : list->areas) out.insert(out.end(), a.values.values.begin(), a.values.values.end());
    }
    return out;
}

std::vector<ExcelValue> flatten_row_values(const std::vector<std::vector<ExcelValue>>& rows,
                                           const std::vector<ExcelValue>& trailing) {
    std::vector<ExcelValue> out;
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

std::expected<std::vector<std::string>, ErrorKind> value_texts(std::span<const ExcelValue> values) {
    std::vector<std::string> out;
    for (const ExcelValue& v : values) {
        if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) return std::unexpected(e->kind);
        if (v.tag() == 0) continue;
        out.push_back(value_utils::value_to_text(v));
    }
    return out;
}

std::vector<std::string> split_date_words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = base::utf8::next(text, pos);
        if (!c) {
            // An undecodable byte belongs to the word.
            word.push_back(text[start]);
            pos = start + 1;
            continue;
        }
        if (*c == ',' || *c == '-' || is_unicode_space(*c)) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
            continue;
        }
        word.append(text.substr(start, pos - start));
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

std::vector<std::string> column_letters_range(std::uint32_t first, std::uint32_t last) {
    std::vector<std::string> out;
    for (std::uint64_t c = first; c <= last; ++c) out.push_back(ref::col_letter(static_cast<std::uint32_t>(c)));
    return out;
}

std::vector<ExcelValue> numbers_to_values(std::span<const double> numbers) {
    std::vector<ExcelValue> out;
    out.reserve(numbers.size());
    for (const double x : numbers) out.push_back(ExcelValue::number(x));
    return out;
}

std::string ascii_digits(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

std::vector<ExcelValue> array_cells_row_major(const RangeValue& array, std::uint64_t first_row,
                                              std::uint64_t last_row,
                                              const std::function<ExcelValue(const ExcelValue&)>& cell) {
    static const ExcelValue kBlank = ExcelValue::blank();
    std::vector<ExcelValue> out;
    for (std::uint64_t r = std::max<std::uint64_t>(first_row, 1); r <= last_row && r <= array.rows; ++r) {
        for (std::uint64_t c = 0; c < array.columns; ++c) {
            const std::uint64_t i = (r - 1) * array.columns + c;
            out.push_back(cell(i < array.values.size() ? array.values[i] : kBlank));
        }
    }
    return out;
}

ExcelValue t_cell(const ExcelValue& v) {
    if (v.tag() == 2 || v.tag() == 4) return v;
    return ExcelValue::text("");
}

bool is_whole_count(FormulaEvaluator& ev, const Expr& e, std::uint64_t limit) {
    const ExcelValue v = ev.eval_scalar(e);
    if (v.tag() > 3) return false;
    const auto x = coercion::coerces_to_number(v, false);
    if (!x) return false;
    return std::isfinite(*x) && *x == std::trunc(*x) && *x >= 1 && *x <= static_cast<double>(limit);
}

ExcelValue sheet_number_of(FormulaEvaluator& ev, const Expr* sheet) {
    auto number = [](std::expected<std::size_t, ErrorKind> n) {
        return n ? ExcelValue::number(static_cast<double>(*n)) : error(n.error());
    };
    if (!sheet) return number(ev.sheet_number(std::nullopt));
    if (const auto* text = sheet->as<Expr::Reference>()) return number(ev.sheet_number(text->text));
    if (const auto* rel = sheet->as<Expr::RelativeReference>()) return number(ev.sheet_number(ev.reference_text(rel->reference)));
    const ExcelValue v = ev.eval_scalar(*sheet);
    if (v.tag() == 4) return v;
    const auto* t = std::get_if<ExcelValue::Text>(&v.value);
    if (!t) return error(ErrorKind::Value);
    if (t->value.find_first_of("/?*:[\\]") != std::string::npos) return error(ErrorKind::NA);
    const ref::SheetPrefix prefix{t->value, std::nullopt, ref::sheet_name_needs_quoting(t->value)};
    return number(ev.sheet_number(prefix.render() + "A1"));
}

ExcelValue sheet_count_of(FormulaEvaluator& ev, const Expr* sheet) {
    if (!sheet) return ExcelValue::number(static_cast<double>(ev.workbook_sheets.size()));
    std::string text;
    if (const auto* r = sheet->as<Expr::Reference>()) {
        text = r->text;
    } else if (const auto* rel = sheet->as<Expr::RelativeReference>()) {
        text = ev.reference_text(rel->reference);
    } else {
        const ExcelValue v = ev.eval_scalar(*sheet);
        if (v.tag() == 4) return v;
        return error(v.tag() == 2 ? ErrorKind::NA : ErrorKind::Value);
    }
    const ref::RefKind kind = ref::parse_ref(text);
    if (const auto* e = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
        return error(error_utils::parse_error_literal(e->text));
    }
    const std::optional<ref::SheetPrefix>* prefix = nullptr;
    std::visit(
        [&](const auto& k) {
            if constexpr (requires { k.prefix; }) prefix = &k.prefix;
        },
        kind.value);
    if (!prefix) return error(ErrorKind::Value);
    if (!*prefix || !(*prefix)->last_sheet) return ExcelValue::number(1);
    const auto first = ev.sheet_number(ref::SheetPrefix{(*prefix)->sheet, std::nullopt, true}.render() + "A1");
    if (!first) return error(first.error());
    const auto last = ev.sheet_number(ref::SheetPrefix{*(*prefix)->last_sheet, std::nullopt, true}.render() + "A1");
    if (!last) return error(last.error());
    const auto span = *first > *last ? *first - *last : *last - *first;
    return ExcelValue::number(static_cast<double>(span + 1));
}

bool is_custom_function_name(const FormulaEvaluator& ev, std::string_view name) {
    return ev.custom_functions.contains(name);
}

bool no_custom_functions(std::string_view) { return false; }

}  // namespace pelkxl_calc::evaluator
