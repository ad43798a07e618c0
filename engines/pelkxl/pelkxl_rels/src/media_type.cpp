#include "pelkxl_rels/opc_grammar/media_type.hpp"

#include <optional>

#include "base/ascii.hpp"

namespace pelkxl_rels::opc_grammar::media_type {

namespace {

bool is_tchar(char c) {
    if (base::ascii::is_alnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
        case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

std::size_t token_end(std::string_view s, std::size_t from) {
    while (from < s.size() && is_tchar(s[from])) ++from;
    return from;
}

std::unexpected<GrammarError> fail(GrammarErrorKind kind, std::optional<std::size_t> at = std::nullopt) {
    return std::unexpected(GrammarError{kind, at});
}

// A fault at `at`: a comment when the character there opens one, else `kind`.
std::unexpected<GrammarError> fail_at(std::string_view s, std::size_t at, GrammarErrorKind kind) {
    return fail(s[at] == '(' ? GrammarErrorKind::MediaTypeComment : kind, at);
}

}  // namespace

std::expected<MediaType, GrammarError> MediaType::parse(std::string_view s) {
    if (s.empty()) return fail(GrammarErrorKind::MediaTypeEmpty);
    if (auto ws = s.find_first_of("\t\n\r "); ws != std::string_view::npos) {
        return fail(GrammarErrorKind::MediaTypeWhitespace, ws);
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x21 || b > 0x7E) return fail(GrammarErrorKind::MediaTypeInvalidCharacter, i);
    }
    MediaType mt;
    const std::size_t type_end = token_end(s, 0);
    if (type_end == 0) return fail_at(s, 0, GrammarErrorKind::MediaTypeInvalidToken);
    if (type_end == s.size()) return fail(GrammarErrorKind::MediaTypeMissingSubtype);
    if (s[type_end] != '/') return fail_at(s, type_end, GrammarErrorKind::MediaTypeInvalidToken);
    const std::size_t sub_start = type_end + 1;
    const std::size_t sub_end = token_end(s, sub_start);
    if (sub_end == sub_start) {
        if (sub_start == s.size()) return fail(GrammarErrorKind::MediaTypeMissingSubtype);
        return fail_at(s, sub_start, GrammarErrorKind::MediaTypeInvalidToken);
    }
    mt.type_end = type_end;
    mt.subtype_end = sub_end;
    std::size_t p = sub_end;
    while (p < s.size()) {
        if (s[p] != ';') return fail_at(s, p, GrammarErrorKind::MediaTypeInvalidToken);
        const std::size_t name_start = p + 1;
        const std::size_t name_end = token_end(s, name_start);
        if (name_end == name_start || name_end == s.size()) {
            if (name_end < s.size()) return fail_at(s, name_end, GrammarErrorKind::MediaTypeMalformedParameter);
            return fail(GrammarErrorKind::MediaTypeMalformedParameter);
        }
        if (s[name_end] != '=') return fail_at(s, name_end, GrammarErrorKind::MediaTypeMalformedParameter);
        const std::size_t value_start = name_end + 1;
        MediaTypeParameter param;
        param.name = std::string(s.substr(name_start, name_end - name_start));
        std::size_t value_end;
        if (value_start < s.size() && s[value_start] == '"') {
            std::size_t q = value_start + 1;
            bool closed = false;
            while (q < s.size()) {
                if (s[q] == '\\') {
                    if (q + 1 == s.size()) return fail(GrammarErrorKind::MediaTypeMalformedParameter);
                    param.value.push_back(s[q + 1]);
                    q += 2;
                } else if (s[q] == '"') {
                    closed = true;
                    break;
                } else {
                    param.value.push_back(s[q]);
                    ++q;
                }
            }
            if (!closed) return fail(GrammarErrorKind::MediaTypeMalformedParameter, value_start);
            value_end = q + 1;
        } else {
            value_end = token_end(s, value_start);
            if (value_end == value_start) {
                if (value_start == s.size()) return fail(GrammarErrorKind::MediaTypeMalformedParameter);
                return fail_at(s, value_start, GrammarErrorKind::MediaTypeMalformedParameter);
            }
            param.value = std::string(s.substr(value_start, value_end - value_start));
        }
        param.raw_value = std::string(s.substr(value_start, value_end - value_start));
        mt.parameters.push_back(std::move(param));
        p = value_end;
    }
    mt.text = std::string(s);
    return mt;
}

}  // namespace pelkxl_rels::opc_grammar::media_type
