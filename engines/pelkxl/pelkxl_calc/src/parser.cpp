#include "pelkxl_calc/parser.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_formula/tokenizer.hpp"
#include "ref_kind.hpp"

namespace pelkxl_calc::parser {

namespace {

namespace ref = pelkxl_formula::reference;
using pelkxl_formula::tokenizer::Token;
using Kind = pelkxl_formula::tokenizer::TokenKind;
using Sub = pelkxl_formula::tokenizer::TokenSubkind;
using Result = std::expected<DepthExpr, std::string>;
using Fail = std::unexpected<std::string>;

std::string ast_depth_error() {
    return fmt::format("formula AST depth exceeds MAX_FORMULA_AST_DEPTH ({})", MAX_FORMULA_AST_DEPTH);
}

// Number texts follow the tokenizer's Number grammar.
std::optional<double> read_number(std::string_view text) {
    auto v = base::numtext::parse_f64(text);
    if (!v) return std::nullopt;
    return *v;
}

bool digits_and_points(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    return true;
}

std::optional<Expr> fast_side(std::string_view s) {
    if (digits_and_points(s)) {
        if (auto v = read_number(s)) return Expr::number(*v);
        return std::nullopt;
    }
    if (ref::parse_cell(s)) return Expr::reference(std::string(s));
    return std::nullopt;
}

bool fast_operator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// The simplest formulas without tokenizing: numbers and cells joined by
// + - * / (left to right, * and / before + and -), as the tokenized path
// reads them.
class FastPath {
public:
    explicit FastPath(std::string_view body) : s_(body) {}

    std::optional<Expr> formula() {
        auto e = sum();
        if (!e || pos_ != s_.size()) return std::nullopt;
        return e;
    }

private:
    // Few enough that depth limits never come near.
    static constexpr int kMaxOperands = 32;

    std::optional<Expr> operand() {
        if (++operands_ > kMaxOperands) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !fast_operator(s_[pos_])) ++pos_;
        if (pos_ == start) return std::nullopt;
        return fast_side(s_.substr(start, pos_ - start));
    }

    template <class Next>
    std::optional<Expr> chain(char op1, InfixOp code1, char op2, InfixOp code2, Next next) {
        auto left = (this->*next)();
        if (!left) return std::nullopt;
        while (pos_ < s_.size() && (s_[pos_] == op1 || s_[pos_] == op2)) {
            const InfixOp code = s_[pos_] == op1 ? code1 : code2;
            ++pos_;
            auto right = (this->*next)();
            if (!right) return std::nullopt;
            left = Expr::infix(code, std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<Expr> term() { return chain('*', InfixOp::Mul, '/', InfixOp::Div, &FastPath::operand); }
    std::optional<Expr> sum() { return chain('+', InfixOp::Add, '-', InfixOp::Sub, &FastPath::term); }

    std::string_view s_;
    std::size_t pos_ = 0;
    int operands_ = 0;
};

std::optional<Expr> fast_path(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body[0] == '=') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    // Out at the first character no fast formula holds, before building anything.
    for (char c : body) {
        if (!base::ascii::is_alnum(c) && c != '$' && c != '.' && !fast_operator(c)) return std::nullopt;
    }
    return FastPath(body).formula();
}

bool is_boolean_literal(std::string_view s, bool& value) {
    if (base::ascii::equals_ignore_case(s, "true")) {
        value = true;
        return true;
    }
    if (base::ascii::equals_ignore_case(s, "false")) {
        value = false;
        return true;
    }
    return false;
}

std::expected<std::string, std::string> string_literal(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        return std::unexpected(fmt::format("invalid string literal: {}", s));
    }
    std::string out;
    const std::string_view inner = s.substr(1, s.size() - 2);
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
}

// Whether the character at `i` lies outside single quotes, tracked by the caller.
template <class F>
void for_each_outside_quotes(std::string_view s, F&& f) {
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted) f(i, s[i]);
    }
}

bool is_name_start(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return true;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\';
}

bool is_name_text(std::string_view s) {
    if (s.empty() || !is_name_start(s, 0)) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) continue;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '?' ||
              c == '\\' || c == '_')) {
            return false;
        }
    }
    return true;
}

bool names_span(const ref::StrippedPrefix& p) { return p.prefix && p.prefix->last_sheet; }

