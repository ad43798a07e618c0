#include "pelkxl_writer/emit/drawings_vml.hpp"

#include <cmath>

#include "pelkxl_writer/refs.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit::drawings_vml {

using model::worksheet::FormControl;
using model::worksheet::FormControlKind;

namespace {

std::string decimal(double v) {
    std::string out;
    number_text::write_number_text(out, v);
    return out;
}

std::string dec(std::int64_t v) { return base::numtext::integer(v); }

// Points of the columns left of zero-based column c.
double left_margin(const model::worksheet::WorksheetContent& sheet, std::uint32_t c) {
    double points = 59.25;
    if (sheet.columns.empty()) return points + 48.0 * c;
    for (std::uint32_t k = 1; k <= c; ++k) {
        const auto it = sheet.columns.find(k);
        if (it == sheet.columns.end() || !it->second.width) {
            points += 48;
            continue;
        }
        const double w = *it->second.width;
        const double pixels = std::trunc(((w * 7 + 5) / 7) * 7 + 5);
        points += pixels * 72 / 96;
    }
    return points;
}

void attr(std::string& out, std::string_view name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xml_escape::markup_attr(value);
    out += '"';
}

void note(std::string& out, const model::worksheet::WorksheetContent& sheet, const std::string& ref,
          const model::worksheet::LegacyComment& c, std::uint32_t id, const std::optional<std::string>& rid) {
    std::uint32_t r = 0, col = 0;
    if (const auto cell = refs::parse_a1(ref)) {
        r = cell->first - 1;
        col = cell->second - 1;
    }
    const model::worksheet::CommentShape none;
    const auto& s = c.shape ? *c.shape : none;
    const auto width = s.width ? s.width : c.width;
    const auto height = s.height ? s.height : c.height;
    const std::string w = width ? decimal(*width) + "pt" : "96pt", h = height ? decimal(*height) + "pt" : "55.5pt";
    const double left = s.margin_left ? *s.margin_left : left_margin(sheet, col);
    const double top = s.margin_top ? *s.margin_top : r * 12.75 + 1.5;
    const bool visible = s.visible.value_or(c.visible);
    const std::string fill = s.fill_color.value_or("#ffffe1");
    const std::int64_t rr = r, cc = col;
    const std::array<std::int64_t, 8> anchor =
        s.anchor.value_or(std::array<std::int64_t, 8>{cc + 1, 15, r == 0 ? 0 : rr - 1, 10, cc + 3, 15, rr + 3, 4});
    setup_text::cat(out, "<v:shape id=\"_x0000_s", dec(id), "\" type=\"#_x0000_t202\" style=\"position:absolute; margin-left:",
                    decimal(left), "pt; margin-top:", decimal(top), "pt; width:", w, "; height:", h,
                    "; z-index:1; visibility:", visible ? "visible" : "hidden", "\" fillcolor=\"",
                    xml_escape::markup_attr(fill), "\"");
    if (s.stroke_color) attr(out, "strokecolor", *s.stroke_color);
    if (s.stroke_weight) attr(out, "strokeweight", *s.stroke_weight);
    if (s.path) attr(out, "path", *s.path);
    if (s.coordsize) attr(out, "coordsize", *s.coordsize);
    if (s.alt && !s.alt->empty()) attr(out, "alt", *s.alt);
    if (s.title && !s.title->empty()) attr(out, "title", *s.title);
    out += " o:insetmode=\"auto\">";
    const bool image_title = s.image_title && !s.image_title->empty();
    const bool image_href = s.image_alt_href && !s.image_alt_href->empty();
    if (image_title || image_href) {
        out += "<v:imagedata";
        if (image_title) attr(out, "o:title", *s.image_title);
        if (image_href) attr(out, "o:althref", *s.image_alt_href);
        out += "/>";
    }
    if (rid) {
        setup_text::cat(out, "<v:fill o:relid=\"", xml_escape::markup_attr(*rid),
                        "\" o:title=\"\" recolor=\"t\" rotate=\"t\" type=\"frame\"/>");
    } else {
        setup_text::cat(out, "<v:fill color2=\"", xml_escape::markup_attr(fill), "\"/>");
    }
    out += "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/>";
    out += s.fit_shape_to_text ? "<v:textbox style=\"mso-fit-shape-to-text:t\"" : "<v:textbox style=\"mso-direction-alt:auto\"";
    if (s.inset) attr(out, "inset", *s.inset);
    out += "><div style=\"text-align:left\"/></v:textbox>";
    out += "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>";
    for (std::size_t i = 0; i < anchor.size(); ++i) {
        if (i) out += ", ";
        out += dec(anchor[i]);
    }
    setup_text::cat(out, "</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>", dec(rr), "</x:Row><x:Column>", dec(cc),
                    "</x:Column>");
    if (visible) out += "<x:Visible/>";
    out += "</x:ClientData></v:shape>";
}

void element_text(std::string& out, std::string_view element, const std::optional<std::string>& v) {
    if (!v) return;
    out += "<x:";
    out += element;
    out += '>';
    xml_escape::push_markup_text(out, *v);
    out += "</x:";
    out += element;
    out += '>';
}

void control(std::string& out, const FormControl& c, std::uint32_t id) {
    static constexpr std::string_view kTypes[] = {"Button", "Checkbox", "Radio", "List", "Drop", "Spin", "GBox", "Scroll"};
    out += "<v:shape id=\"_x0000_s" + dec(id) +
           "\" type=\"#_x0000_t201\" style=\"position:absolute;z-index:1\" stroked=\"f\" o:insetmode=\"auto\"><o:lock "
           "v:ext=\"edit\" rotation=\"t\" text=\"t\"/><v:textbox><div style=\"text-align:left\"><font>";
    xml_escape::push_markup_text(out, c.text);
    out += "</font></div></v:textbox><x:ClientData ObjectType=\"";
    out += kTypes[std::size_t(c.kind)];
    const auto& a = c.anchor;
    out += "\"><x:Anchor> " + dec(a.from.column) + ", " + dec(a.from.column_offset / 9525) + ", " + dec(a.from.row) + ", " +
           dec(a.from.row_offset / 9525) + ", " + dec(a.to.column) + ", " + dec(a.to.column_offset / 9525) + ", " +
           dec(a.to.row) + ", " + dec(a.to.row_offset / 9525) + "</x:Anchor>";
    const std::string sel = dec(c.selected_index ? std::int64_t(*c.selected_index) + 1 : 0);
    auto values = [&](bool page) {
        out += "<x:Val>" + dec(c.value) + "</x:Val><x:Min>" + dec(c.min) + "</x:Min><x:Max>" + dec(c.max) + "</x:Max><x:Inc>" +
               dec(c.increment) + "</x:Inc>";
        if (page) out += "<x:Page>" + dec(c.page) + "</x:Page>";
    };
    switch (c.kind) {
        case FormControlKind::Button:
            out += "<x:PrintObject>False</x:PrintObject><x:AutoFill>False</x:AutoFill><x:TextHAlign>Center</x:TextHAlign>"
                   "<x:TextVAlign>Center</x:TextVAlign><x:LockText>True</x:LockText>";
            break;
        case FormControlKind::CheckBox:
        case FormControlKind::Radio:
            out += c.checked ? "<x:Checked>1</x:Checked>" : "<x:Checked>0</x:Checked>";
            element_text(out, "FmlaLink", c.linked_cell);
            out += "<x:LockText>True</x:LockText><x:NoThreeD/>";
            break;
        case FormControlKind::List:
            element_text(out, "FmlaRange", c.list_fill_range);
            element_text(out, "FmlaLink", c.linked_cell);
            out += "<x:Sel>" + sel +
                   "</x:Sel><x:Val>0</x:Val><x:NoThreeD/><x:NoThreeD2/><x:SelType>Single</x:SelType><x:LCT>Normal</x:LCT>"
                   "<x:Dx>80</x:Dx>";
            break;
        case FormControlKind::Drop:
            out += "<x:DropStyle>Combo</x:DropStyle><x:DropLines>" + dec(c.drop_lines) + "</x:DropLines>";
            element_text(out, "FmlaRange", c.list_fill_range);
            element_text(out, "FmlaLink", c.linked_cell);
            out += "<x:Sel>" + sel + "</x:Sel><x:NoThreeD/><x:NoThreeD2/><x:Dx>80</x:Dx>";
            break;
        case FormControlKind::Spin:
            values(false);
            element_text(out, "FmlaLink", c.linked_cell);
            out += "<x:NoThreeD/>";
            break;
        case FormControlKind::GBox: out += "<x:LockText>True</x:LockText>"; break;
        case FormControlKind::Scroll:
            values(true);
            element_text(out, "FmlaLink", c.linked_cell);
            if (c.horizontal) out += "<x:Horiz/>";
            out += "<x:NoThreeD/>";
            break;
    }
    out += "</x:ClientData></v:shape>";
}

}  // namespace

