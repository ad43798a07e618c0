#pragma once
// Strict reading of JSON documents into records: unknown, duplicate and missing
// fields, unknown variants, wrong types and wrong lengths are errors whose texts
// name what was expected, each followed by " at line {} column {}". Records may
// also be written positionally (an array of the field values in declared order)
// and a variant as a one-key object whose value is null ({"bold": null}).
// Internally tagged variants are objects whose tag member names the variant.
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
    double number = 0.0;    // number values
    bool flag = false;      // boolean values
};

struct Error {
    std::string message;  // without the position
    std::size_t line = 0;
    std::size_t column = 0;
    bool syntax = false;  // the JSON text itself is malformed
    // "{message} at line {line} column {column}"
    std::string to_string() const;
};

template <typename T>
using Result = std::expected<T, Error>;

struct Options {
    // Whether "invalid type" texts quote the value found (string "1") or only
    // name its type (string).
    bool values_in_messages = true;
};

class Reader {
public:
    explicit Reader(std::string_view text, Options options = {});

    const Token& peek() const { return tokens_[pos_]; }
    // Consumes one token; the last token (End or SyntaxError) is never passed.
    const Token& next();
    // The token consumed last.
    const Token& previous() const { return tokens_[pos_ > 0 ? pos_ - 1 : 0]; }
    // The token index, for reading a part of the text again.
    std::size_t position() const { return pos_; }
    void rewind(std::size_t position) { pos_ = position; }
    // The syntax error when the text is not well-formed JSON.
    std::optional<Error> malformed() const;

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
    Options options_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// A string; anything else is an invalid type.
Result<std::string> read_string(Reader& r);
// A string or null.
Result<std::optional<std::string>> read_optional_string(Reader& r);
// A number ("f64" in messages).
Result<double> read_f64(Reader& r);
// A boolean.
Result<bool> read_bool(Reader& r);
// Passes over one value of any type.
Result<void> skip_value(Reader& r);
// A sequence; `element` reads one element.
Result<void> read_seq(Reader& r, const std::function<Result<void>()>& element);
// An array of exactly `count` values; another length is "invalid length {n},
// expected {expected}" (n counting every value) and another type "invalid type".
Result<void> read_array(Reader& r, std::string_view expected, std::size_t count,
                        const std::function<Result<void>(std::size_t)>& element);
// The position of a unit variant's name in `names`, written as the name or as
// {"name": null}; names are compared exactly.
Result<std::size_t> read_variant(Reader& r, std::span<const std::string_view> names);

struct Field {
    std::string_view name;
    bool optional;  // may be left out
};

// Whether a record may be written as an array of its values in declared order.
enum class Positional : std::uint8_t {
    No,
    // Every value; more values are "trailing characters".
    Exact,
    // Optional fields at the end may be left off; fewer or more values give
    // "invalid length {n}, expected struct {name} with {count} elements".
    Counted,
};

// A record named `name` ("struct {name}" in messages) with `fields` in declared
// order, as an object or an array of its values (see Positional).
// `value(i)` reads the value of field i; fields left out are not visited.
Result<void> read_struct(Reader& r, std::string_view name, std::span<const Field> fields, Positional positional,
                         const std::function<Result<void>(std::size_t)>& value);

// An internally tagged variant named `name`: an object whose member `tag` is a
// string naming one of `variants` (it may stand anywhere among the members);
// the other members are the fields `fields(v)` of variant v, members of no
// field are passed over. `value(v, i)` reads the value of field i of variant v.
// Returns v.
Result<std::size_t> read_tagged(Reader& r, std::string_view name, std::string_view tag,
                                std::span<const std::string_view> variants,
                                const std::function<std::span<const Field>(std::size_t)>& fields,
                                const std::function<Result<void>(std::size_t, std::size_t)>& value);

}  // namespace base::strict_json
