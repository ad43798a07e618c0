// LET, LAMBDA and calls of lambdas: lexical scopes, function values made
// from LAMBDA calls, bound names, defined names and function names, and the
// depth limits of lambda calls.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/function_registry.hpp"
#include "ref_kind.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

constexpr std::string_view kEtaPrefix = "_xleta.";
constexpr std::size_t kMaxParameters = 253;
constexpr std::size_t kMaxParameterLength = 255;

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alphabetic(char32_t c) { return c >= 0xAA && u_isalpha(static_cast<UChar32>(c)); }
bool is_numeric(char32_t c) {
    if (c < 0xB2) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool valid_parameter_name(std::string_view text) {
    if (text.empty() || detail::is_reference_text(text)) return false;
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size()) {
        const auto c = base::utf8::next(text, pos);
        if (!c) return false;
        const bool first = count == 0;
        const bool ok = is_ascii_letter(*c) || is_alphabetic(*c) || *c == '_' || *c == '\\' ||
                        (!first && ((*c >= '0' && *c <= '9') || is_numeric(*c)));
        if (!ok || ++count > kMaxParameterLength) return false;
    }
    return true;
}

// A function value from LAMBDA's arguments; none when they are not one.
std::optional<LambdaValue> lambda_from_arguments(const std::vector<Expr>& args, std::vector<LexicalScope> captured) {
    if (args.empty()) return std::nullopt;
    const std::span<const Expr> params(args.data(), args.size() - 1);
    if (!valid_parameter_names(params)) return std::nullopt;
    LambdaValue l;
    for (const Expr& p : params) l.params.push_back(base::ascii::to_upper(p.as<Expr::Name>()->text));
    l.captured = std::move(captured);
    l.body = args.back();
    return l;
}

LambdaValue eta_lambda(std::string function, std::size_t count) {
    return LambdaValue{eta_parameter_names(count), {}, Expr::function(std::move(function), eta_call_arguments(count))};
}

// A lambda call: the caller's scopes set aside (a lambda sees only what it
// captured and its parameters), the lambda's pushed, the depth raised; all
// restored when the call ends.
class LambdaCall {
public:
    LambdaCall(FormulaEvaluator& ev, const LambdaValue& lambda, std::vector<LexicalBinding> bindings)
        : ev_(ev), caller_(std::move(ev.lexical_scopes)) {
        ev_.lexical_scopes.clear();
        ++ev_.lambda_depth;
        ev_.push_lambda_scopes(lambda, std::move(bindings));
    }
    LambdaCall(const LambdaCall&) = delete;
    LambdaCall& operator=(const LambdaCall&) = delete;
    ~LambdaCall() {
        ev_.lexical_scopes = std::move(caller_);
        --ev_.lambda_depth;
    }

private:
    FormulaEvaluator& ev_;
    std::vector<LexicalScope> caller_;
};

// One scope for a LET, popped on every path.
class LetScope {
public:
    explicit LetScope(FormulaEvaluator& ev) : ev_(ev) { ev_.lexical_scopes.emplace_back(); }
    LetScope(const LetScope&) = delete;
    LetScope& operator=(const LetScope&) = delete;
    ~LetScope() { ev_.lexical_scopes.pop_back(); }

private:
    FormulaEvaluator& ev_;
};

// The error that refuses a call: more arguments than parameters, too deep,
// or over the call budget of the outermost call or of the formula.
std::optional<ErrorKind> refused_call(FormulaEvaluator& ev, const LambdaValue& lambda, std::size_t arguments) {
    if (arguments > lambda.params.size()) return ErrorKind::Value;
    if (ev.lambda_depth >= kMaxLambdaDepth) return ErrorKind::Calc;
    if (ev.lambda_depth == 0) ev.lambda_calls = 0;
    if (++ev.lambda_calls > kMaxLambdaCalls) return ErrorKind::Calc;
    if (++ev.formula_lambda_calls > kMaxFormulaLambdaCalls) return ErrorKind::Calc;
    return std::nullopt;
}

}  // namespace

