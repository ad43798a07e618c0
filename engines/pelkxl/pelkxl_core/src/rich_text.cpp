#include "pelkxl_core/rich_text.hpp"

#include <cmath>

#include "base/xml_pull.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace pelkxl_core::rich_text {

namespace {

bool edge_space(std::string_view s) {
    if (s.empty()) return false;
    std::size_t pos = 0;
    auto first = base::utf8::next(s, pos);
    if (first && base::utf8::is_white_space(*first)) return true;
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
    pos = last;
    auto lastc = base::utf8::next(s, pos);
    return lastc && base::utf8::is_white_space(*lastc);
}

void val_elem(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += " val=\"";
    out += value;
    out += "\"/>";
}

}  // namespace

std::string number_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
        return base::numtext::integer(static_cast<std::int64_t>(v));
    }
    return base::numtext::plain(v);
}

std::string escape_attr(std::string_view text) { return base::xml_pull::escape(text, false); }

void emit_flag(std::string& out, std::string_view name, std::optional<bool> value) {
    if (!value) return;
    out += '<';
    out += name;
    out += *value ? "/>" : " val=\"0\"/>";
}

std::string emit_runs(std::span<const pelkxl_reader::xlsx::models::RichTextRun> runs) {
    std::string out;
    for (const auto& run : runs) {
        out += "<r>";
        if (run.font) {
            const auto& f = *run.font;
            out += "<rPr>";
            emit_flag(out, "b", f.bold);
            emit_flag(out, "i", f.italic);
            emit_flag(out, "strike", f.strikethrough);
            emit_flag(out, "outline", f.outline);
            emit_flag(out, "shadow", f.shadow);
            emit_flag(out, "condense", f.condense);
            emit_flag(out, "extend", f.extend);
            if (f.underline) {
                if (*f.underline == "single") out += "<u/>";
                else val_elem(out, "u", escape_attr(*f.underline));
            }
            if (f.size) val_elem(out, "sz", number_text(*f.size));
            if (f.color || f.color_auto) {
                out += "<color";
                if (f.color) {
                    const std::string& c = *f.color;
                    if (c.size() >= 6 && c.starts_with("theme:")) {
                        out += " theme=\"" + escape_attr(std::string_view(c).substr(6)) + "\"";
                    } else if (c.size() >= 8 && c.starts_with("indexed:")) {
                        out += " indexed=\"" + escape_attr(std::string_view(c).substr(8)) + "\"";
                    } else {
                        out += " rgb=\"" + escape_attr(c) + "\"";
                    }
                }
                if (f.color_auto) out += *f.color_auto ? " auto=\"1\"" : " auto=\"0\"";
                if (f.color_tint) out += " tint=\"" + number_text(*f.color_tint) + "\"";
                out += "/>";
            }
            if (f.font_name) val_elem(out, "rFont", escape_attr(*f.font_name));
            if (f.family) val_elem(out, "family", base::numtext::integer(*f.family));
            if (f.charset) val_elem(out, "charset", base::numtext::integer(*f.charset));
            if (f.vert_align) val_elem(out, "vertAlign", escape_attr(*f.vert_align));
            if (f.scheme) val_elem(out, "scheme", escape_attr(*f.scheme));
            out += "</rPr>";
        }
        // Characters XML cannot carry (and CR, which reading would turn into
        // LF) as _xHHHH_ escapes, then the XML escapes.
        const auto text = pelkxl_rels::xstring::encode_attribute(run.text);
        out += edge_space(text) ? "<t xml:space=\"preserve\">" : "<t>";
        out += base::xml_pull::escape_text(text);
        out += "</t></r>";
    }
    return out;
}

}  // namespace pelkxl_core::rich_text
