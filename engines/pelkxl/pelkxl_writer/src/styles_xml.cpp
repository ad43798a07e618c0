#include "pelkxl_writer/emit/styles_xml.hpp"

#include <optional>
#include <string_view>

#include "base/numtext.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::styles_xml {

namespace {

using model::format::ColorRef;
using model::format::borders::BorderSide;
using model::format::borders::BorderSpec;
using model::format::cell_styles::AlignmentSpec;
using model::format::cell_styles::DxfRecord;
using model::format::cell_styles::NamedCellStyle;
using model::format::cell_styles::ProtectionSpec;
using model::format::cell_styles::StylesBuilder;
using model::format::cell_styles::TableStyleSet;
using model::format::cell_styles::TableStyleSpec;
using model::format::cell_styles::XfRecord;
using model::format::fills::FillSpec;
using model::format::fonts::FontSpec;

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
constexpr std::string_view kDefaultTableStyles =
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>";

std::string make_palette() {
    std::string out = "<colors><indexedColors>";
    for (std::size_t i = 0; i < 64; ++i) {
        out += "<rgbColor rgb=\"";
        out += indexed_color(i);
        out += "\"/>";
    }
    out += "</indexedColors></colors>";
    return out;
}

void append_uint(std::string& out, std::uint64_t v) { out += base::numtext::integer(v); }

void append_bit(std::string& out, bool v) { out += v ? '1' : '0'; }

// ` name="value"` with the value escaped for an attribute.
void append_attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xml_escape::attr(value);
    out += '"';
}

void append_num_attr(std::string& out, std::string_view name, std::uint64_t value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_uint(out, value);
    out += '"';
}

void append_bit_attr(std::string& out, std::string_view name, bool value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_bit(out, value);
    out += '"';
}

