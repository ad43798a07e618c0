// Expressions that stand for places: the rectangles of references, defined
// names, their unions and intersections, the range between two references
// and INDEX, OFFSET and INDIRECT as references, computed without reading
// any value.
#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "active_name.hpp"
#include "corners.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
using parser::InfixOp;
namespace ref = pelkxl_formula::reference;
using RectangleList = std::expected<std::vector<ReferenceBounds>, ErrorKind>;

// Deepest nesting (shared with `eval`) at which a reference method still starts.
constexpr std::uint32_t kMaxReferenceDepth = 128;

class DepthHold {
public:
    explicit DepthHold(std::uint32_t& depth) : depth_(depth) { ++depth_; }
    DepthHold(const DepthHold&) = delete;
    DepthHold& operator=(const DepthHold&) = delete;
    ~DepthHold() { --depth_; }

private:
    std::uint32_t& depth_;
};

bool same_sheet(const ReferenceBounds& a, const ReferenceBounds& b) {
    return base::ascii::equals_ignore_case(a.sheet, b.sheet);
}

}  // namespace

RectangleList combine_rectangles(InfixOp op, std::vector<ReferenceBounds> left, std::vector<ReferenceBounds> right) {
    if (op == InfixOp::Union) {
        left.insert(left.end(), std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()));
        return left;
    }
    if (left.empty() || right.empty()) return std::unexpected(ErrorKind::Null);
    std::vector<ReferenceBounds> overlaps;
    for (const auto& a : left) {
        for (const auto& b : right) {
            if (!same_sheet(a, b)) continue;
            ReferenceBounds o = a;
            o.first_row = std::max(a.first_row, b.first_row);
            o.last_row = std::min(a.last_row, b.last_row);
            o.first_col = std::max(a.first_col, b.first_col);
            o.last_col = std::min(a.last_col, b.last_col);
            if (o.first_row <= o.last_row && o.first_col <= o.last_col) overlaps.push_back(std::move(o));
        }
    }
    if (overlaps.empty()) return std::unexpected(ErrorKind::Null);
    return overlaps;
}