// The parts between the colons outside single quotes (and, when asked,
// outside square brackets).
std::vector<std::string_view> split_at_colons(std::string_view text, bool skip_brackets) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t depth = 0;
    for_each_outside_quotes(text, [&](std::size_t i, char c) {
        if (skip_brackets && c == '[') {
            ++depth;
        } else if (skip_brackets && c == ']') {
            if (depth > 0) --depth;
        } else if (c == ':' && depth == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    });
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<std::vector<std::string_view>> split_cell_range_chain(std::string_view text) {
    std::size_t colons = 0;
    bool bang_after_colon = false;
    for_each_outside_quotes(text, [&](std::size_t, char c) {
        if (c == ':') ++colons;
        if (c == '!' && colons > 0) bang_after_colon = true;
    });
    if (!(bang_after_colon || colons >= 2)) return std::nullopt;
    auto parts = split_at_colons(text, false);
    if (parts.size() < 2) return std::nullopt;
    for (std::string_view part : parts) {
        const auto stripped = ref::strip_sheet_prefix(part);
        if (names_span(stripped) || !ref::parse_cell(stripped.rest)) return std::nullopt;
    }
    return parts;
}

// For a text with a colon that is not a reference.
std::optional<std::vector<std::string_view>> split_range_chain(std::string_view text) {
    auto parts = split_at_colons(text, true);
    if (parts.size() < 2) return std::nullopt;
    for (std::string_view part : parts) {
        const auto stripped = ref::strip_sheet_prefix(part);
        if (names_span(stripped) || stripped.rest.empty()) return std::nullopt;
        if (!ref::parse_cell(stripped.rest) && !is_name_text(stripped.rest)) return std::nullopt;
    }
    return parts;
}

// Kind, subkind and text tests of tokens.
bool is(const Token& t, Kind k, Sub s) { return t.kind == k && t.subkind == s; }
bool is_op(const Token& t, std::string_view text) { return t.kind == Kind::OpIn && t.value == text; }

struct InfixInfo {
    int precedence;
    InfixOp op;
};

std::optional<InfixInfo> infix_info(const Token& t, bool union_allowed) {
    if (t.kind == Kind::Whitespace) return InfixInfo{45, InfixOp::Intersect};
    const std::string_view v = t.value;
    if (v.size() == 1 && v[0] == ',') {
        if (union_allowed) return InfixInfo{5, InfixOp::Union};
        return std::nullopt;
    }
    if (t.kind != Kind::OpIn) return std::nullopt;
    if (v.size() == 1) {
        switch (v[0]) {
        case ':': return InfixInfo{70, InfixOp::Range};
        case '^': return InfixInfo{50, InfixOp::Pow};
        case '*': return InfixInfo{40, InfixOp::Mul};
        case '/': return InfixInfo{40, InfixOp::Div};
        case '+': return InfixInfo{30, InfixOp::Add};
        case '-': return InfixInfo{30, InfixOp::Sub};
        case '&': return InfixInfo{20, InfixOp::Concat};
        case '=': return InfixInfo{10, InfixOp::Eq};
        case '<': return InfixInfo{10, InfixOp::Lt};
        case '>': return InfixInfo{10, InfixOp::Gt};
        default: return std::nullopt;
        }
    }
    if (v == "<>") return InfixInfo{10, InfixOp::Ne};
    if (v == "<=") return InfixInfo{10, InfixOp::Le};
    if (v == ">=") return InfixInfo{10, InfixOp::Ge};
    return std::nullopt;
}

// Rebuilds the token list when whitespace or colon-bearing tokens need it.
bool needs_rewrite(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        if (t.kind == Kind::Whitespace) return true;
        if (is(t, Kind::Func, Sub::Open) && t.value.find(':') != std::string::npos) return true;
        if ((is(t, Kind::Operand, Sub::Range) || is(t, Kind::Func, Sub::Open)) && t.value.starts_with(':')) return true;
    }
    return false;
}

