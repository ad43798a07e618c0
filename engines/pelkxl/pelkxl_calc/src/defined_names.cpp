// Defined names: finding a name's definition by scope, evaluating its
// formula in the name's own sheet, and pushing the scopes of a lambda call.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "active_name.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "ref_kind.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
namespace reference_text = graph::reference_text;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

std::string_view drop_equals(std::string_view formula) {
    if (formula.starts_with('=')) formula.remove_prefix(1);
    return formula;
}

}  // namespace

std::shared_ptr<const Expr> FormulaEvaluator::parse_name_formula(std::string_view formula) const {
    formula = drop_equals(formula);
    if (const auto it = parsed_name_formulas.find(formula); it != parsed_name_formulas.end()) return it->second;
    // Bounded by the distinct formula texts of the defined names.
    if (parsed_name_formulas.size() >= kMaxParsedNameFormulas) parsed_name_formulas.clear();
    auto parsed = parser::parse(formula);
    std::shared_ptr<const Expr> tree = parsed ? std::make_shared<const Expr>(std::move(*parsed)) : nullptr;
    parsed_name_formulas.emplace(std::string(formula), tree);
    return tree;
}

std::optional<NameRecord> FormulaEvaluator::find_defined_name(std::string_view name, std::string_view sheet) const {
    const std::string upper = base::ascii::to_upper(name);
    for (const auto& [key, names] : sheet_defined_names) {
        if (key.size() != sheet.size() || !base::ascii::equals_ignore_case(key, sheet)) continue;
        if (const auto it = names.find(upper); it != names.end()) return NameRecord{upper, key, it->second};
        break;
    }
    if (const auto it = defined_names.find(upper); it != defined_names.end()) {
        return NameRecord{upper, std::nullopt, it->second};
    }
    return std::nullopt;
}

std::optional<NameRecord> FormulaEvaluator::lookup_defined_name(std::string_view text) const {
    if (const auto rest = reference_text::strip_local_book_prefix(text)) {
        const std::string upper = base::ascii::to_upper(*rest);
        if (const auto it = defined_names.find(upper); it != defined_names.end()) {
            return NameRecord{upper, std::nullopt, it->second};
        }
        std::optional<NameRecord> best;
        for (const auto& [key, names] : sheet_defined_names) {
            const auto it = names.find(upper);
            if (it == names.end()) continue;
            if (!best || reference_text::eq_ignore_case(key, *best->scope) < 0) best = NameRecord{upper, key, it->second};
        }
        return best;
    }
    const auto split = reference_text::split_sheet_prefix(text);
    if (split.sheet) return find_defined_name(split.rest, *split.sheet);
    return find_defined_name(split.rest, current_sheet_name());
}

EvalValue FormulaEvaluator::eval_defined_name_formula(const std::optional<NameRecord>& record) {
    if (!record) return error(ErrorKind::Name);
    ScopedName key{record->scope, record->name};
    if (contains_scoped_name(key, active_names)) return error(ErrorKind::Name);
    const detail::ActiveName active(*this, std::move(key));
    const auto parsed = parse_name_formula(record->formula);
    if (!parsed) return error(ErrorKind::Name);
    return eval(*parsed);
}

std::optional<parser::Expr> FormulaEvaluator::defined_name_value(std::string_view text) const {
    if (lookup_lexical_binding(text)) return std::nullopt;
    const auto record = lookup_defined_name(text);
    if (!record) return std::nullopt;
    if (contains_scoped_name(ScopedName{record->scope, record->name}, active_names)) return std::nullopt;
    const auto parsed = parse_name_formula(record->formula);
    if (!parsed) return std::nullopt;
    const auto* reference = parsed->as<Expr::Reference>();
    if (!reference) return std::nullopt;
    const auto kind = pelkxl_formula::reference::parse_ref(reference->text);
    const bool ranged = std::visit(
        [](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, detail::RefKind::Area> || std::is_same_v<K, detail::RefKind::Rows> ||
                          std::is_same_v<K, detail::RefKind::Cols>) {
                return k.prefix.has_value() && !k.prefix->last_sheet;
            } else {
                return false;
            }
        },
        kind.value);
    if (!ranged) return std::nullopt;
    return *parsed;
}

std::optional<ExcelValue> FormulaEvaluator::unresolved_name_error(const Expr& e) const {
    const auto* name = e.as<Expr::Name>();
    if (!name) return std::nullopt;
    if (lookup_lexical_binding(name->text) || lookup_defined_name(name->text)) return std::nullopt;
    return error(ErrorKind::Name);
}

std::size_t FormulaEvaluator::push_lambda_scopes(const LambdaValue& lambda, std::vector<LexicalBinding> bindings) {
    // In parameter order: of two equal parameters the later one wins.
    LexicalScope scope;
    for (std::size_t i = 0; i < lambda.params.size(); ++i) {
        LexicalBinding b = i < bindings.size() ? std::move(bindings[i]) : LexicalBinding::omitted();
        scope.insert_or_assign(lambda.params[i], std::move(b));
    }
    for (const auto& captured : lambda.captured) lexical_scopes.push_back(captured);
    lexical_scopes.push_back(std::move(scope));
    return lambda.captured.size() + 1;
}

}  // namespace pelkxl_calc::evaluator
