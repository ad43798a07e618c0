#include "pelkxl_writer/cell_text.hpp"

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::cell_text {

bool edge_space(std::string_view s) {
    if (base::utf8::white_space_at(s, 0) != 0) return true;
    std::size_t last = s.size() - 1;
    while (last > 0 && !base::utf8::is_boundary(s, last)) --last;
    return last + base::utf8::white_space_at(s, last) == s.size() && base::utf8::white_space_at(s, last) != 0;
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
    if (!text.empty() && edge_space(text)) {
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