std::vector<Token> rewrite(std::vector<Token>&& in) {
    std::vector<Token> out;
    out.reserve(in.size() + 4);
    auto neighbour_is_range = [&](std::size_t i, int step) {
        for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) + step; k >= 0 && k < static_cast<std::ptrdiff_t>(in.size());
             k += step) {
            const Token& t = in[static_cast<std::size_t>(k)];
            if (t.kind == Kind::Whitespace) continue;
            return is(t, Kind::Operand, Sub::Range);
        }
        return false;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        Token& t = in[i];
        if (is(t, Kind::Func, Sub::Open)) {
            const auto colon = t.value.rfind(':');
            if (colon != std::string::npos && colon > 0 &&
                detail::is_reference_text(std::string_view(t.value).substr(0, colon))) {
                out.push_back(Token{t.value.substr(0, colon), Kind::Operand, Sub::Range});
                out.push_back(Token{":", Kind::OpIn, Sub::None});
                out.push_back(Token{t.value.substr(colon + 1), Kind::Func, Sub::Open});
                continue;
            }
        }
        if ((is(t, Kind::Operand, Sub::Range) || is(t, Kind::Func, Sub::Open)) && t.value.starts_with(':')) {
            out.push_back(Token{":", Kind::OpIn, Sub::None});
            if (t.value.size() > 1 || t.kind == Kind::Func) {
                out.push_back(Token{t.value.substr(1), t.kind, t.subkind});
            }
            continue;
        }
        if (t.kind == Kind::Whitespace) {
            if (neighbour_is_range(i, -1) && neighbour_is_range(i, 1)) out.push_back(std::move(t));
            continue;
        }
        out.push_back(std::move(t));
    }
    return out;
}

class Parser {
public:
    Parser(const std::vector<Token>& tokens, CustomFunctionNames& custom) : tokens_(tokens), custom_(custom) {}

    Result expression(int minimum, bool union_allowed);
    bool done() const { return pos_ >= tokens_.size(); }
    const Token& current() const { return tokens_[pos_]; }

private:
    const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    Result operand_and_operators(int minimum, bool union_allowed);
    void apply_operators(Result& lhs, int minimum, bool union_allowed);
    Result primary(bool union_allowed);
    Result postfix_call(DepthExpr callee);
    Result function_call(const Token& opener);
    Result array_constant();
    std::expected<void, std::string> expect_close(Kind kind);

    // The number of arguments of the call whose opener was just read,
    // counted ahead in the tokens, so that its list is allocated once at its
    // final size. Only a size hint: the parse itself decides.
    std::size_t argument_count_hint(bool postfix) const {
        std::size_t depth = 0;
        std::size_t count = 1;
        for (std::size_t k = pos_; k < tokens_.size(); ++k) {
            const Token& t = tokens_[k];
            if (t.subkind == Sub::Open) {
                ++depth;
            } else if (t.subkind == Sub::Close) {
                if (depth == 0) return k == pos_ ? 0 : count;
                --depth;
            } else if (depth == 0 && (postfix ? is_op(t, ",") : is(t, Kind::Sep, Sub::Arg))) {
                ++count;
            }
        }
        return count;
    }

    const std::vector<Token>& tokens_;
    CustomFunctionNames& custom_;
    std::size_t pos_ = 0;
    std::size_t nesting_ = 0;
};

struct NestingGuard {
    std::size_t& n;
    explicit NestingGuard(std::size_t& c) : n(c) { ++n; }
    ~NestingGuard() { --n; }
};

Result Parser::expression(int minimum, bool union_allowed) {
    if (nesting_ > MAX_FORMULA_PARSE_DEPTH - 1) {
        return Fail(fmt::format("formula nesting exceeds MAX_FORMULA_PARSE_DEPTH ({})", MAX_FORMULA_PARSE_DEPTH));
    }
    NestingGuard guard(nesting_);
    return operand_and_operators(minimum, union_allowed);
}

// One result object throughout, so it is built in the caller's place.
Result Parser::operand_and_operators(int minimum, bool union_allowed) {
    Result lhs = primary(union_allowed);
    if (lhs) apply_operators(lhs, minimum, union_allowed);
    return lhs;
}

