// Expressions that stand for places: the rectangles of references, their
// unions and intersections and the range between two references, computed
// without reading any value.
#include <algorithm>

#include "base/ascii.hpp"
#include "corners.hpp"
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
        const ref::RefKind kind = ref::parse_ref(text->text);
        const auto rect = detail::text_rectangle(kind, true);
        const std::optional<ref::SheetPrefix>* prefix = rect ? rect->prefix : nullptr;
        ReferenceBounds b;
        if (rect) {
            b.first_row = rect->corners.first_row;
            b.last_row = rect->corners.last_row;
            b.first_col = rect->corners.first_col;
            b.last_col = rect->corners.last_col;
        } else if (const auto* literal = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
            const EvalValue v = resolve_reference_text(literal->text);
            if (const auto* x = std::get_if<ExcelValue>(&v)) {
                if (const auto* error = std::get_if<ExcelValue::Error>(&x->value)) return std::unexpected(error->kind);
            }
            return std::unexpected(ErrorKind::Value);
        } else {
            return std::unexpected(ErrorKind::Value);
        }
        const ReferenceBounds sheet = resolve_bounds_sheet(*prefix);
        b.sheet = sheet.sheet;
        b.end_sheet = sheet.end_sheet;
        b.quoted = sheet.quoted;
        return std::vector<ReferenceBounds>{std::move(b)};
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
        // Defined names are not reference sources yet.
        return std::unexpected(ErrorKind::Name);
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
    // INDEX, OFFSET, XLOOKUP and INDIRECT are not reference sources yet;
    // every other expression is a value.
    return std::unexpected(ErrorKind::Value);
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
