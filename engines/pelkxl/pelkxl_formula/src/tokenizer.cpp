#include "pelkxl_formula/tokenizer.hpp"

#include <array>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/numtext.hpp"

namespace pelkxl_formula::tokenizer {

namespace {

constexpr std::array<std::string_view, 8> kErrorLiterals = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA",
};

constexpr bool is_ender(char c) {
    switch (c) {
    case ',': case ';': case '}': case ')': case ' ': case '\t': case '\r': case '\n':
    case '+': case '-': case '*': case '/': case '^': case '&': case '=': case '>':
    case '<': case '%':
        return true;
    default:
        return false;
    }
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
using base::ascii::is_digit;

bool is_number(std::string_view s) {
    if (s.empty()) return false;
    char c = s[0];
    if (c == '+' || c == '-') {
        if (s.size() < 2) return false;
        c = s[1];
    }
    // Cheap pre-check: numbers start with a digit, a point, or one of the words.
    if (!(is_digit(c) || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N')) return false;
    return base::numtext::parse_f64(s).has_value();
}

TokenSubkind operand_subkind(std::string_view s) {
    if (s[0] == '"') return TokenSubkind::Text;
    if (s[0] == '#') return TokenSubkind::Error;
    if (s == "TRUE" || s == "FALSE") return TokenSubkind::Logical;
    if (is_number(s)) return TokenSubkind::Number;
    return TokenSubkind::Range;
}

// Mantissa shapes 1E, 1.E, 1.5e: a digit 1-9, optionally "." and digits, then E/e.
bool is_sci_mantissa(std::string_view p) {
    if (p.size() < 2) return false;
    if (p[0] < '1' || p[0] > '9') return false;
    char last = p.back();
    if (last != 'E' && last != 'e') return false;
    std::string_view mid = p.substr(1, p.size() - 2);
    if (mid.empty()) return true;
    if (mid[0] != '.') return false;
    for (std::size_t i = 1; i < mid.size(); ++i) {
        if (!is_digit(mid[i])) return false;
    }
    return true;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::expected<std::vector<Token>, TokenizeError> run();

private:
    using Err = std::unexpected<TokenizeError>;

    std::string_view pending() const { return s_.substr(pstart_, pend_ - pstart_); }
    bool has_pending() const { return pend_ > pstart_; }
    void extend_pending(std::size_t end) {
        if (!has_pending()) pstart_ = pos_;
        pend_ = end;
    }
    void push(std::string_view v, TokenKind k, TokenSubkind sk) {
        out_.push_back(Token{std::string(v), k, sk});
    }
    void flush() {
        if (!has_pending()) return;
        std::string_view p = pending();
        push(p, TokenKind::Operand, operand_subkind(p));
        pstart_ = pend_ = 0;
    }
    const Token* last_non_ws() const {
        for (auto it = out_.rbegin(); it != out_.rend(); ++it) {
            if (it->kind != TokenKind::Whitespace) return &*it;
        }
        return nullptr;
    }
    // Index just past the closing quote of the run that opens at pos_, or npos.
    std::size_t quoted_run_end(char q) const {
        std::size_t i = pos_ + 1;
        while (i < s_.size()) {
            if (s_[i] == q) {
                if (i + 1 < s_.size() && s_[i + 1] == q) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return std::string_view::npos;
    }

    std::optional<TokenizeError> on_quote(char q);
    std::optional<TokenizeError> on_hash();
    std::optional<TokenizeError> read_error_literal();
    void on_operator();
    std::optional<TokenizeError> on_open(char c);
    std::optional<TokenizeError> on_close(char c);
    std::optional<TokenizeError> on_bracket();

    std::string_view s_;
    std::size_t pos_ = 1;
    // Pending operand text is always a contiguous span [pstart_, pend_) of s_.
    std::size_t pstart_ = 0;
    std::size_t pend_ = 0;
    std::vector<Token> out_;
    std::vector<std::size_t> stack_;
};

std::optional<TokenizeError> Lexer::on_quote(char q) {
    if (has_pending()) {
        std::string_view p = pending();
        bool ok = p.back() == ':' || (q == '\'' && p == "@");
        if (!ok) return TokenizeError{TokenizeError::UnexpectedCharacter{pos_}};
    }
    std::size_t end = quoted_run_end(q);
    if (end == std::string_view::npos) return TokenizeError{TokenizeError::UnterminatedString{pos_}};
    if (q == '"') {
        // Text after a pending "A1:" goes out in the order written.
        flush();
        push(s_.substr(pos_, end - pos_), TokenKind::Operand, TokenSubkind::Text);
    } else {
        extend_pending(end);
    }
    pos_ = end;
    return std::nullopt;
}

std::optional<TokenizeError> Lexer::read_error_literal() {
    std::string_view rest = s_.substr(pos_);
    for (std::string_view lit : kErrorLiterals) {
        if (rest.starts_with(lit)) {
            bool had_pending = has_pending();
            extend_pending(pos_ + lit.size());
            push(pending(), TokenKind::Operand, had_pending ? TokenSubkind::Range : TokenSubkind::Error);
            pstart_ = pend_ = 0;
            pos_ += lit.size();
            return std::nullopt;
        }
    }
    return TokenizeError{TokenizeError::InvalidErrorCode{pos_}};
}

std::optional<TokenizeError> Lexer::on_hash() {
    if (has_pending() && pending().back() == '!') return read_error_literal();
    if (!has_pending()) {
        const Token* last = out_.empty() ? nullptr : &out_.back();
        if (last == nullptr || (last->kind != TokenKind::Operand && last->subkind != TokenSubkind::Close)) {
            return read_error_literal();
        }
    }
    std::size_t next = pos_ + 1;
    if (next >= s_.size() || s_[next] == ':' || is_ender(s_[next])) {
        flush();
        push("#", TokenKind::OpPost, TokenSubkind::None);
        pos_ = next;
        return std::nullopt;
    }
    if (!has_pending()) return read_error_literal();
    return TokenizeError{TokenizeError::UnexpectedCharacter{pos_}};
}

void Lexer::on_operator() {
    char c = s_[pos_];
    if (pos_ + 1 < s_.size()) {
        char n = s_[pos_ + 1];
        if ((c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '=')) {
            push(s_.substr(pos_, 2), TokenKind::OpIn, TokenSubkind::None);
            pos_ += 2;
            return;
        }
    }
    TokenKind k;
    if (c == '%') {
        k = TokenKind::OpPost;
    } else if (c == '+' || c == '-') {
        const Token* last = last_non_ws();
        bool infix = last != nullptr &&
                     (last->kind == TokenKind::Operand || last->kind == TokenKind::OpPost ||
                      last->subkind == TokenSubkind::Close);
        k = infix ? TokenKind::OpIn : TokenKind::OpPre;
    } else {
        k = TokenKind::OpIn;
    }
    push(s_.substr(pos_, 1), k, TokenSubkind::None);
    ++pos_;
}

std::optional<TokenizeError> Lexer::on_open(char c) {
    if (c == '{' && has_pending()) return TokenizeError{TokenizeError::UnexpectedCharacter{pos_}};
    if (stack_.size() >= kMaxNesting) return TokenizeError{TokenizeError::NestingTooDeep{pos_}};
    if (c == '{') {
        push("{", TokenKind::Array, TokenSubkind::Open);
    } else if (has_pending()) {
        out_.push_back(Token{std::string(s_.substr(pstart_, pos_ + 1 - pstart_)), TokenKind::Func,
                             TokenSubkind::Open});
        pstart_ = pend_ = 0;
    } else {
        push("(", TokenKind::Paren, TokenSubkind::Open);
    }
    stack_.push_back(out_.size() - 1);
    ++pos_;
    return std::nullopt;
}

std::optional<TokenizeError> Lexer::on_close(char c) {
    if (stack_.empty()) return TokenizeError{TokenizeError::MismatchedPair{pos_}};
    TokenKind opener = out_[stack_.back()].kind;
    stack_.pop_back();
    bool want_brace = opener == TokenKind::Array;
    if ((c == '}') != want_brace) return TokenizeError{TokenizeError::MismatchedPair{pos_}};
    push(s_.substr(pos_, 1), opener, TokenSubkind::Close);
    ++pos_;
    return std::nullopt;
}

std::optional<TokenizeError> Lexer::on_bracket() {
    std::string_view p = pending();
    bool plain_quote_at_top = p.empty() || p == "@";
    std::size_t depth = 0;
    std::size_t i = pos_;
    while (i < s_.size()) {
        char c = s_[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
            if (depth == 0) {
                extend_pending(i + 1);
                pos_ = i + 1;
                return std::nullopt;
            }
        } else if (c == '\'' && (depth > 1 || !plain_quote_at_top)) {
            ++i;  // the escaped character
        }
        ++i;
    }
    return TokenizeError{TokenizeError::UnterminatedBracket{pos_}};
}

std::expected<std::vector<Token>, TokenizeError> Lexer::run() {
    if (s_.empty()) return out_;
    if (s_[0] != '=') {
        push(s_, TokenKind::Literal, TokenSubkind::None);
        return std::move(out_);
    }
    out_.reserve(s_.size() / 3 + 2);
    while (pos_ < s_.size()) {
        char c = s_[pos_];
        if ((c == '+' || c == '-') && is_sci_mantissa(pending())) {
            extend_pending(pos_ + 1);
            ++pos_;
            continue;
        }
        if (is_ender(c)) flush();
        std::optional<TokenizeError> err;
        switch (c) {
        case ' ': case '\t': case '\r': case '\n': {
            std::size_t e = pos_ + 1;
            while (e < s_.size() && is_blank(s_[e])) ++e;
            push(s_.substr(pos_, e - pos_), TokenKind::Whitespace, TokenSubkind::None);
            pos_ = e;
            break;
        }
        case '"': case '\'':
            err = on_quote(c);
            break;
        case '#':
            err = on_hash();
            break;
        case '%': case '&': case '*': case '+': case '-': case '/': case '<': case '=': case '>': case '^':
            on_operator();
            break;
        case '(': case '{':
            err = on_open(c);
            break;
        case ')': case '}':
            err = on_close(c);
            break;
        case ';':
            push(";", TokenKind::Sep, TokenSubkind::Row);
            ++pos_;
            break;
        case ',': {
            bool arg = false;
            if (!stack_.empty()) {
                TokenKind k = out_[stack_.back()].kind;
                arg = k == TokenKind::Func || k == TokenKind::Array;
            }
            if (arg) {
                push(",", TokenKind::Sep, TokenSubkind::Arg);
            } else {
                push(",", TokenKind::OpIn, TokenSubkind::None);
            }
            ++pos_;
            break;
        }
        case '[':
            err = on_bracket();
            break;
        default:
            extend_pending(pos_ + 1);
            ++pos_;
            break;
        }
        if (err) return std::unexpected(std::move(*err));
    }
    flush();
    if (!stack_.empty()) return std::unexpected(TokenizeError{TokenizeError::UnclosedSubexpression{}});
    return std::move(out_);
}

}  // namespace


std::optional<std::size_t> TokenizeError::offset() const {
    return std::visit(
        [](const auto& v) -> std::optional<std::size_t> {
            if constexpr (requires { v.offset; }) {
                return v.offset;
            } else {
                return std::nullopt;
            }
        },
        value);
}

std::string TokenizeError::message() const {
    std::size_t off = offset().value_or(0);
    switch (tag()) {
    case 0: return fmt::format("unterminated string literal at offset {}", off);
    case 1: return fmt::format("unterminated `[` at offset {}", off);
    case 2: return fmt::format("invalid `#`-error code at offset {}", off);
    case 3: return fmt::format("mismatched ( / {{ pair at offset {}", off);
    case 4: return "unclosed subexpression at end of formula";
    case 5: return fmt::format("unexpected character at offset {}", off);
    default: return fmt::format("maximum formula nesting depth exceeded (1024) at offset {}", off);
    }
}

std::expected<std::vector<Token>, TokenizeError> tokenize(std::string_view formula) {
    return Lexer(formula).run();
}

std::string render(const std::vector<Token>& tokens) {
    if (tokens.empty()) return {};
    if (tokens.front().kind == TokenKind::Literal) return tokens.front().value;
    std::size_t n = 1;
    for (const Token& t : tokens) n += t.value.size();
    std::string out;
    out.reserve(n);
    out.push_back('=');
    for (const Token& t : tokens) out += t.value;
    return out;
}

}  // namespace pelkxl_formula::tokenizer
