// Reference resolution, unescaping, attribute-value normalisation and escaping.
#include <cstring>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"

namespace base::xml_pull {

namespace {

Error text_error(ErrorCode code, std::size_t pos, std::string message) {
    return Error{code, pos, std::move(message)};
}

Error char_ref_error(std::string_view reason) {
    return text_error(ErrorCode::InvalidReference, npos, "invalid character reference: " + std::string(reason));
}

std::string printable(std::string_view s) {
    constexpr std::size_t kMax = 64;
    std::string out = utf8::lossy(s.substr(0, kMax));
    if (s.size() > kMax) out += "...";
    return out;
}

// Appends the text of reference `name` to `out`.
std::expected<void, Error> append_reference(std::string_view name, std::string& out) {
    std::array<char, 4> scratch;
    auto r = resolve_reference(name, scratch);
    if (!r) return std::unexpected(std::move(r.error()));
    out += *r;
    return {};
}

// Shared decoder: `attribute` turns literal white space into spaces.
// Returns false when nothing needed changing (out untouched).
std::expected<bool, Error> decode(std::string_view raw, std::string& out, bool attribute) {
    std::size_t i = 0;
    const std::size_t n = raw.size();
    auto special = [attribute](char c) {
        return c == '&' || (attribute && (c == '\t' || c == '\n' || c == '\r'));
    };
    while (i < n && !special(raw[i])) ++i;
    if (i == n) return false;
    out.clear();
    out.reserve(n);
    out.append(raw.data(), i);
    while (i < n) {
        char c = raw[i];
        if (c == '&') {
            std::size_t semi = raw.find(';', i + 1);
            if (semi == std::string_view::npos) {
                return std::unexpected(text_error(ErrorCode::InvalidReference, i,
                                                  "unterminated reference: '&' without ';'"));
            }
            auto ok = append_reference(raw.substr(i + 1, semi - i - 1), out);
            if (!ok) {
                Error e = std::move(ok.error());
                e.position = i;
                return std::unexpected(std::move(e));
            }
            i = semi + 1;
        } else if (attribute && c == '\r') {
            out += ' ';
            i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
        } else if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
            ++i;
        } else {
            std::size_t j = i + 1;
            while (j < n && !special(raw[j])) ++j;
            out.append(raw.data() + i, j - i);
            i = j;
        }
    }
    return true;
}

}  // namespace

std::expected<char32_t, Error> parse_char_ref(std::string_view digits) {
    unsigned radix = 10;
    std::string_view num = digits;
    if (!num.empty() && num[0] == 'x') {
        radix = 16;
        num.remove_prefix(1);
    }
    if (!num.empty() && (num[0] == '+' || num[0] == '-')) return std::unexpected(char_ref_error("unexpected number sign"));
    auto v = numtext::parse_u32(num, {.allow_plus = false, .radix = radix});
    if (!v) return std::unexpected(char_ref_error(numtext::message(v.error())));
    std::uint32_t code = *v;
    if (code == 0) return std::unexpected(char_ref_error("0x0 character is not permitted in XML"));
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::unexpected(char_ref_error("`" + std::to_string(code) + "` is not a valid codepoint"));
    }
    return static_cast<char32_t>(code);
}

std::expected<std::string_view, Error> resolve_reference(std::string_view name, std::array<char, 4>& scratch) {
    if (!name.empty() && name[0] == '#') {
        auto c = parse_char_ref(name.substr(1));
        if (!c) return std::unexpected(std::move(c.error()));
        char32_t v = *c;
        std::size_t n;
        if (v < 0x80) {
            scratch[0] = char(v);
            n = 1;
        } else if (v < 0x800) {
            scratch[0] = char(0xC0 | (v >> 6));
            scratch[1] = char(0x80 | (v & 0x3F));
            n = 2;
        } else if (v < 0x10000) {
            scratch[0] = char(0xE0 | (v >> 12));
            scratch[1] = char(0x80 | ((v >> 6) & 0x3F));
            scratch[2] = char(0x80 | (v & 0x3F));
            n = 3;
        } else {
            scratch[0] = char(0xF0 | (v >> 18));
            scratch[1] = char(0x80 | ((v >> 12) & 0x3F));
            scratch[2] = char(0x80 | ((v >> 6) & 0x3F));
            scratch[3] = char(0x80 | (v & 0x3F));
            n = 4;
        }
        return std::string_view(scratch.data(), n);
    }
    if (name == "lt") return std::string_view("<");
    if (name == "gt") return std::string_view(">");
    if (name == "amp") return std::string_view("&");
    if (name == "quot") return std::string_view("\"");
    if (name == "apos") return std::string_view("'");
    return std::unexpected(text_error(ErrorCode::UnknownEntity, npos, "unknown XML entity: " + printable(name)));
}

std::expected<std::string, Error> unescape(std::string_view text) {
    std::string out;
    auto r = decode(text, out, false);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return std::string(text);
    return out;
}

std::expected<std::string_view, Error> normalize_attribute_value(std::string_view raw, std::string& scratch) {
    auto r = decode(raw, scratch, true);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return raw;
    return std::string_view(scratch);
}

std::expected<std::string, Error> normalize_attribute_value(std::string_view raw) {
    std::string out;
    auto r = decode(raw, out, true);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return std::string(raw);
    return out;
}

std::string escape(std::string_view text, bool apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe) {
                    out += "&apos;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::expected<std::string, Error> Attribute::value() const {
    auto r = normalize_attribute_value(raw_value);
    if (!r) {
        Error e = std::move(r.error());
        if (e.position != npos) e.position += value_position;
        return std::unexpected(std::move(e));
    }
    return r;
}

std::expected<std::string_view, Error> Attribute::value(std::string& scratch) const {
    auto r = normalize_attribute_value(raw_value, scratch);
    if (!r) {
        Error e = std::move(r.error());
        if (e.position != npos) e.position += value_position;
        return std::unexpected(std::move(e));
    }
    return r;
}

}  // namespace base::xml_pull
