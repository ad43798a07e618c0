#pragma once
// Strict reading of JSON documents into records: unknown, duplicate and missing
// fields, unknown variants, wrong types and wrong lengths are errors whose texts
// name what was expected, each followed by " at line {} column {}". Records may
// also be written positionally (an array of the field values in declared order)
// and a variant as a one-key object whose value is null ({"bold": null}).
//
// The text is tokenised by nlohmann's SAX parser; a syntax error becomes the
// last token, so the first error in document order is the one reported.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::strict_json {

enum class TokenKind : std::uint8_t {
    Null, Boolean, Number, String, BeginObject, Key, EndObject, BeginArray, EndArray,
    End,          // after the last token of the top-level value
    SyntaxError,  // the JSON text itself is malformed here; `text` holds the message
};

struct Token {
    TokenKind kind;
    std::size_t begin = 0;  // first byte
    std::size_t end = 0;    // one past the last byte
    std::string text;       // string and key values, the syntax error message
};

struct Error {
    std::string message;  // without the position
    std::size_t line = 0;
    std::size_t column = 0;
    // "{message} at line {line} column {column}"
    std::string to_string() const;
};

template <typename T>
using Result = std::expected<T, Error>;

class Reader {
public:
    explicit Reader(std::string_view text);

    const Token& peek() const { return tokens_[pos_]; }
    // Consumes one token; the last token (End or SyntaxError) is never passed.
    const Token& next();

    // An error positioned at the last byte of `t` (at its first byte with `at_start`).
    Error error_at(const Token& t, std::string message, bool at_start = false) const;
    // The error of a SyntaxError token.
    Error syntax_error(const Token& t) const;
    // "invalid type: {what t is}, expected {expected}"; a SyntaxError token gives its own error.
    Error invalid_type(const Token& t, std::string_view expected) const;
    // After the top-level value only whitespace may follow ("trailing characters").
    Result<void> finish();

private:
    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// A string; anything else is an invalid type.
Result<std::string> read_string(Reader& r);
// A string or null.
Result<std::optional<std::string>> read_optional_string(Reader& r);
// A sequence; `element` reads one element.
Result<void> read_seq(Reader& r, const std::function<Result<void>()>& element);
// The position of a unit variant's name in `names`, written as the name or as
// {"name": null}; names are compared exactly.
Result<std::size_t> read_variant(Reader& r, std::span<const std::string_view> names);

struct Field {
    std::string_view name;
    bool optional;  // may be left out
};

// A record named `name` ("struct {name}" in messages) with `fields` in declared
// order, as an object or (when `positional`) an array of all its values.
// `value(i)` reads the value of field i; fields left out are not visited.
Result<void> read_struct(Reader& r, std::string_view name, std::span<const Field> fields, bool positional,
                         const std::function<Result<void>(std::size_t)>& value);

}  // namespace base::strict_json
