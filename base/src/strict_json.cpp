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
    bool boolean(bool b) {
        add(TokenKind::Boolean);
        tokens.back().flag = b;
        return true;
    }
    bool number(double v) {
        add(TokenKind::Number);
        tokens.back().number = v;
        return true;
    }
    bool number_integer(json::number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return number(v); }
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

Reader::Reader(std::string_view text, Options options) : text_(text), options_(options) {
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

Error Reader::syntax_error(const Token& t) const {
    Error e = error_at(t, t.text, true);
    e.syntax = true;
    return e;
}

std::optional<Error> Reader::malformed() const {
    if (tokens_.back().kind != TokenKind::SyntaxError) return std::nullopt;
    return syntax_error(tokens_.back());
}

Error Reader::invalid_type(const Token& t, std::string_view expected) const {
    std::string what;
    std::string_view raw = text_.substr(t.begin, t.end - t.begin);
    auto with_value = [&](std::string_view type, std::string_view quoted) {
        return options_.values_in_messages ? fmt::format("{} {}", type, quoted) : std::string(type);
    };
    switch (t.kind) {
        case TokenKind::SyntaxError: return syntax_error(t);
        case TokenKind::Null: what = "null"; break;
        case TokenKind::Boolean: what = with_value("boolean", fmt::format("`{}`", raw)); break;
        case TokenKind::Number:
            what = with_value(raw.find_first_of(".eE") == std::string_view::npos ? "integer" : "floating point",
                              fmt::format("`{}`", raw));
            break;
        case TokenKind::String: what = with_value("string", raw); break;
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

Result<double> read_f64(Reader& r) {
    const Token& t = r.next();
    if (t.kind != TokenKind::Number) return std::unexpected(r.invalid_type(t, "f64"));
    return t.number;
}

Result<bool> read_bool(Reader& r) {
    const Token& t = r.next();
    if (t.kind != TokenKind::Boolean) return std::unexpected(r.invalid_type(t, "a boolean"));
    return t.flag;
}

Result<void> skip_value(Reader& r) {
    std::size_t depth = 0;
    do {
        const Token& t = r.next();
        switch (t.kind) {
            case TokenKind::SyntaxError: return std::unexpected(r.syntax_error(t));
            case TokenKind::BeginObject:
            case TokenKind::BeginArray: ++depth; break;
            case TokenKind::EndObject:
            case TokenKind::EndArray:
                if (depth == 0) return std::unexpected(r.error_at(t, "expected value", true));
                --depth;
                break;
            case TokenKind::End: return std::unexpected(r.error_at(t, "expected value", true));
            default: break;
        }
    } while (depth > 0);
    return {};
}

namespace {

// Passes over the values left in an array and its closing bracket; the number of values passed.
Result<std::size_t> count_rest(Reader& r) {
    std::size_t n = 0;
    while (true) {
        const Token& t = r.peek();
        if (t.kind == TokenKind::EndArray) {
            r.next();
            return n;
        }
        if (auto e = skip_value(r); !e) return std::unexpected(std::move(e.error()));
        ++n;
    }
}

}  // namespace

Result<void> read_array(Reader& r, std::string_view expected, std::size_t count,
                        const std::function<Result<void>(std::size_t)>& element) {
    const Token& open = r.next();
    if (open.kind != TokenKind::BeginArray) return std::unexpected(r.invalid_type(open, expected));
    auto invalid_length = [&](std::size_t read) -> Result<void> {
        auto rest = count_rest(r);
        if (!rest) return std::unexpected(std::move(rest.error()));
        const Token& close = r.previous();
        return std::unexpected(r.error_at(close, fmt::format("invalid length {}, expected {}", read + *rest, expected)));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Token& t = r.peek();
        if (t.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(t));
        if (t.kind == TokenKind::EndArray) return invalid_length(i);
        if (auto e = element(i); !e) return e;
    }
    if (r.peek().kind != TokenKind::EndArray) return invalid_length(count);
    r.next();
    return {};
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

namespace {

// The members of an object whose opening brace is consumed. Without `tag`
// unknown members are refused; with it, the tag member is passed over once and
// members of no field are passed over.
Result<void> read_members(Reader& r, std::span<const Field> fields, std::string_view tag,
                          const std::function<Result<void>(std::size_t)>& value) {
    std::vector<std::string_view> names;
    names.reserve(fields.size());
    for (const auto& f : fields) names.push_back(f.name);
    std::vector<bool> seen(fields.size(), false);
    bool tag_seen = false;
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
        bool duplicate = i ? seen[*i] : false;
        if (!i && !tag.empty()) {
            if (key.text == tag) {
                duplicate = tag_seen;
                tag_seen = true;
            }
            if (!duplicate) {
                if (auto e = skip_value(r); !e) return e;
                continue;
            }
        }
        if (!i && !duplicate) {
            return std::unexpected(r.error_at(
                key, fmt::format("unknown field `{}`, expected {}", key.text, base::wire::expected_list(names))));
        }
        if (duplicate) return std::unexpected(r.error_at(key, fmt::format("duplicate field `{}`", key.text)));
        seen[*i] = true;
        if (auto e = value(*i); !e) return e;
    }
}

}  // namespace

Result<void> read_struct(Reader& r, std::string_view name, std::span<const Field> fields, Positional positional,
                         const std::function<Result<void>(std::size_t)>& value) {
    const Token& open = r.peek();
    if (open.kind == TokenKind::BeginArray && positional == Positional::Counted) {
        r.next();
        // The optional fields at the end may be left off.
        std::size_t least = fields.size();
        while (least > 0 && fields[least - 1].optional) --least;
        std::size_t i = 0;
        for (; i < fields.size(); ++i) {
            const Token& t = r.peek();
            if (t.kind == TokenKind::SyntaxError) return std::unexpected(r.syntax_error(t));
            if (t.kind == TokenKind::EndArray) break;
            if (auto e = value(i); !e) return e;
        }
        auto rest = count_rest(r);
        if (!rest) return std::unexpected(std::move(rest.error()));
        if (i < least || *rest > 0) {
            return std::unexpected(r.error_at(r.previous(), fmt::format("invalid length {}, expected struct {} with {} elements",
                                                                        i + *rest, name, fields.size())));
        }
        return {};
    }
    r.next();
    if (open.kind == TokenKind::BeginArray && positional == Positional::Exact) {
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

    return read_members(r, fields, {}, value);
}

Result<std::size_t> read_tagged(Reader& r, std::string_view name, std::string_view tag,
                                std::span<const std::string_view> variants,
                                const std::function<std::span<const Field>(std::size_t)>& fields,
                                const std::function<Result<void>(std::size_t, std::size_t)>& value) {
    const Token& open = r.next();
    if (open.kind != TokenKind::BeginObject) {
        return std::unexpected(r.invalid_type(open, fmt::format("internally tagged enum {}", name)));
    }
    // The tag first, wherever it stands; then the members again as the variant's fields.
    std::size_t start = r.position();
    std::size_t variant = 0;
    while (true) {
        const Token& key = r.next();
        if (key.kind == TokenKind::EndObject) return std::unexpected(r.error_at(key, fmt::format("missing field `{}`", tag)));
        if (key.kind != TokenKind::Key) return std::unexpected(r.syntax_error(key));
        if (key.text != tag) {
            if (auto e = skip_value(r); !e) return std::unexpected(std::move(e.error()));
            continue;
        }
        const Token& v = r.next();
        if (v.kind != TokenKind::String) return std::unexpected(r.invalid_type(v, "variant identifier"));
        auto i = base::wire::find(variants, v.text);
        if (!i) {
            return std::unexpected(r.error_at(
                v, fmt::format("unknown variant `{}`, expected {}", v.text, base::wire::expected_list(variants))));
        }
        variant = *i;
        break;
    }
    r.rewind(start);
    auto e = read_members(r, fields(variant), tag, [&](std::size_t i) { return value(variant, i); });
    if (!e) return std::unexpected(std::move(e.error()));
    return variant;
}

}  // namespace base::strict_json