// The quoting attribute writer: tab, line feed and carriage return as
// character references as well.
void append_quoted_attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    for (char c : xml_escape::attr(value)) {
        switch (c) {
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    out += '"';
}

// `<name val="..."/>`
void append_val(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    append_attr(out, "val", value);
    out += "/>";
}

// The colour element, or nothing when none of rgb, theme, indexed, auto is set.
bool append_color(std::string& out, std::string_view name, const ColorRef& c) {
    if (!c.rgb && !c.theme && !c.indexed && !c.automatic) return false;
    out += '<';
    out += name;
    if (c.rgb) {
        append_attr(out, "rgb", *c.rgb);
    } else if (c.theme) {
        append_num_attr(out, "theme", *c.theme);
    } else if (c.indexed) {
        append_num_attr(out, "indexed", *c.indexed);
    } else {
        append_bit_attr(out, "auto", *c.automatic);
    }
    if (c.tint) append_attr(out, "tint", *c.tint);
    out += "/>";
    return true;
}

void append_font(std::string& out, const FontSpec& f) {
    out += "<font>";
    if (f.bold) out += "<b/>";
    if (f.italic) out += "<i/>";
    if (f.strike) out += "<strike/>";
    if (f.condense) out += "<condense/>";
    if (f.extend) out += "<extend/>";
    if (f.outline) out += "<outline/>";
    if (f.shadow) out += "<shadow/>";
    if (f.underline) {
        if (f.underline->empty() || *f.underline == "single") {
            out += "<u/>";
        } else {
            append_val(out, "u", *f.underline);
        }
    }
    if (f.vert_align) append_val(out, "vertAlign", *f.vert_align);
    if (f.size) append_val(out, "sz", base::numtext::integer(*f.size));
    append_color(out, "color", f.color);
    if (f.name) append_val(out, "name", *f.name);
    if (f.family) append_val(out, "family", base::numtext::integer(unsigned{*f.family}));
    if (f.charset) append_val(out, "charset", base::numtext::integer(unsigned{*f.charset}));
    if (f.scheme) append_val(out, "scheme", *f.scheme);
    out += "</font>";
}

void append_fill(std::string& out, const FillSpec& f) {
    if (!f.gradient) {
        std::string colors;
        append_color(colors, "fgColor", f.fg_color);
        append_color(colors, "bgColor", f.bg_color);
        out += "<fill><patternFill patternType=\"";
        out += xml_escape::attr(f.pattern_type);
        if (colors.empty()) {
            out += "\"/></fill>";
        } else {
            out += "\">";
            out += colors;
            out += "</patternFill></fill>";
        }
        return;
    }
    const auto& g = *f.gradient;
    const bool path = g.type == "path";
    out += "<fill><gradientFill";
    if (!g.type.empty() && g.type != "linear") append_attr(out, "type", g.type);
    if (!g.degree.empty() && g.degree != "0") append_attr(out, "degree", g.degree);
    for (const auto& [name, value] : {std::pair<std::string_view, const std::string&>{"left", g.left},
                                      {"right", g.right},
                                      {"top", g.top},
                                      {"bottom", g.bottom}}) {
        if (!value.empty() && (value != "0" || path)) append_attr(out, name, value);
    }
    out += '>';
    for (const auto& stop : g.stops) {
        out += "<stop";
        append_attr(out, "position", stop.position);
        out += '>';
        append_color(out, "color", stop.color);
        out += "</stop>";
    }
    out += "</gradientFill></fill>";
}

void append_side(std::string& out, std::string_view name, const BorderSide& side) {
    out += '<';
    out += name;
    if (side.style) append_attr(out, "style", *side.style);
    std::string color;
    if (!append_color(color, "color", side.color)) {
        out += "/>";
        return;
    }
    out += '>';
    out += color;
    out += "</";
    out += name;
    out += '>';
}

void append_border(std::string& out, const BorderSpec& b) {
    out += "<border";
    if (b.diagonal_up) out += " diagonalUp=\"1\"";
    if (b.diagonal_down) out += " diagonalDown=\"1\"";
    if (!b.outline) out += " outline=\"0\"";
    out += '>';
    if (b.start) append_side(out, "start", *b.start);
    if (b.end) append_side(out, "end", *b.end);
    append_side(out, "left", b.left);
    append_side(out, "right", b.right);
    append_side(out, "top", b.top);
    append_side(out, "bottom", b.bottom);
    append_side(out, "diagonal", b.diagonal);
    if (b.vertical) append_side(out, "vertical", *b.vertical);
    if (b.horizontal) append_side(out, "horizontal", *b.horizontal);
    out += "</border>";
}

void append_alignment(std::string& out, const AlignmentSpec& a) {
    out += "<alignment";
    if (a.horizontal) append_attr(out, "horizontal", *a.horizontal);
    if (a.vertical) append_attr(out, "vertical", *a.vertical);
    if (a.wrap_text) out += " wrapText=\"1\"";
    if (a.indent != 0) append_num_attr(out, "indent", a.indent);
    if (a.relative_indent != 0) {
        out += " relativeIndent=\"";
        out += base::numtext::integer(a.relative_indent);
        out += '"';
    }
    if (a.justify_last_line) out += " justifyLastLine=\"1\"";
    if (a.text_rotation != 0) append_num_attr(out, "textRotation", a.text_rotation);
    if (a.reading_order == 1 || a.reading_order == 2) append_num_attr(out, "readingOrder", a.reading_order);
    if (a.shrink_to_fit) out += " shrinkToFit=\"1\"";
    out += "/>";
}

void append_protection(std::string& out, const ProtectionSpec& p) {
    out += "<protection";
    append_bit_attr(out, "locked", p.locked);
    append_bit_attr(out, "hidden", p.hidden);
    out += "/>";
}

// The explicit value when given, else "1" only when the effective flag holds.
void append_apply(std::string& out, std::string_view name, const std::optional<bool>& given, bool effective) {
    if (given) {
        append_bit_attr(out, name, *given);
    } else if (effective) {
        append_bit_attr(out, name, true);
    }
}

void append_xf(std::string& out, const XfRecord& x, bool cell_form) {
    out += "<xf";
    append_num_attr(out, "numFmtId", x.num_fmt_id);
    append_num_attr(out, "fontId", x.font_id);
    append_num_attr(out, "fillId", x.fill_id);
    append_num_attr(out, "borderId", x.border_id);
    if (cell_form) append_num_attr(out, "xfId", x.xf_id);
    if (x.flags.quote_prefix) append_bit_attr(out, "quotePrefix", *x.flags.quote_prefix);
    if (x.flags.pivot_button) append_bit_attr(out, "pivotButton", *x.flags.pivot_button);
    append_apply(out, "applyFont", x.flags.apply_font, x.apply_font);
    append_apply(out, "applyFill", x.flags.apply_fill, x.apply_fill);
    append_apply(out, "applyBorder", x.flags.apply_border, x.apply_border);
    append_apply(out, "applyNumberFormat", x.flags.apply_number_format, x.apply_number_format);
    const bool alignment =
        x.alignment && (x.flags.apply_alignment.has_value() || x.apply_alignment);
    const bool protection =
        x.protection && (x.flags.apply_protection.has_value() || x.apply_protection);
    append_apply(out, "applyAlignment", x.flags.apply_alignment, alignment);
    append_apply(out, "applyProtection", x.flags.apply_protection, protection);
    if (!alignment && !protection) {
        out += "/>";
        return;
    }
    out += '>';
    if (alignment) append_alignment(out, *x.alignment);
    if (protection) append_protection(out, *x.protection);
    out += "</xf>";
}

void append_dxf(std::string& out, const DxfRecord& d) {
    std::string body;
    if (d.font) append_font(body, *d.font);
    if (d.number_format) {
        body += "<numFmt numFmtId=\"164\"";
        append_attr(body, "formatCode", *d.number_format);
        body += "/>";
    }
    if (d.fill) append_fill(body, *d.fill);
    if (d.alignment) append_alignment(body, *d.alignment);
    if (d.border) append_border(body, *d.border);
    if (d.protection) append_protection(body, *d.protection);
    if (body.empty()) {
        out += "<dxf/>";
        return;
    }
    out += "<dxf>";
    out += body;
    out += "</dxf>";
}

void append_cell_style(std::string& out, const NamedCellStyle& s, std::size_t position) {
    out += "<cellStyle";
    append_attr(out, "name", s.name);
    append_num_attr(out, "xfId", position);
    if (s.builtin_id) append_num_attr(out, "builtinId", *s.builtin_id);
    if (s.hidden) out += " hidden=\"1\"";
    if (s.custom_builtin) out += " customBuiltin=\"1\"";
    if (s.outline_level) append_num_attr(out, "iLevel", *s.outline_level);
    out += "/>";
}

void append_table_style(std::string& out, const TableStyleSpec& t) {
    out += "<tableStyle";
    append_quoted_attr(out, "name", t.name);
    if (t.table) append_bit_attr(out, "table", *t.table);
    if (t.pivot) append_bit_attr(out, "pivot", *t.pivot);
    append_num_attr(out, "count", t.elements.size());
    if (t.elements.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& e : t.elements) {
        out += "<tableStyleElement";
        append_quoted_attr(out, "type", e.type);
        if (e.size) append_num_attr(out, "size", *e.size);
        if (e.dxf_id) append_num_attr(out, "dxfId", *e.dxf_id);
        out += "/>";
    }
    out += "</tableStyle>";
}

void append_table_styles(std::string& out, const TableStyleSet& set) {
    out += "<tableStyles";
    append_num_attr(out, "count", set.styles.size());
    if (set.default_table_style) append_quoted_attr(out, "defaultTableStyle", *set.default_table_style);
    if (set.default_pivot_style) append_quoted_attr(out, "defaultPivotStyle", *set.default_pivot_style);
    if (set.styles.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& t : set.styles) append_table_style(out, t);
    out += "</tableStyles>";
}

}  // namespace

