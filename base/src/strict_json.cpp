#include "base/strict_json.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/wire.hpp"

namespace base::strict_json {

namespace {

using nlohmann::json;

// Records the kinds and values of the tokens; their byte ranges are found
// afterwards by scanning the text the parser has accepted.
struct Collector {
    std::vector<Token>& tokens;
    std::string error;

    bool add(TokenKind k, std::string text = {}) {
        tokens.push_back(Token{k, 0, 0, std::move(text)});
        return true;
    }
    bool null() { return add(TokenKind::Null); }
    bool boolean(bool) { return add(TokenKind::Boolean); }
    bool number_integer(json::number_integer_t) { return add(TokenKind::Number); }
    bool number_unsigned(json::number_unsigned_t) { return add(TokenKind::Number); }
    bool number_float(json::number_float_t, const std::string&) { return add(TokenKind::Number); }
    bool string(std::string& s) { return add(TokenKind::String, std::move(s)); }
    bool binary(json::binary_t&) { return add(TokenKind::Null); }  // JSON text has no binary values
    bool start_object(std::size_t) { return add(TokenKind::BeginObject); }
    bool key(std::string& s) { return add(TokenKind::Key, std::move(s)); }
    bool end_object() { return add(TokenKind::EndObject); }
    bool start_array(std::size_t) { return add(TokenKind::BeginArray); }
    bool end_array() { return add(TokenKind::EndArray); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
        std::string_view what = ex.what();
        auto colon = what.find(": ");
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
        Token t{TokenKind::SyntaxError, position > 0 ? position - 1 : 0, 0, std::string(what)};
        t.end = t.begin + 1;
        tokens.push_back(std::move(t));
        return false;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One past the end of the string token starting at the quote at `i`.
std::size_t string_end(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return s.size();
}

std::size_t scalar_end(std::string_view s, std::size_t i) {
    auto is_number_char = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    if (s[i] == 'n' || s[i] == 't') return std::min(s.size(), i + 4);
    if (s[i] == 'f') return std::min(s.size(), i + 5);
    while (i < s.size() && is_number_char(s[i])) ++i;
    return i;
}

void place_tokens(std::string_view s, std::vector<Token>& tokens) {
    std::size_t i = 0;
    for (auto& t : tokens) {
        if (t.kind == TokenKind::SyntaxError) {
            t.begin = std::min(t.begin, s.size());
            t.end = t.begin + 1;
            break;
        }
        while (i < s.size() && (is_space(s[i]) || s[i] == ',' || s[i] == ':')) ++i;
        t.begin = i;
        switch (t.kind) {
            case TokenKind::String:
            case TokenKind::Key: t.end = string_end(s, i); break;
            case TokenKind::Null:
            case TokenKind::Boolean:
            case TokenKind::Number: t.end = scalar_end(s, i); break;
            default: t.end = std::min(s.size(), i + 1); break;
        }
        i = t.end;
    }
}

}  // namespace

std::string Error::to_string() const { return fmt::format("{} at line {} column {}", message, line, column); }

Reader::Reader(std::string_view text) : text_(text) {
    Collector c{tokens_, {}};
    json::sax_parse(text.begin(), text.end(), &c, json::input_format_t::json, false);
    place_tokens(text, tokens_);
    if (tokens_.empty() || tokens_.back().kind != TokenKind::SyntaxError) {
        std::size_t end = tokens_.empty() ? 0 : tokens_.back().end;
        tokens_.push_back(Token{TokenKind::End, end, end, {}});
    }
}

const Token& Reader::next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
}

Error Reader::error_at(const Token& t, std::string message, bool at_start) const {
    std::size_t at = at_start || t.end == t.begin ? t.begin : t.end - 1;
    at = std::min(at, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Error{std::move(message), line, at - line_start + 1};
}

Error Reader::syntax_error(const Token& t) const { return error_at(t, t.text, true); }

Error Reader::invalid_type(const Token& t, std::string_view expected) const {
    std::string what;
    std::string_view raw = text_.substr(t.begin, t.end - t.begin);
    switch (t.kind) {
        case TokenKind::SyntaxError: return syntax_error(t);
        case TokenKind::Null: what = "null"; break;
        case TokenKind::Boolean: what = fmt::format("boolean `{}`", raw); break;
        case TokenKind::Number:
            what = raw.find_first_of(".eE") == std::string_view::npos ? fmt::format("integer `{}`", raw)
                                                                      : fmt::format("floating point `{}`", raw);
            break;
        case TokenKind::String: what = fmt::format("string {}", raw); break;
        case TokenKind::BeginObject: what = "map"; break;
        case TokenKind::BeginArray: what = "sequence"; break;
        default: what = "value"; break;
    }
    return error_at(t, fmt::format("invalid type: {}, expected {}", what, expected));
}

Result<void> Reader::finish() {
    const Token& t = peek();
    if (t.kind == TokenKind::SyntaxError) return std::unexpected(syntax_error(t));
    std::size_t i = t.begin;
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i < text_.size()) return std::unexpected(error_at(Token{TokenKind::End, i, i + 1, {}}, "trailing characters"));
    return {};
}

Result<std::string> read_string(Reader& r) {
    const Token& t = r.next();
    if (t.kind != TokenKind::String) return std::unexpected(r.invalid_type(t, "a string"));
    return t.text;
}

Result<std::optional<std::string>> read_optional_string(Reader& r) {
    if (r.peek().kind == TokenKind::Null) {
        r.next();
        return std::nullopt;
    }
    auto s = read_string(r);
    if (!s) return std::unexpected(std::move(s.error()));
    return std::optional<std::string>(std::move(*s));
}

Result<void> read_seq(Reader& r, const std::function<Result<void>()>& element) {
    const Token& open = r.next();
    if (open.kind != TokenKind::BeginArray) return std::unexpected(r.invalid_type(open, "a sequence"));
    while (true) {
        const Token& t = r.peek();
        if (t.kind == TokenKind::EndArray) {
            r.next();
            return {};
        }
        if (t.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(t));
        if (auto e = element(); !e) return e;
    }
}

Result<std::size_t> read_variant(Reader& r, std::span<const std::string_view> names) {
    auto lookup = [&](const Token& t) -> Result<std::size_t> {
        if (auto i = base::wire::find(names, t.text)) return *i;
        return std::unexpected(
            r.error_at(t, fmt::format("unknown variant `{}`, expected {}", t.text, base::wire::expected_list(names))));
    };
    const Token& t = r.next();
    if (t.kind == TokenKind::String) return lookup(t);
    if (t.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(t));
    if (t.kind != TokenKind::BeginObject) return std::unexpected(r.error_at(t, "expected value", true));
    const Token& key = r.next();
    if (key.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(key));
    if (key.kind != TokenKind::Key) return std::unexpected(r.error_at(key, "expected value", true));
    auto index = lookup(key);
    if (!index) return index;
    const Token& unit = r.next();
    if (unit.kind != TokenKind::Null) return std::unexpected(r.invalid_type(unit, "unit"));
    const Token& close = r.next();
    if (close.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(close));
    if (close.kind != TokenKind::EndObject) return std::unexpected(r.error_at(close, "expected value", true));
    return index;
}

Result<void> read_struct(Reader& r, std::string_view name, std::span<const Field> fields, bool positional,
                         const std::function<Result<void>(std::size_t)>& value) {
    const Token& open = r.next();
    if (open.kind == TokenKind::BeginArray && positional) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Token& t = r.peek();
            if (t.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(t));
            if (t.kind == TokenKind::EndArray) {
                return std::unexpected(r.error_at(
                    t, fmt::format("invalid length {}, expected struct {} with {} elements", i, name, fields.size())));
            }
            if (auto e = value(i); !e) return e;
        }
        const Token& close = r.next();
        if (close.kind == TokenKind::EndArray) return {};
        if (close.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(close));
        return std::unexpected(r.error_at(close, "trailing characters", true));
    }
    if (open.kind != TokenKind::BeginObject) return std::unexpected(r.invalid_type(open, fmt::format("struct {}", name)));

    std::vector<std::string_view> names;
    names.reserve(fields.size());
    for (const auto& f : fields) names.push_back(f.name);
    std::vector<bool> seen(fields.size(), false);
    while (true) {
        const Token& key = r.next();
        if (key.kind == TokenKind::EndObject) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (!seen[i] && !fields[i].optional)
                    return std::unexpected(r.error_at(key, fmt::format("missing field `{}`", fields[i].name)));
            }
            return {};
        }
        if (key.kind != TokenKind::Key) return std::unexpected(r.syntax_error(key));
        auto i = base::wire::find(names, key.text);
        if (!i) {
            return std::unexpected(r.error_at(
                key, fmt::format("unknown field `{}`, expected {}", key.text, base::wire::expected_list(names))));
        }
        if (seen[*i]) return std::unexpected(r.error_at(key, fmt::format("duplicate field `{}`", key.text)));
        seen[*i] = true;
        if (auto e = value(*i); !e) return e;
    }
}

}  // namespace base::strict_json