RectangleList FormulaEvaluator::eval_reference_method(const Expr& e) {
    if (eval_depth >= kMaxReferenceDepth) return std::unexpected(ErrorKind::Value);
    const DepthHold hold(eval_depth);

    if (const auto* text = e.as<Expr::Reference>()) {
        auto b = reference_text_bounds(text->text);
        if (!b) return std::unexpected(b.error());
        return std::vector<ReferenceBounds>{std::move(*b)};
    }
    if (const auto* rel = e.as<Expr::RelativeReference>()) {
        const auto& r = rel->reference;
        const auto anchor = reference_anchor();
        if (!anchor) return std::unexpected(ErrorKind::Ref);
        const auto corners = detail::resolve_corners(r, *anchor);
        const graph::SheetId sheet = r.sheet.value_or(anchor->sheet());
        if (!corners || sheet >= graph->sheet_names().size()) return std::unexpected(ErrorKind::Ref);
        ReferenceBounds b;
        b.sheet = canonical_sheet_name(graph->sheet_names()[sheet]);
        b.first_row = corners->first_row;
        b.last_row = corners->last_row;
        b.first_col = corners->first_col;
        b.last_col = corners->last_col;
        return std::vector<ReferenceBounds>{std::move(b)};
    }
    if (const auto* name = e.as<Expr::Name>()) {
        // An error literal, read as a name.
        if (name->text.starts_with('#')) {
            if (const auto k = error_utils::error_literal_kind(name->text)) return std::unexpected(*k);
        }
        // A LET or lambda binding holds a value, not a place.
        const std::string upper = base::ascii::to_upper(name->text);
        for (const auto& scope : lexical_scopes) {
            if (scope.contains(upper)) return std::unexpected(ErrorKind::Value);
        }
        const auto record = lookup_defined_name(name->text);
        if (!record) return std::unexpected(ErrorKind::Name);
        ScopedName key{record->scope, record->name};
        if (contains_scoped_name(key, active_names)) return std::unexpected(ErrorKind::Name);
        const detail::ActiveName active(*this, std::move(key));
        const auto parsed = parse_name_formula(record->formula);
        if (!parsed) return std::unexpected(ErrorKind::Name);
        return eval_reference_method(*parsed);
    }
    if (const auto* infix = e.as<Expr::Infix>()) {
        switch (infix->op) {
            case InfixOp::Union:
            case InfixOp::Intersect: {
                auto left = eval_reference_method(*infix->left);
                if (!left) return left;
                auto right = eval_reference_method(*infix->right);
                if (!right) return right;
                return combine_rectangles(infix->op, std::move(*left), std::move(*right));
            }
            case InfixOp::Range: {
                auto b = range_operator_bounds(*infix->left, *infix->right);
                if (!b) return std::unexpected(b.error());
                return std::vector<ReferenceBounds>{std::move(*b)};
            }
            default:
                return std::unexpected(ErrorKind::Value);
        }
    }
    if (const auto* f = e.as<Expr::Function>()) {
        auto one = [](std::expected<ReferenceBounds, ErrorKind> b) -> RectangleList {
            if (!b) return std::unexpected(b.error());
            return std::vector<ReferenceBounds>{std::move(*b)};
        };
        if (f->name == "INDEX") return one(index_reference(f->args));
        if (f->name == "OFFSET") return one(offset_reference(f->args));
        if (f->name == "INDIRECT") {
            const auto texts = indirect_reference_texts(f->args);
            if (!texts) return std::unexpected(texts.error());
            if (texts->texts.size() != 1) return std::unexpected(ErrorKind::Value);
            return one(reference_text_bounds(texts->texts.front()));
        }
        // XLOOKUP gives no reference yet; other functions give values.
        return std::unexpected(ErrorKind::Value);
    }
    return std::unexpected(ErrorKind::Value);
}

std::expected<ReferenceBounds, ErrorKind> FormulaEvaluator::reference_text_bounds(std::string_view text) const {
    const ref::RefKind kind = ref::parse_ref(text);
    const auto rect = detail::text_rectangle(kind, true);
    if (!rect) {
        if (const auto* literal = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
            if (const auto k = error_utils::error_literal_kind(literal->text)) return std::unexpected(*k);
        }
        return std::unexpected(ErrorKind::Value);
    }
    ReferenceBounds b = resolve_bounds_sheet(*rect->prefix);
    b.first_row = rect->corners.first_row;
    b.last_row = rect->corners.last_row;
    b.first_col = rect->corners.first_col;
    b.last_col = rect->corners.last_col;
    return b;
}

std::expected<ReferenceBounds, ErrorKind> FormulaEvaluator::single_area_reference(const Expr& e) {
    auto list = eval_reference_method(e);
    if (!list) return std::unexpected(list.error());
    if (list->size() != 1) return std::unexpected(ErrorKind::Value);
    return std::move(list->front());
}

std::expected<ReferenceBounds, ErrorKind> FormulaEvaluator::index_reference(const std::vector<Expr>& args) {
    if (args.size() < 2 || args.size() > 3) return std::unexpected(ErrorKind::Value);
    auto b = single_area_reference(args[0]);
    if (!b) return b;
    auto number = [&](const Expr& a) -> std::expected<double, ErrorKind> {
        if (a.is<Expr::Missing>()) return 0.0;
        return eval_classified_argument(ValueParameterClass::Number, a);
    };
    const auto row = number(args[1]);
    if (!row) return std::unexpected(row.error());
    double column = args[1].is<Expr::Missing>() ? 0.0 : 1.0;
    if (args.size() == 3) {
        const auto c = number(args[2]);
        if (!c) return std::unexpected(c.error());
        column = *c;
    }
    if (*row < 0 || column < 0) return std::unexpected(ErrorKind::Value);
    if (!std::isfinite(*row) || !std::isfinite(column)) return std::unexpected(ErrorKind::Ref);
    const std::uint64_t rows = std::uint64_t{b->last_row} - b->first_row + 1;
    const std::uint64_t columns = std::uint64_t{b->last_col} - b->first_col + 1;
    double r = std::trunc(*row);
    double c = std::trunc(column);
    if (args.size() == 2 && rows == 1) {
        c = r;
        r = 1;
    }
    if (r > static_cast<double>(rows) || c > static_cast<double>(columns)) return std::unexpected(ErrorKind::Ref);
    if (r > 0) b->first_row = b->last_row = b->first_row + static_cast<std::uint32_t>(r) - 1;
    if (c > 0) b->first_col = b->last_col = b->first_col + static_cast<std::uint32_t>(c) - 1;
    return b;
}

