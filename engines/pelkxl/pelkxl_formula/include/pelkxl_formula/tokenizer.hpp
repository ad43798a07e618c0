#pragma once
// Formula lexer: cuts A1-syntax formula text into a flat list of typed tokens
// and renders such a list back into text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wire.hpp"

namespace pelkxl_formula::tokenizer {

enum class TokenKind : std::uint8_t {
    Literal,
    Operand,
    Func,
    Array,
    Paren,
    Sep,
    OpPre,
    OpIn,
    OpPost,
    Whitespace,
};

enum class TokenSubkind : std::uint8_t {
    None,
    Text,
    Number,
    Logical,
    Error,
    Range,
    Open,
    Close,
    Arg,
    Row,
};

}  // namespace pelkxl_formula::tokenizer

namespace base::wire {
template <>
struct Names<pelkxl_formula::tokenizer::TokenKind> {
    static constexpr std::array<std::string_view, 10> list{
        "Literal", "Operand", "Func", "Array", "Paren", "Sep", "OpPre", "OpIn", "OpPost", "Whitespace",
    };
};
template <>
struct Names<pelkxl_formula::tokenizer::TokenSubkind> {
    static constexpr std::array<std::string_view, 10> list{
        "None", "Text", "Number", "Logical", "Error", "Range", "Open", "Close", "Arg", "Row",
    };
};
}  // namespace base::wire

namespace pelkxl_formula::tokenizer {

constexpr std::string_view name(TokenKind k) { return base::wire::name(k); }
constexpr std::string_view name(TokenSubkind s) { return base::wire::name(s); }

struct Token {
    std::string value;
    TokenKind kind = TokenKind::Literal;
    TokenSubkind subkind = TokenSubkind::None;

    bool operator==(const Token&) const = default;
};

// Deepest allowed nesting of open functions, arrays and parentheses.
inline constexpr std::size_t kMaxNesting = 1024;

struct TokenizeError {
    // Offsets count bytes from the start of the whole text, "=" included.
    struct UnterminatedString { std::size_t offset; };
    struct UnterminatedBracket { std::size_t offset; };
    struct InvalidErrorCode { std::size_t offset; };
    struct MismatchedPair { std::size_t offset; };
    struct UnclosedSubexpression {};
    struct UnexpectedCharacter { std::size_t offset; };
    struct NestingTooDeep { std::size_t offset; };

    using Value = std::variant<UnterminatedString, UnterminatedBracket, InvalidErrorCode,
                               MismatchedPair, UnclosedSubexpression, UnexpectedCharacter,
                               NestingTooDeep>;
    Value value;

    std::size_t tag() const { return value.index(); }
    std::optional<std::size_t> offset() const;
    std::string message() const;

    bool operator==(const TokenizeError& o) const { return tag() == o.tag() && offset() == o.offset(); }
};

std::expected<std::vector<Token>, TokenizeError> tokenize(std::string_view formula);

// "=" and the token values concatenated; a leading Literal token renders alone;
// an empty list renders as the empty text.
std::string render(const std::vector<Token>& tokens);

}  // namespace pelkxl_formula::tokenizer
