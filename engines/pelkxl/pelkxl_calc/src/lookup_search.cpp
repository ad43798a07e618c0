#include "pelkxl_calc/evaluator/lookup_search.hpp"

#include <algorithm>
#include <cmath>

#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace pelkxl_calc::evaluator {

namespace {

// Number 0, text 1, logical 2; none for the others.
std::optional<int> class_of(const ExcelValue& v) {
    switch (v.tag()) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return std::nullopt;
    }
}

using Element = std::pair<std::uint64_t, const ExcelValue*>;

// The elements of the vector in position order, with its length.
template <class Visit>
std::uint64_t each_element(const LookupVector& vector, Visit visit) {
    if (const auto* list = std::get_if<std::vector<ExcelValue>>(&vector)) {
        for (std::uint64_t i = 0; i < list->size(); ++i) {
            if (!visit(i, (*list)[i])) break;
        }
        return list->size();
    }
    if (const auto* shared = std::get_if<std::shared_ptr<const cell_values::SharedRange>>(&vector)) {
        if (!*shared) return 0;
        for (std::uint64_t i = 0; i < (*shared)->values.size(); ++i) {
            if (!visit(i, (*shared)->values[i])) break;
        }
        return (*shared)->values.size();
    }
    const auto& stored = std::get<StoredCells>(vector);
    for (const auto& [i, v] : stored.cells) {
        if (!visit(i, v)) break;
    }
    return stored.cell_count;
}

}  // namespace

std::optional<std::uint64_t> exact_match_position(const LookupVector& vector, const ExcelValue& value) {
    // Shared snapshots have no value index yet, so every vector is scanned.
    const auto cls = class_of(value);
    if (!cls) return std::nullopt;
    std::optional<std::uint64_t> found;
    each_element(vector, [&](std::uint64_t i, const ExcelValue& v) {
        if (class_of(v) != cls) return true;
        const bool equal = *cls == 1 ? value_utils::wildcard_match(std::get<ExcelValue::Text>(v.value).value,
                                                                   std::get<ExcelValue::Text>(value.value).value)
                                     : value_utils::compare_lookup_values(v, value) == 0;
        if (equal) found = i;
        return !equal;
    });
    return found;
}

std::optional<std::uint64_t> collect_lookup_values(const LookupVector& vector, const ExcelValue& value,
                                                   bool descending) {
    const auto cls = class_of(value);
    if (!cls) return std::nullopt;
    std::vector<Element> collected;
    const std::uint64_t n = each_element(vector, [&](std::uint64_t i, const ExcelValue& v) {
        if (class_of(v) == cls) collected.emplace_back(i, &v);
        return true;
    });
    if (n == 0 || collected.empty()) return std::nullopt;
    auto order = [&](const ExcelValue& v) {
        const int c = value_utils::compare_lookup_values(v, value);
        return descending ? -c : c;
    };
    std::int64_t lo = -1;
    std::int64_t hi = static_cast<std::int64_t>(n);
    std::int64_t top = hi;
    std::optional<std::uint64_t> found;
    while (top - lo > 1) {
        const std::int64_t size = top - lo;
        const std::int64_t mid = lo + size / 2;
        const auto probe = std::lower_bound(collected.begin(), collected.end(), static_cast<std::uint64_t>(mid),
                                            [](const Element& e, std::uint64_t p) { return e.first < p; });
        if (probe == collected.end() || static_cast<std::int64_t>(probe->first) >= hi) {
            hi = mid;
            top = mid;
            if (size <= 3) break;
            continue;
        }
        const int c = order(*probe->second);
        if (c == 0) {
            auto last = probe;
            while (last + 1 != collected.end() && order(*(last + 1)->second) == 0) ++last;
            return last->first;
        }
        if (c < 0) {
            found = probe->first;
            lo = static_cast<std::int64_t>(probe->first);
        } else {
            hi = static_cast<std::int64_t>(probe->first);
            top = hi;
        }
    }
    return found;
}

std::expected<MatrixArgument, ErrorKind> matrix_argument(FormulaEvaluator& ev, const parser::Expr& e) {
    EvalValue v = ev.eval(e);
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        if (const auto* error = std::get_if<ExcelValue::Error>(&s->value); error && !coercion::is_reference_expr(e)) {
            return std::unexpected(error->kind);
        }
        return MatrixArgument{std::move(v), 1, 1};
    }
    if (auto* a = std::get_if<ArrayValue>(&v)) {
        const std::uint64_t rows = a->values.rows, columns = a->values.columns;
        return MatrixArgument{std::move(v), rows, columns};
    }
    auto& list = std::get<Areas>(v);
    if (list.areas.size() != 1) return std::unexpected(ErrorKind::Value);
    ArrayValue a = std::move(list.areas.front());
    const std::uint64_t rows = a.values.rows, columns = a.values.columns;
    return MatrixArgument{std::move(a), rows, columns};
}

std::expected<NumericMatrix, ErrorKind> numeric_matrix(const MatrixArgument& argument, bool positive) {
    NumericMatrix out;
    out.rows = argument.rows;
    out.columns = argument.columns;
    auto bad = [&](double x) { return !std::isfinite(x) || (positive && x <= 0); };
    if (const auto* s = std::get_if<ExcelValue>(&argument.value)) {
        const auto* n = std::get_if<ExcelValue::Number>(&s->value);
        if (!n) return std::unexpected(ErrorKind::Value);
        if (bad(n->value)) return std::unexpected(ErrorKind::Num);
        out.values.assign(out.rows * out.columns, n->value);
        return out;
    }
    const auto* a = std::get_if<ArrayValue>(&argument.value);
    if (!a) return std::unexpected(ErrorKind::Value);
    bool failed = false;
    out.values.reserve(out.rows * out.columns);
    for (std::uint64_t r = 0; r < out.rows; ++r) {
        for (std::uint64_t c = 0; c < out.columns; ++c) {
            const std::uint64_t i = r * a->values.columns + c;
            const bool stored = r < a->values.rows && c < a->values.columns && i < a->values.values.size();
            const auto* n = stored ? std::get_if<ExcelValue::Number>(&a->values.values[i].value) : nullptr;
            if (!n) {
                failed = true;
                continue;
            }
            if (bad(n->value)) return std::unexpected(ErrorKind::Num);
            out.values.push_back(n->value);
        }
    }
    if (failed) return std::unexpected(ErrorKind::Value);
    return out;
}

}  // namespace pelkxl_calc::evaluator
