// A1 parsing and the writer's escapes: parsed references format back to
// themselves; every escaped text is well-formed for the pull reader and reads
// back to its input (less the dropped characters in the markup forms).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_rels/xstring.hpp"
#include "pelkxl_writer/refs.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/test_support.hpp"

namespace {

using test_support::check;
namespace esc = pelkxl_writer::xml_escape;
namespace refs = pelkxl_writer::refs;

void check_refs(std::string_view text) {
    if (const auto cell = refs::parse_a1(text)) {
        const auto formatted = refs::format_a1(cell->first, cell->second);
        check(formatted.has_value());
        check(refs::parse_a1(*formatted) == cell);
    }
    if (const auto range = refs::parse_range(text)) {
        check(range->first_row <= range->last_row && range->first_col <= range->last_col);
        const auto formatted =
            refs::format_range(range->first_row, range->first_col, range->last_row, range->last_col);
        check(formatted.has_value());
        check(refs::parse_range(*formatted) == range);
    }
}

bool forbidden(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF; }

std::string dropped(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        const auto c = base::utf8::next(s, pos);
        if (!forbidden(*c)) out.append(s.substr(start, pos - start));
    }
    return out;
}

// Reads <r a="attr">text</r> with the pull reader; gives (attribute value, text).
std::pair<std::string, std::string> read_back(const std::string& attr, const std::string& text) {
    check(!esc::has_forbidden(attr) && !esc::has_forbidden(text));
    const std::string doc = "<r a=\"" + attr + "\">" + text + "</r>";
    base::xml_pull::Reader reader(doc);
    std::string value;
    for (;;) {
        auto ev = reader.next();
        check(ev.has_value());
        if (ev->kind == base::xml_pull::EventKind::Eof) break;
        if (ev->kind == base::xml_pull::EventKind::Start) {
            auto attrs = ev->attributes();
            auto a = attrs.next();
            check(a && a->has_value());
            auto v = (*a)->value();
            check(v.has_value());
            value = *v;
        }
    }
    auto content = base::xml_pull::unescape(text);
    check(content.has_value());
    return {value, *content};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_refs(input);
    if (!base::utf8::valid(input)) return 0;  // texts are UTF-8 by contract

    const auto [attr, text] = read_back(esc::attr(input), esc::text(input));
    check(pelkxl_rels::xstring::decode(text).view() == input);
    check(pelkxl_rels::xstring::decode(attr).view() == input);  // breaks survive as references

    const std::string kept = dropped(input);
    check(esc::has_forbidden(input) == (kept.size() != input.size()));
    const auto [markup_attr, markup_text] = read_back(esc::markup_attr(input), esc::markup_text(input));
    check(markup_text == kept);
    check(markup_attr == kept);
    return 0;
}