bool valid_parameter_names(std::span<const Expr> params) {
    if (params.size() > kMaxParameters) return false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto* name = params[i].as<Expr::Name>();
        if (!name || !valid_parameter_name(name->text)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (base::ascii::equals_ignore_case(params[j].as<Expr::Name>()->text, name->text)) return false;
        }
    }
    return true;
}

std::vector<std::string> eta_parameter_names(std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) names.push_back(fmt::format("__PELKXL_ETA_{}", i));
    return names;
}

std::vector<Expr> eta_call_arguments(std::size_t count) {
    std::vector<Expr> args;
    args.reserve(count);
    for (auto& n : eta_parameter_names(count)) args.push_back(Expr::name(std::move(n)));
    return args;
}

std::optional<LexicalBinding> FormulaEvaluator::lookup_lexical_binding(std::string_view name) const {
    if (lexical_scopes.empty()) return std::nullopt;
    const std::string upper = base::ascii::to_upper(name);
    for (auto scope = lexical_scopes.rbegin(); scope != lexical_scopes.rend(); ++scope) {
        if (const auto it = scope->find(upper); it != scope->end()) return it->second;
    }
    return std::nullopt;
}

std::optional<LambdaValue> FormulaEvaluator::lambda_from_expr(const Expr& e) const {
    if (const auto* f = e.as<Expr::Function>()) {
        if (!base::ascii::equals_ignore_case(f->name, "LAMBDA")) return std::nullopt;
        return lambda_from_arguments(f->args, lexical_scopes);
    }
    const auto* name = e.as<Expr::Name>();
    if (!name) return std::nullopt;
    if (base::ascii::starts_with_ignore_case(name->text, kEtaPrefix)) {
        std::string upper = base::ascii::to_upper(std::string_view(name->text).substr(kEtaPrefix.size()));
        if (!is_registered_function(upper)) return std::nullopt;
        const std::size_t count = upper == "PERCENTOF" ? 2 : 1;
        return eta_lambda(std::move(upper), count);
    }
    if (const auto b = lookup_lexical_binding(name->text); b && b->kind == LexicalBinding::Kind::Lambda) {
        return *b->lambda;
    }
    return lambda_from_defined_name(name->text);
}

std::optional<LambdaValue> FormulaEvaluator::lambda_argument(const Expr& e, std::size_t arity) const {
    if (auto l = lambda_from_expr(e)) return l;
    const auto* name = e.as<Expr::Name>();
    if (!name) return std::nullopt;
    std::string upper = base::ascii::to_upper(name->text);
    if (lookup_lexical_binding(upper) || lookup_defined_name(name->text)) return std::nullopt;
    if (!is_registered_function(upper)) return std::nullopt;
    return eta_lambda(std::move(upper), arity);
}

std::optional<LambdaValue> FormulaEvaluator::resolve_function_lambda(std::string_view upper_name) const {
    if (lexical_scopes.empty() && defined_names.empty() &&
        std::all_of(sheet_defined_names.begin(), sheet_defined_names.end(),
                    [](const auto& s) { return s.second.empty(); })) {
        return std::nullopt;
    }
    return lambda_from_defined_name(upper_name);
}

std::optional<LambdaValue> FormulaEvaluator::lambda_from_defined_name(std::string_view written) const {
    std::set<std::pair<std::optional<std::string>, std::string>> visited;
    std::string name(written);
    while (true) {
        if (const auto b = lookup_lexical_binding(name); b && b->kind == LexicalBinding::Kind::Lambda) {
            return *b->lambda;
        }
        const auto record = lookup_defined_name(name);
        if (!record || !visited.emplace(record->scope, record->name).second) return std::nullopt;
        const auto parsed = parse_name_formula(record->formula);
        if (!parsed) return std::nullopt;
        if (const auto* alias = parsed->as<Expr::Name>()) {
            name = alias->text;
            continue;
        }
        const auto* f = parsed->as<Expr::Function>();
        if (!f || !base::ascii::equals_ignore_case(f->name, "LAMBDA")) return std::nullopt;
        return lambda_from_arguments(f->args, {});
    }
}