void Parser::apply_operators(Result& lhs, int minimum, bool union_allowed) {
    for (;;) {
        const Token* t = peek();
        if (t == nullptr) break;
        if (t->kind == Kind::OpPost && t->value == "%" && minimum <= 59) {
            ++pos_;
            lhs = wrap_unary(std::move(*lhs), '%');
            if (!lhs) return;
        } else if (is(*t, Kind::Paren, Sub::Open)) {
            ++pos_;
            lhs = postfix_call(std::move(*lhs));
            if (!lhs) return;
        } else {
            break;
        }
    }
    for (;;) {
        const Token* t = peek();
        if (t == nullptr) break;
        const auto info = infix_info(*t, union_allowed);
        if (!info || info->precedence < minimum) break;
        ++pos_;
        Result rhs = expression(info->precedence + 1, union_allowed);
        if (!rhs) {
            lhs = Fail(std::move(rhs.error()));
            return;
        }
        const std::size_t deepest = std::max(lhs->depth, rhs->depth);
        if (deepest >= MAX_FORMULA_AST_DEPTH) {
            lhs = Fail(ast_depth_error());
            return;
        }
        // Built in place of the left side, which moves into its box.
        auto left = std::make_unique<Expr>(std::move(lhs->expr));
        auto right = std::make_unique<Expr>(std::move(rhs->expr));
        lhs->expr.node.emplace<Expr::Infix>(Expr::Infix{info->op, std::move(left), std::move(right)});
        lhs->depth = deepest + 1;
    }
}

Result Parser::postfix_call(DepthExpr callee) {
    std::vector<Expr> args;
    args.reserve(argument_count_hint(true));
    std::size_t deepest = callee.depth;
    auto separator_error = [&]() {
        const Token* t = peek();
        if (t == nullptr) return Fail("expected postfix call argument separator: end of formula");
        return Fail(fmt::format("expected postfix call argument separator: {}", t->value));
    };
    if (const Token* t = peek(); t != nullptr && is(*t, Kind::Paren, Sub::Close)) {
        ++pos_;
    } else {
        for (;;) {
            while (const Token* s = peek()) {
                if (!is_op(*s, ",")) break;
                ++pos_;
                args.push_back(Expr::missing());
            }
            Result arg = expression(0, false);
            if (!arg) return arg;
            deepest = std::max(deepest, arg->depth);
            args.push_back(std::move(arg->expr));
            const Token* t = peek();
            if (t == nullptr) return separator_error();
            if (is(*t, Kind::Paren, Sub::Close)) {
                ++pos_;
                break;
            }
            if (!is_op(*t, ",")) return separator_error();
            ++pos_;
            if (const Token* n = peek(); n != nullptr && is(*n, Kind::Paren, Sub::Close)) {
                ++pos_;
                args.push_back(Expr::missing());
                break;
            }
        }
    }
    if (deepest >= MAX_FORMULA_AST_DEPTH) return Fail(ast_depth_error());
    return DepthExpr{Expr::call(std::move(callee.expr), std::move(args)), deepest + 1};
}

std::expected<void, std::string> Parser::expect_close(Kind kind) {
    const Token* t = peek();
    if (t == nullptr) return std::unexpected(std::string("expected closing delimiter: end of formula"));
    if (!is(*t, kind, Sub::Close)) return std::unexpected(fmt::format("expected closing delimiter: {}", t->value));
    ++pos_;
    return {};
}

std::string normalize_function_name(std::string_view name) {
    if (name.empty() || name[0] != '_') return base::ascii::to_upper(name);
    for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "_xlpm."}) {
        if (auto rest = strip_name_prefix(name, prefix)) {
            name = *rest;
            break;
        }
    }
    return base::ascii::to_upper(name);
}

bool arity_holds(std::string_view name, std::size_t count) {
    if (auto a = function_arity(name)) {
        if (count < a->minimum) return false;
        if (a->maximum && count > *a->maximum) return false;
    }
    if (name == "LET") return count % 2 == 1;
    if (name == "TABLE") return count == 3 || count == 5;
    if (name == "SORTBY") return count == 2 || count % 2 == 1;
    return true;
}