std::expected<ReferenceBounds, ErrorKind> FormulaEvaluator::offset_reference(const std::vector<Expr>& args) {
    if (args.size() < 3 || args.size() > 5) return std::unexpected(ErrorKind::Value);
    std::expected<ReferenceBounds, ErrorKind> base = std::unexpected(ErrorKind::Value);
    if (const auto* text = args[0].as<Expr::Reference>()) {
        base = reference_text_bounds(text->text);
    } else {
        base = single_area_reference(args[0]);
    }
    if (!base) return base;
    // A present argument as a number; none when omitted.
    auto number = [&](std::size_t i) -> std::expected<std::optional<double>, ErrorKind> {
        if (i >= args.size() || args[i].is<Expr::Missing>()) return std::nullopt;
        const bool clamp = clamp_whole_ranges;
        clamp_whole_ranges = false;
        const ExcelValue v = eval_single_value(args[i]);
        clamp_whole_ranges = clamp;
        switch (v.tag()) {
            case 0: return 0.0;
            case 1: return std::get<ExcelValue::Number>(v.value).value;
            case 2: {
                const auto n = coercion::parse_numeric_text(std::get<ExcelValue::Text>(v.value).value, date1904, true);
                if (!n) return std::unexpected(ErrorKind::Value);
                return *n;
            }
            case 3: return std::get<ExcelValue::Logical>(v.value).value ? 1.0 : 0.0;
            case 4: return std::unexpected(std::get<ExcelValue::Error>(v.value).kind);
            default: return std::unexpected(ErrorKind::Value);
        }
    };
    // An offset: truncated, within the sheet's size either way.
    auto offset = [&](std::size_t i, std::uint32_t limit) -> std::expected<std::int64_t, ErrorKind> {
        const auto x = number(i);
        if (!x) return std::unexpected(x.error());
        const double v = x->value_or(0.0);
        if (!std::isfinite(v) || std::fabs(std::trunc(v)) > limit) return std::unexpected(ErrorKind::Ref);
        return static_cast<std::int64_t>(std::trunc(v));
    };
    // A height or width: not 0; negative extends backwards.
    auto extent = [&](std::size_t i, std::uint32_t limit, std::int64_t fallback) -> std::expected<std::int64_t, ErrorKind> {
        const auto x = number(i);
        if (!x) return std::unexpected(x.error());
        if (!*x) return fallback;
        const double v = **x;
        if (v == 0 || !std::isfinite(v)) return std::unexpected(ErrorKind::Ref);
        const double t = std::trunc(v);
        // Between -1 and 0 is a bad size; between 0 and 1 an empty one.
        if (t == 0) return std::unexpected(v < 0 ? ErrorKind::Value : ErrorKind::Ref);
        if (std::fabs(t) > limit) return std::unexpected(ErrorKind::Ref);
        return static_cast<std::int64_t>(t);
    };
    const auto rows = offset(1, ref::kMaxRow);
    if (!rows) return std::unexpected(rows.error());
    const auto columns = offset(2, ref::kMaxCol);
    if (!columns) return std::unexpected(columns.error());
    const auto height = extent(3, ref::kMaxRow, std::int64_t{base->last_row} - base->first_row + 1);
    if (!height) return std::unexpected(height.error());
    const auto width = extent(4, ref::kMaxCol, std::int64_t{base->last_col} - base->first_col + 1);
    if (!width) return std::unexpected(width.error());
    auto span = [](std::int64_t first, std::int64_t size) {
        const std::int64_t far = size > 0 ? first + size - 1 : first + size + 1;
        return std::pair{std::min(first, far), std::max(first, far)};
    };
    const auto [r1, r2] = span(base->first_row + *rows, *height);
    const auto [c1, c2] = span(base->first_col + *columns, *width);
    if (r1 < 1 || c1 < 1 || r2 > ref::kMaxRow || c2 > ref::kMaxCol) return std::unexpected(ErrorKind::Ref);
    ReferenceBounds b = std::move(*base);
    b.sheet = canonical_sheet_name(b.sheet);
    b.first_row = static_cast<std::uint32_t>(r1);
    b.last_row = static_cast<std::uint32_t>(r2);
    b.first_col = static_cast<std::uint32_t>(c1);
    b.last_col = static_cast<std::uint32_t>(c2);
    return b;
}