std::string indexed_color(std::size_t index) {
    return "00" + std::string(pelkxl_reader::xlsx::attributes::default_palette_rgb(index));
}

std::string emit(const StylesBuilder& styles) {
    static const std::string palette = make_palette();
    std::string out;
    out.reserve(4096);
    out += kDeclaration;

    if (!styles.num_fmts().empty()) {
        out += "<numFmts";
        append_num_attr(out, "count", styles.num_fmts().size());
        out += '>';
        for (const auto& f : styles.num_fmts()) {
            out += "<numFmt";
            append_num_attr(out, "numFmtId", f.id);
            append_attr(out, "formatCode", f.code);
            out += "/>";
        }
        out += "</numFmts>";
    }

    out += "<fonts";
    append_num_attr(out, "count", styles.fonts().size());
    out += '>';
    for (const auto& f : styles.fonts()) append_font(out, f);
    out += "</fonts><fills";
    append_num_attr(out, "count", styles.fills().size());
    out += '>';
    for (const auto& f : styles.fills()) append_fill(out, f);
    out += "</fills><borders";
    append_num_attr(out, "count", styles.borders().size());
    out += '>';
    for (const auto& b : styles.borders()) append_border(out, b);
    out += "</borders>";

    out += "<cellStyleXfs";
    append_num_attr(out, "count", styles.named_styles.size() + 1);
    out += "><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    for (const auto& s : styles.named_styles) append_xf(out, s.xf, false);
    out += "</cellStyleXfs><cellXfs";
    append_num_attr(out, "count", styles.cell_xfs().size());
    out += '>';
    for (const auto& x : styles.cell_xfs()) append_xf(out, x, true);
    out += "</cellXfs>";

    out += "<cellStyles";
    append_num_attr(out, "count", styles.named_styles.size() + 1);
    out += "><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>";
    for (std::size_t i = 0; i < styles.named_styles.size(); ++i)
        append_cell_style(out, styles.named_styles[i], i + 1);
    out += "</cellStyles>";

    if (!styles.dxfs().empty()) {
        out += "<dxfs";
        append_num_attr(out, "count", styles.dxfs().size());
        out += '>';
        for (const auto& d : styles.dxfs()) append_dxf(out, d);
        out += "</dxfs>";
    }

    if (styles.table_styles) {
        append_table_styles(out, *styles.table_styles);
    } else {
        out += kDefaultTableStyles;
    }
    out += palette;
    out += "</styleSheet>";
    return out;
}

namespace fills {

std::string fill_to_xml(const model::format::fills::FillSpec& fill) {
    std::string out;
    append_fill(out, fill);
    return out;
}

}  // namespace fills

}  // namespace pelkxl_writer::emit::styles_xml