Result Parser::function_call(const Token& opener) {
    std::string_view raw = std::string_view(opener.value).substr(0, opener.value.size() - 1);
    const bool at = raw.starts_with('@');
    if (at) raw.remove_prefix(1);
    std::string name = normalize_function_name(raw);
    const bool custom = custom_.is_custom_function(name);
    custom_.function_met(name, custom);

    std::vector<Expr> args;
    args.reserve(argument_count_hint(false));
    std::size_t deepest = 0;
    auto add_missing = [&]() {
        args.push_back(Expr::missing());
        deepest = std::max<std::size_t>(deepest, 1);
    };
    if (const Token* t = peek(); t != nullptr && is(*t, Kind::Func, Sub::Close)) {
        ++pos_;
    } else {
        bool closed = false;
        while (!closed) {
            while (const Token* s = peek()) {
                if (!is(*s, Kind::Sep, Sub::Arg)) break;
                ++pos_;
                add_missing();
                if (const Token* n = peek(); n != nullptr && is(*n, Kind::Func, Sub::Close)) {
                    ++pos_;
                    add_missing();
                    closed = true;
                    break;
                }
            }
            if (closed) break;
            Result arg = expression(0, false);
            if (!arg) return arg;
            deepest = std::max(deepest, arg->depth);
            args.push_back(std::move(arg->expr));
            const Token* t = peek();
            if (t == nullptr) return Fail("expected function argument separator: end of formula");
            if (is(*t, Kind::Func, Sub::Close)) {
                ++pos_;
                break;
            }
            if (!is(*t, Kind::Sep, Sub::Arg)) {
                return Fail(fmt::format("expected function argument separator, found {}", t->value));
            }
            ++pos_;
            if (const Token* n = peek(); n != nullptr && is(*n, Kind::Func, Sub::Close)) {
                ++pos_;
                add_missing();
                break;
            }
        }
    }
    if (deepest >= MAX_FORMULA_AST_DEPTH) return Fail(ast_depth_error());
    const std::size_t count = args.size();
    if (!arity_holds(name, count) && !custom) {
        return Fail(fmt::format("{} arguments is not valid for {}", count, name));
    }
    DepthExpr call{Expr::function(std::move(name), std::move(args)), deepest + 1};
    if (at) return wrap_single(std::move(call));
    return call;
}

Result Parser::array_constant() {
    std::vector<value::ExcelValue> values;
    std::uint32_t rows = 0;
    std::uint32_t width = 0;
    std::uint32_t in_row = 0;
    for (;;) {
        // An element.
        const Token* t = peek();
        if (t == nullptr) return Fail("unterminated array constant");
        if (t->kind == Kind::Sep || is(*t, Kind::Array, Sub::Close)) return Fail("empty element in array constant");
        ++pos_;
        switch (t->kind) {
        case Kind::Operand:
            switch (t->subkind) {
            case Sub::Text: {
                auto s = string_literal(t->value);
                if (!s) return Fail(std::move(s.error()));
                values.push_back(value::ExcelValue::text(std::move(*s)));
                break;
            }
            case Sub::Number: {
                auto v = read_number(t->value);
                if (!v) return Fail(fmt::format("invalid number: {}", t->value));
                values.push_back(value::ExcelValue::number(*v));
                break;
            }
            case Sub::Logical: {
                bool b = false;
                if (!is_boolean_literal(t->value, b)) return Fail(fmt::format("invalid boolean: {}", t->value));
                values.push_back(value::ExcelValue::logical(b));
                break;
            }
            case Sub::Error:
                values.push_back(value::ExcelValue::error(evaluator::error_utils::parse_error_literal(t->value)));
                break;
            case Sub::Range: {
                bool b = false;
                if (!is_boolean_literal(t->value, b)) {
                    return Fail(fmt::format("array constants hold only literals, found {}", t->value));
                }
                values.push_back(value::ExcelValue::logical(b));
                break;
            }
            default: return Fail(fmt::format("unexpected {} in array constant", t->value));
            }
            break;
        case Kind::OpPre: {
            const Token* n = peek();
            if ((t->value != "-" && t->value != "+") || n == nullptr || !is(*n, Kind::Operand, Sub::Number)) {
                return Fail("sign must precede a number in an array constant");
            }
            ++pos_;
            auto v = read_number(n->value);
            if (!v) return Fail(fmt::format("invalid number: {}", n->value));
            values.push_back(value::ExcelValue::number(t->value == "-" ? -*v : *v));
            break;
        }
        default: return Fail(fmt::format("unexpected {} in array constant", t->value));
        }
        ++in_row;
        // After the element.
        const Token* s = peek();
        if (s == nullptr) return Fail("unterminated array constant");
        ++pos_;
        if (is(*s, Kind::Sep, Sub::Arg)) continue;
        const bool row_end = is(*s, Kind::Sep, Sub::Row);
        const bool close = is(*s, Kind::Array, Sub::Close);
        if (!row_end && !close) {
            if (s->kind == Kind::Sep) return Fail("empty element in array constant");
            return Fail(fmt::format("expected separator in array constant, found {}", s->value));
        }
        if (rows > 0 && in_row != width) return Fail("array constant rows differ in width");
        width = in_row;
        in_row = 0;
        ++rows;
        if (close) break;
    }
    return DepthExpr{Expr(Expr::Array{std::move(values), rows, width}), 1};
}

