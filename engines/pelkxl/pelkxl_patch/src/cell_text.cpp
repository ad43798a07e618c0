#include "pelkxl_patch/sheet/cell_text.hpp"

#include <cmath>

#include "base/numtext.hpp"
#include "base/xml_pull.hpp"

namespace pelkxl_patch::sheet::cell_text {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Length of the UTF-8 form at `i` and its code point, read leniently: a byte
// that starts no sequence counts alone (and is kept as it is).
std::size_t scalar_at(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        cp = 0xFFFFFFFF;
        return 1;
    }
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = 0xFFFFFFFF;
            return 1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

bool unwritable(char32_t cp) {
    return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
           cp == 0xFFFF;
}

bool needs_escape(std::string_view s, bool attribute) {
    for (char c : s) {
        switch (c) {
        case '&': case '<': case '>': case '\'': case '"': case '\r': return true;
        case '\t': case '\n':
            if (attribute) return true;
            break;
        default: break;
        }
    }
    return false;
}

void append_escaped(std::string& out, std::string_view text, bool attribute) {
    if (!needs_escape(text, attribute)) {
        out += text;
        return;
    }
    const std::string entities = base::xml_pull::escape(text);
    for (char c : entities) {
        if (c == '\r') out += "&#13;";
        else if (attribute && c == '\t') out += "&#9;";
        else if (attribute && c == '\n') out += "&#10;";
        else out += c;
    }
}

}  // namespace

std::optional<std::string_view> type_attribute(const std::optional<CachedValue>& value) {
    if (!value) return std::nullopt;
    if (std::holds_alternative<Text>(*value)) return "str";
    if (std::holds_alternative<Boolean>(*value)) return "b";
    if (std::holds_alternative<Error>(*value)) return "e";
    return std::nullopt;
}

pelkxl_rels::MaybeBorrowed replace_unwritable(std::string_view text) {
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = scalar_at(text, i, cp);
        if (!unwritable(cp)) {
            i += len;
            continue;
        }
        if (!changed) {
            out.reserve(text.size() + 7);
            changed = true;
        }
        out.append(text, copied, i - copied);
        const char e[] = {'_', 'x', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15], '_'};
        out.append(e, 7);
        i += len;
        copied = i;
    }
    if (!changed) return pelkxl_rels::MaybeBorrowed::borrowed(text);
    out.append(text, copied);
    return pelkxl_rels::MaybeBorrowed::owned(std::move(out));
}

void append_escaped_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }
void append_escaped_attribute(std::string& out, std::string_view value) { append_escaped(out, value, true); }

std::string value_text(const CachedValue& value) {
    struct Visit {
        std::string operator()(const Number& n) const { return base::numtext::plain(n.value); }
        std::string operator()(const Text& t) const { return std::move(replace_unwritable(t.value)).into_string(); }
        std::string operator()(const Boolean& b) const { return b.value ? "1" : "0"; }
        std::string operator()(const Error& e) const { return e.value; }
    };
    return std::visit(Visit{}, value);
}

void XmlWriter::open(std::string_view qname, const std::vector<TagAttribute>& attributes) {
    *out_ += '<';
    *out_ += qname;
    for (const auto& a : attributes) {
        *out_ += ' ';
        *out_ += a.name;
        *out_ += "=\"";
        if (!a.copied) {
            append_escaped_attribute(*out_, a.value);
        } else if (a.value.find('"') == std::string_view::npos) {
            *out_ += a.value;
        } else {
            for (char c : a.value) {
                if (c == '"') *out_ += "&quot;";
                else *out_ += c;
            }
        }
        *out_ += '"';
    }
}

void XmlWriter::start(std::string_view qname, const std::vector<TagAttribute>& attributes) {
    open(qname, attributes);
    *out_ += '>';
}

void XmlWriter::empty(std::string_view qname, const std::vector<TagAttribute>& attributes) {
    open(qname, attributes);
    *out_ += "/>";
}

void XmlWriter::end(std::string_view qname) {
    *out_ += "</";
    *out_ += qname;
    *out_ += '>';
}

void write_cached_value(XmlWriter& writer, std::string_view name, const std::optional<CachedValue>& value) {
    if (!value) return;
    if (const auto* n = std::get_if<Number>(&*value); n && !std::isfinite(n->value)) return;
    if (const auto* t = std::get_if<Text>(&*value)) {
        // Readers trim the text of a value element unless told to keep its white space.
        const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        if (!t->value.empty() && (edge(t->value.front()) || edge(t->value.back())))
            writer.start(name, {{"xml:space", "preserve", false}});
        else
            writer.start(name);
        writer.text(replace_unwritable(t->value).view());
    } else {
        writer.start(name);
        writer.text(value_text(*value));
    }
    writer.end(name);
}

}  // namespace pelkxl_patch::sheet::cell_text