bool FormulaEvaluator::expression_yields_reference(const Expr& e) {
    if (const auto* f = e.as<Expr::Function>()) {
        if (f->name == "IF" && f->args.size() > 1) {
            const auto b = coercion::to_bool(eval_scalar(f->args[0]));
            if (std::holds_alternative<ErrorKind>(b)) return false;
            if (std::get<bool>(b)) return expression_yields_reference(f->args[1]);
            return f->args.size() > 2 && expression_yields_reference(f->args[2]);
        }
        if (f->name == "CHOOSE" && f->args.size() > 1) {
            const auto n = eval_classified_argument(ValueParameterClass::Number, f->args[0]);
            if (!n || !std::isfinite(*n) || *n < 1 || std::trunc(*n) >= static_cast<double>(f->args.size())) {
                return false;
            }
            return expression_yields_reference(f->args[static_cast<std::size_t>(std::trunc(*n))]);
        }
        if (f->name == "INDEX" || f->name == "OFFSET" || f->name == "XLOOKUP" || f->name == "INDIRECT") {
            return eval_reference_method(e).has_value();
        }
        return false;
    }
    if (const auto* text = e.as<Expr::Reference>()) {
        return detail::text_rectangle(ref::parse_ref(text->text), true).has_value();
    }
    if (e.is<Expr::RelativeReference>() || e.is<Expr::Name>()) return eval_reference_method(e).has_value();
    if (const auto* infix = e.as<Expr::Infix>(); infix && infix->op <= InfixOp::Range) {
        return eval_reference_method(e).has_value();
    }
    return false;
}

std::expected<ReferenceBounds, ErrorKind> FormulaEvaluator::range_operator_bounds(const Expr& left,
                                                                                  const Expr& right) {
    const auto l = eval_reference_method(left);
    if (!l) return std::unexpected(l.error());
    const auto r = eval_reference_method(right);
    if (!r) return std::unexpected(r.error());
    std::optional<ReferenceBounds> result;
    for (const auto* list : {&*l, &*r}) {
        for (const auto& b : *list) {
            if (!result) {
                result = b;
                continue;
            }
            if (b.quoted != result->quoted || b.sheet != result->sheet || b.end_sheet != result->end_sheet) {
                return std::unexpected(ErrorKind::Value);
            }
            result->first_row = std::min(result->first_row, b.first_row);
            result->last_row = std::max(result->last_row, b.last_row);
            result->first_col = std::min(result->first_col, b.first_col);
            result->last_col = std::max(result->last_col, b.last_col);
        }
    }
    if (!result) return std::unexpected(ErrorKind::Value);
    return *result;
}

}  // namespace pelkxl_calc::evaluator