Result Parser::primary(bool union_allowed) {
    const Token* tp = peek();
    if (tp == nullptr) return Fail("expected expression: end of formula");
    const Token& t = *tp;
    ++pos_;
    switch (t.kind) {
    case Kind::Operand:
        switch (t.subkind) {
        case Sub::Text: {
            auto s = string_literal(t.value);
            if (!s) return Fail(std::move(s.error()));
            return DepthExpr{Expr::text(std::move(*s)), 1};
        }
        case Sub::Number: {
            auto v = read_number(t.value);
            if (!v) return Fail(fmt::format("invalid number: {}", t.value));
            return DepthExpr{Expr::number(*v), 1};
        }
        case Sub::Logical: {
            bool b = false;
            if (!is_boolean_literal(t.value, b)) return Fail(fmt::format("invalid boolean: {}", t.value));
            return DepthExpr{Expr::boolean(b), 1};
        }
        case Sub::Error: return parse_name_or_reference(t.value);
        case Sub::Range: {
            bool b = false;
            if (is_boolean_literal(t.value, b)) return DepthExpr{Expr::boolean(b), 1};
            if (t.value.size() > 1 && t.value[0] == '@') {
                auto inner = parse_name_or_reference(std::string_view(t.value).substr(1));
                if (!inner) return inner;
                return wrap_single(std::move(*inner));
            }
            return parse_reference_operand(t.value);
        }
        default: break;
        }
        break;
    case Kind::Func:
        if (t.subkind != Sub::Open) break;
        if (t.value == "(") {
            Result inner = expression(0, true);
            if (!inner) return inner;
            if (auto closed = expect_close(Kind::Func); !closed) return Fail(std::move(closed.error()));
            return inner;
        }
        if (!t.value.empty() && t.value.back() == '(') return function_call(t);
        return Fail(fmt::format("invalid function opener: {}", t.value));
    case Kind::Array:
        if (t.subkind == Sub::Open) return array_constant();
        break;
    case Kind::Paren: {
        if (t.subkind != Sub::Open) break;
        Result inner = expression(0, true);
        if (!inner) return inner;
        if (auto closed = expect_close(Kind::Paren); !closed) return Fail(std::move(closed.error()));
        return inner;
    }
    case Kind::OpPre: {
        if (t.subkind != Sub::None || (t.value != "-" && t.value != "+")) break;
        Result operand = expression(60, union_allowed);
        if (!operand) return operand;
        return wrap_unary(std::move(*operand), t.value[0]);
    }
    default: break;
    }
    return Fail(fmt::format("expected expression, found {}", t.value));
}

}  // namespace

std::optional<std::string_view> strip_name_prefix(std::string_view text, std::string_view prefix) {
    if (!base::ascii::starts_with_ignore_case(text, prefix)) return std::nullopt;
    if (text.find_first_of("!:[]") != std::string_view::npos) return std::nullopt;
    return text.substr(prefix.size());
}

std::optional<std::expected<std::string, std::string>> collapse_sheet_range(std::string_view text) {
    const auto first = ref::strip_sheet_prefix(text);
    if (!first.prefix || first.prefix->last_sheet) return std::nullopt;
    const auto colon = first.rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto second = ref::strip_sheet_prefix(first.rest.substr(colon + 1));
    if (!second.prefix || second.prefix->last_sheet) return std::nullopt;
    if (graph::reference_text::eq_ignore_case(first.prefix->sheet, second.prefix->sheet) != 0) {
        return std::expected<std::string, std::string>(
            std::unexpect, fmt::format("range reference {} spans two sheets: {} and {}", text, first.prefix->sheet,
                                       second.prefix->sheet));
    }
    std::string canonical(text.substr(0, text.size() - first.rest.size()));
    canonical += first.rest.substr(0, colon + 1);
    canonical += second.rest;
    if (!detail::is_reference_text(canonical)) return std::nullopt;
    return canonical;
}