LexicalBinding FormulaEvaluator::bind_argument(const Expr& e) {
    if (e.is<Expr::Missing>()) return LexicalBinding::omitted();
    if (auto l = lambda_from_expr(e)) return LexicalBinding::of_lambda(std::move(*l));
    return LexicalBinding{eval(e)};
}

EvalValue FormulaEvaluator::eval_with_depth_guard(const LambdaValue& lambda, std::vector<LexicalBinding> bindings) {
    if (const auto refused = refused_call(*this, lambda, bindings.size())) return error(*refused);
    const LambdaCall call(*this, lambda, std::move(bindings));
    return eval(lambda.body);
}

Callable FormulaEvaluator::call_lambda_callable(const LambdaValue& lambda, std::vector<LexicalBinding> bindings) {
    if (const auto refused = refused_call(*this, lambda, bindings.size())) return *refused;
    const LambdaCall call(*this, lambda, std::move(bindings));
    return eval_callable(lambda.body);
}

Callable FormulaEvaluator::eval_callable(const Expr& e) {
    if (eval_depth >= kMaxEvalDepth) return ErrorKind::Value;
    ++eval_depth;
    struct Lower {
        std::uint32_t& depth;
        ~Lower() { --depth; }
    } lower{eval_depth};
    if (auto l = lambda_from_expr(e)) return std::move(*l);
    if (const auto* call = e.as<Expr::Call>()) {
        Callable callee = eval_callable(*call->callee);
        const auto* l = std::get_if<LambdaValue>(&callee);
        if (!l) return callee;
        std::vector<LexicalBinding> bindings;
        bindings.reserve(call->args.size());
        for (const Expr& a : call->args) bindings.push_back(bind_argument(a));
        return call_lambda_callable(*l, std::move(bindings));
    }
    if (const auto* f = e.as<Expr::Function>()) {
        if (base::ascii::equals_ignore_case(f->name, "LET")) return eval_let_callable(f->args);
        // A call of a named lambda that gives a lambda, as in ADD(1)(2).
        const std::string upper = base::ascii::to_upper(f->name);
        if (upper == "LAMBDA" || upper == "SINGLE") return std::monostate{};
        if (auto l = resolve_function_lambda(upper)) {
            std::vector<LexicalBinding> bindings;
            bindings.reserve(f->args.size());
            for (const Expr& a : f->args) bindings.push_back(bind_argument(a));
            return call_lambda_callable(*l, std::move(bindings));
        }
    }
    return std::monostate{};
}

namespace {

// Binds the name and value pairs of a LET into the innermost scope; false
// when a name position holds no name.
bool bind_let_pairs(FormulaEvaluator& ev, const std::vector<Expr>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const auto* name = args[i].as<Expr::Name>();
        if (!name) return false;
        LexicalBinding b = args[i + 1].is<Expr::Missing>() ? LexicalBinding{ExcelValue::blank()}
                                                            : ev.bind_argument(args[i + 1]);
        // The value is evaluated before its name is stored, and nested
        // evaluation leaves this scope innermost again.
        ev.lexical_scopes.back().insert_or_assign(base::ascii::to_upper(name->text), std::move(b));
    }
    return true;
}

}  // namespace

EvalValue FormulaEvaluator::eval_let(const std::vector<Expr>& args) {
    if (args.size() < 3 || args.size() % 2 == 0) return error(ErrorKind::Value);
    const LetScope scope(*this);
    if (!bind_let_pairs(*this, args)) return error(ErrorKind::Name);
    return eval(args.back());
}

Callable FormulaEvaluator::eval_let_callable(const std::vector<Expr>& args) {
    if (args.size() < 3 || args.size() % 2 == 0) return ErrorKind::Value;
    const LetScope scope(*this);
    if (!bind_let_pairs(*this, args)) return std::monostate{};
    return eval_callable(args.back());
}

}  // namespace pelkxl_calc::evaluator
