#include "pelkxl_writer/cell_text.hpp"

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::cell_text {

namespace {

bool starts_with_space(std::string_view s) {
    std::size_t pos = 0;
    const auto c = base::utf8::next(s, pos);
    return c && is_white_space(*c);
}

bool ends_with_space(std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const auto c = base::utf8::next(s, pos);
    return c && pos == s.size() && is_white_space(*c);
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

void write_inline_string_cell(std::string& out, refs::A1Ref cell, std::optional<std::uint32_t> style,
                              std::string_view text) {
    out += "<c r=\"";
    cell.write_to(out);
    out += "\" t=\"inlineStr\"";
    if (style) {
        out += " s=\"";
        out += base::numtext::integer(*style);
        out += '"';
    }
    if (!text.empty() && (starts_with_space(text) || ends_with_space(text))) {
        out += "><is><t xml:space=\"preserve\">";
    } else {
        out += "><is><t>";
    }
    xml_escape::push_escaped_text(out, text);
    out += "</t></is></c>";
}

void write_phonetic_runs(std::string& out, const Phonetic& phonetic) {
    for (const auto& run : phonetic.runs) {
        out += "<rPh";
        if (run.sb) {
            out += " sb=\"";
            out += base::numtext::integer(*run.sb);
            out += '"';
        }
        if (run.eb) {
            out += " eb=\"";
            out += base::numtext::integer(*run.eb);
            out += '"';
        }
        out += "><t>";
        if (run.text) xml_escape::push_escaped_text(out, *run.text);
        out += "</t></rPh>";
    }
    if (!phonetic.properties) return;
    const auto& p = *phonetic.properties;
    out += "<phoneticPr";
    if (p.font_id) {
        out += " fontId=\"";
        out += base::numtext::integer(*p.font_id);
        out += '"';
    }
    if (p.type) {
        out += " type=\"";
        out += xml_escape::attr(*p.type);
        out += '"';
    }
    if (p.alignment) {
        out += " alignment=\"";
        out += xml_escape::attr(*p.alignment);
        out += '"';
    }
    out += "/>";
}

}  // namespace pelkxl_writer::cell_text