std::string emit_for_sheet_with_image_rids(const model::worksheet::WorksheetContent& sheet, std::uint32_t sheet_index,
                                           const std::vector<std::optional<std::string>>& image_rids) {
    if (sheet.comments.empty() && sheet.form_controls.empty()) return {};
    std::string out;
    // About 800 bytes per shape: grown once instead of doubling.
    out.reserve(2048 + 800 * (sheet.comments.size() + sheet.form_controls.size()));
    out += "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
           "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    out += "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" + dec(std::int64_t(sheet_index) + 1) +
           "\"/></o:shapelayout>";
    out += "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
           "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
    if (!sheet.form_controls.empty())
        out += "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\" path=\"m,l,21600r21600,l21600,xe\">"
               "<v:stroke joinstyle=\"miter\"/><v:path shadowok=\"f\" o:extrusionok=\"f\" strokeok=\"f\" fillok=\"f\" "
               "o:connecttype=\"rect\"/><o:lock v:ext=\"edit\" shapetype=\"t\"/></v:shapetype>";
    std::uint32_t id = 1025u + 1024u * sheet_index;  // unsigned 32-bit arithmetic
    std::size_t i = 0;
    for (const auto& [ref, c] : sheet.comments) {
        note(out, sheet, ref, c, id++, i < image_rids.size() ? image_rids[i] : std::nullopt);
        ++i;
    }
    for (const auto& c : sheet.form_controls) control(out, c, id++);
    out += "</xml>";
    return out;
}

}  // namespace pelkxl_writer::emit::drawings_vml
