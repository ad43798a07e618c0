// Chart titles, text properties, paragraphs, shape properties, scheme colours
// and manual layouts.
#include <cmath>

#include "chart_emit.hpp"

namespace pelkxl_writer::emit::charts {

using namespace detail;

bool write_chart_number(std::string& out, double v) {
    if (!std::isfinite(v)) return false;
    if (std::trunc(v) == v && std::fabs(v) < 1e16) {
        out += base::numtext::integer(static_cast<std::int64_t>(v));
    } else {
        out += base::numtext::plain(v);
    }
    return true;
}

std::string normalized_color(std::string_view color) {
    // Eight characters (not bytes), alpha first: the last six are the colour.
    std::size_t count = 0, third = 0;
    for (std::size_t i = 0; i < color.size(); ++i) {
        if ((static_cast<unsigned char>(color[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (count == 2) third = i;
        ++count;
    }
    return xml_escape::markup_attr(count == 8 ? color.substr(third) : color);
}

namespace {

void srgb(std::string& out, std::string_view color) {
    out += "<a:srgbClr val=\"";
    out += normalized_color(color);
    out += "\"/>";
}

std::string_view caps_token(mc::Caps caps) {
    switch (caps) {
        case mc::Caps::None: return "none";
        case mc::Caps::All: return "all";
        case mc::Caps::Small: return "small";
    }
    return "none";
}

void run_properties(std::string& out, const mc::TitleRun& run) {
    if (!run.size && !run.bold && !run.italic && !run.underline && !run.caps && !run.rgb && !run.scheme_color &&
        !run.latin_typeface)
        return;
    out += "<a:rPr lang=\"en-US\"";
    if (run.size) {
        std::string digits;
        if (write_chart_number(digits, std::nearbyint(*run.size * 100.0))) {
            out += " sz=\"";
            out += digits;
            out += '"';
        }
    }
    if (run.bold) out += *run.bold ? " b=\"1\"" : " b=\"0\"";
    if (run.italic) out += *run.italic ? " i=\"1\"" : " i=\"0\"";
    if (run.underline) out += *run.underline ? " u=\"sng\"" : " u=\"none\"";
    if (run.caps) {
        out += " cap=\"";
        out += caps_token(*run.caps);
        out += '"';
    }
    out += '>';
    if (run.scheme_color) {
        out += "<a:solidFill><a:schemeClr val=\"";
        out += xml_escape::markup_attr(*run.scheme_color);
        out += "\">";
        val_int(out, "a:lumMod", run.lum_mod);
        val_int(out, "a:lumOff", run.lum_off);
        out += "</a:schemeClr></a:solidFill>";
    } else if (run.rgb) {
        out += "<a:solidFill>";
        srgb(out, *run.rgb);
        out += "</a:solidFill>";
    }
    if (run.latin_typeface) {
        out += "<a:latin typeface=\"";
        out += xml_escape::markup_attr(*run.latin_typeface);
        out += "\"/>";
    }
    out += "</a:rPr>";
}

void attr_text(std::string& out, std::string_view name, const std::optional<std::string>& v) {
    if (!v) return;
    out += ' ';
    out += name;
    out += "=\"";
    out += xml_escape::markup_attr(*v);
    out += '"';
}

void attr_int(std::string& out, std::string_view name, std::int64_t v) {
    out += ' ';
    out += name;
    out += "=\"";
    out += base::numtext::integer(v);
    out += '"';
}

}  // namespace

void emit_title(std::string& out, const mc::ChartTitle& title) {
    out += "<c:title><c:tx><c:rich>";
    if (title.format && title.format->rich_xml) {
        out += *title.format->rich_xml;
    } else {
        emit_body_properties(out, title.format ? &title.format->body : nullptr);
        out += "<a:lstStyle/>";
        emit_paragraphs(out, title.runs);
    }
    out += "</c:rich></c:tx>";
    if (title.layout) emit_layout(out, *title.layout);
    val_flag(out, "c:overlay", title.overlay);
    if (title.format && title.format->shape) emit_shape_properties(out, *title.format->shape);
    out += "</c:title>";
}

void emit_text_properties(std::string& out, const mc::TextProperties& text) {
    out += "<c:txPr>";
    emit_body_properties(out, &text.body);
    out += "<a:lstStyle/>";
    if (!text.runs.empty()) {
        emit_paragraphs(out, text.runs);
    } else {
        out += "<a:p><a:pPr><a:defRPr/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p>";
    }
    out += "</c:txPr>";
}

void emit_run_text_properties(std::string& out, const std::vector<mc::TitleRun>& runs,
                              const mc::BodyProperties* body) {
    out += "<c:txPr>";
    emit_body_properties(out, body);
    out += "<a:lstStyle/>";
    emit_paragraphs(out, runs);
    out += "</c:txPr>";
}

void emit_body_properties(std::string& out, const mc::BodyProperties* body) {
    if (!body) {
        out += "<a:bodyPr/>";
        return;
    }
    out += "<a:bodyPr";
    if (body->rotation) attr_int(out, "rot", *body->rotation);
    attr_text(out, "vertOverflow", body->vertical_overflow);
    attr_text(out, "horzOverflow", body->horizontal_overflow);
    attr_text(out, "vert", body->vertical);
    attr_text(out, "wrap", body->wrap);
    if (body->insets) {
        attr_int(out, "lIns", (*body->insets)[0]);
        attr_int(out, "tIns", (*body->insets)[1]);
        attr_int(out, "rIns", (*body->insets)[2]);
        attr_int(out, "bIns", (*body->insets)[3]);
    }
    attr_text(out, "anchor", body->anchor);
    if (body->anchor_center) out += *body->anchor_center ? " anchorCtr=\"1\"" : " anchorCtr=\"0\"";
    if (!body->autofit) {
        out += "/>";
        return;
    }
    out += '>';
    if (std::holds_alternative<mc::NoAutofit>(*body->autofit)) {
        out += "<a:noAutofit/>";
    } else if (const auto* normal = std::get_if<mc::NormalAutofit>(&*body->autofit)) {
        out += "<a:normAutofit";
        if (normal->font_scale) attr_int(out, "fontScale", *normal->font_scale);
        if (normal->line_space_reduction) attr_int(out, "lnSpcReduction", *normal->line_space_reduction);
        out += "/>";
    } else {
        out += "<a:spAutoFit/>";
    }
    out += "</a:bodyPr>";
}

void emit_paragraph_start(std::string& out, const std::optional<mc::Caps>& caps) {
    out += "<a:p><a:pPr><a:defRPr";
    if (caps) {
        out += " cap=\"";
        out += caps_token(*caps);
        out += '"';
    }
    out += "/></a:pPr>";
}

void emit_paragraphs(std::string& out, const std::vector<mc::TitleRun>& runs) {
    if (runs.empty()) {
        out += "<a:p><a:pPr><a:defRPr/></a:pPr></a:p>";
        return;
    }
    emit_paragraph_start(out, runs.front().paragraph_caps);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        if (i > 0 && run.new_paragraph) {
            out += "</a:p>";
            emit_paragraph_start(out, run.paragraph_caps);
        }
        out += "<a:r>";
        run_properties(out, run);
        text_element(out, "a:t", run.text);
        out += "</a:r>";
    }
    out += "</a:p>";
}

void emit_scheme_color(std::string& out, const mc::SchemeColor& color) {
    out += "<a:schemeClr val=\"";
    out += xml_escape::markup_attr(color.name);
    out += '"';
    if (color.modifiers.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& [kind, value] : color.modifiers)
        val_int(out, kind == mc::ColorModifierKind::LumMod ? "a:lumMod" : "a:lumOff", std::int64_t(value));
    out += "</a:schemeClr>";
}

void emit_shape_properties(std::string& out, const mc::ShapeProperties& shape) {
    out += "<c:spPr>";
    if (shape.no_fill) {
        out += "<a:noFill/>";
    } else if (shape.fill_rgb) {
        out += "<a:solidFill>";
        srgb(out, *shape.fill_rgb);
        out += "</a:solidFill>";
    } else if (shape.fill_scheme) {
        out += "<a:solidFill>";
        emit_scheme_color(out, *shape.fill_scheme);
        out += "</a:solidFill>";
    }
    if (shape.no_line || shape.line_rgb || shape.line_scheme || shape.line_width || shape.line_dash) {
        if (shape.line_width) {
            out += "<a:ln w=\"";
            out += base::numtext::integer(std::uint64_t(*shape.line_width));
            out += "\">";
        } else {
            out += "<a:ln>";
        }
        if (shape.no_line) {
            out += "<a:noFill/>";
        } else if (shape.line_rgb) {
            out += "<a:solidFill>";
            srgb(out, *shape.line_rgb);
            out += "</a:solidFill>";
        } else if (shape.line_scheme) {
            out += "<a:solidFill>";
            emit_scheme_color(out, *shape.line_scheme);
            out += "</a:solidFill>";
        }
        val_text(out, "a:prstDash", shape.line_dash);
        out += "</a:ln>";
    }
    if (shape.palette_fill && shape.fill_scheme)
        out += "<a:extLst><a:ext uri=\"urn:pelkxl:chart:palette-fill\"><zpf:paletteFill "
               "xmlns:zpf=\"urn:pelkxl:chart:palette\"/></a:ext></a:extLst>";
    out += "</c:spPr>";
}

void emit_layout(std::string& out, const mc::ManualLayout& layout) {
    out += "<c:layout><c:manualLayout>";
    if (layout.target)
        out += *layout.target == mc::LayoutTarget::Inner ? "<c:layoutTarget val=\"inner\"/>"
                                                          : "<c:layoutTarget val=\"outer\"/>";
    const auto mode = [&](std::string_view name, const std::optional<bool>& m) {
        if (m) val_token(out, name, *m ? "factor" : "edge");
    };
    mode("c:xMode", layout.x_mode);
    mode("c:yMode", layout.y_mode);
    mode("c:wMode", layout.w_mode);
    mode("c:hMode", layout.h_mode);
    val_number(out, "c:x", layout.x);
    val_number(out, "c:y", layout.y);
    val_number(out, "c:w", layout.w);
    val_number(out, "c:h", layout.h);
    out += "</c:manualLayout></c:layout>";
}

}  // namespace pelkxl_writer::emit::charts