namespace {

// parse_name_or_reference, given whether parse_ref takes the text when the
// caller has asked already.
Result name_or_reference(std::string_view text, std::optional<bool> reference) {
    if (!text.empty() && text[0] == '_') {
        if (auto rest = strip_name_prefix(text, "_xleta.")) {
            return DepthExpr{Expr::name("_xleta." + base::ascii::to_upper(*rest)), 1};
        }
        if (auto rest = strip_name_prefix(text, "_xlpm.")) return DepthExpr{Expr::name(std::string(*rest)), 1};
    }
    if (graph::reference_text::strip_local_book_prefix(text)) return DepthExpr{Expr::name(std::string(text)), 1};
    if (reference ? *reference : detail::is_reference_text(text)) return DepthExpr{Expr::reference(std::string(text)), 1};
    if (text.find(':') != std::string_view::npos) {
        auto collapsed = collapse_sheet_range(text);
        if (!collapsed) return Fail(fmt::format("invalid range reference: {}", text));
        if (!*collapsed) return Fail(std::move(collapsed->error()));
        return DepthExpr{Expr::reference(std::move(**collapsed)), 1};
    }
    return DepthExpr{Expr::name(std::string(text)), 1};
}

}  // namespace

Result parse_name_or_reference(std::string_view text) { return name_or_reference(text, std::nullopt); }

Result parse_reference_operand(std::string_view text) {
    auto parts = split_cell_range_chain(text);
    if (!parts) {
        if (text.find(':') == std::string_view::npos) return name_or_reference(text, std::nullopt);
        const bool reference = detail::is_reference_text(text);
        if (!reference) parts = split_range_chain(text);
        if (!parts) return name_or_reference(text, reference);
    }
    if (auto collapsed = collapse_sheet_range(text); collapsed && *collapsed) {
        return DepthExpr{Expr::reference(std::move(**collapsed)), 1};
    }
    Result chain = parse_name_or_reference((*parts)[0]);
    if (!chain) return chain;
    for (std::size_t k = 1; k < parts->size(); ++k) {
        Result next = parse_name_or_reference((*parts)[k]);
        if (!next) return next;
        const std::size_t deepest = std::max(chain->depth, next->depth);
        if (deepest >= MAX_FORMULA_AST_DEPTH) return Fail(ast_depth_error());
        chain = DepthExpr{Expr::infix(InfixOp::Range, std::move(chain->expr), std::move(next->expr)), deepest + 1};
    }
    return chain;
}

std::expected<Expr, std::string> parse(std::string_view text, CustomFunctionNames& custom) {
    const std::string_view trimmed = base::utf8::trim_white_space(text);
    if (auto fast = fast_path(trimmed)) return std::move(*fast);
    std::string_view formula = trimmed;
    // Only the tokenizer reads it, so one buffer per thread serves; a long
    // text's buffer is not kept.
    thread_local std::string with_equals;
    if (!trimmed.starts_with('=')) {
        with_equals.assign(1, '=');
        with_equals += trimmed;
        formula = with_equals;
    }
    auto tokens = pelkxl_formula::tokenizer::tokenize(formula);
    if (with_equals.capacity() > 4096) std::string().swap(with_equals);
    if (!tokens) return std::unexpected(fmt::format("tokenize error: {}", tokens.error().message()));
    if (needs_rewrite(*tokens)) *tokens = rewrite(std::move(*tokens));
    Parser p(*tokens, custom);
    Result result = p.expression(0, true);
    if (!result) return std::unexpected(std::move(result.error()));
    if (!p.done()) return std::unexpected(fmt::format("unexpected trailing token: {}", p.current().value));
    return std::move(result->expr);
}

std::expected<Expr, std::string> parse(std::string_view text) {
    NoCustomFunctions none;
    return parse(text, none);
}

}  // namespace pelkxl_calc::parser
