#include "pelkxl_writer/emit/form_controls.hpp"

#include "setup_text.hpp"

namespace pelkxl_writer::emit::form_controls {

using model::worksheet::FormControl;
using model::worksheet::FormControlKind;

namespace {

void link(std::string& out, const FormControl& c) { setup_text::text(out, "fmlaLink", c.linked_cell); }
void range(std::string& out, const FormControl& c) { setup_text::text(out, "fmlaRange", c.list_fill_range); }
std::uint64_t sel(const FormControl& c) { return c.selected_index ? std::uint64_t(*c.selected_index) + 1 : 0; }

void marker(std::string& out, const char* element, const model::image::AnchorMarker& m) {
    constexpr std::string_view kNs = " xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">";
    out += '<';
    out += element;
    out += '>';
    auto item = [&](const char* name, std::string value) {
        out += "<xdr:";
        out += name;
        out += kNs;
        out += value;
        out += "</xdr:";
        out += name;
        out += '>';
    };
    item("col", base::numtext::integer(std::uint64_t(m.column)));
    item("colOff", base::numtext::integer(m.column_offset));
    item("row", base::numtext::integer(std::uint64_t(m.row)));
    item("rowOff", base::numtext::integer(m.row_offset));
    out += "</";
    out += element;
    out += '>';
}

}  // namespace

std::uint64_t control_shape_id(std::size_t sheet_index, std::size_t comment_count, std::size_t i) {
    return 1025 + 1024 * std::uint64_t(sheet_index) + std::uint64_t(comment_count) + std::uint64_t(i);
}

std::string emit_properties(const FormControl& c) {
    using setup_text::number;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><formControlPr "
        "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" objectType=\"";
    out += base::wire::name(c.kind);
    out += '"';
    switch (c.kind) {
        case FormControlKind::Button:
        case FormControlKind::GBox: out += " lockText=\"1\""; break;
        case FormControlKind::CheckBox:
        case FormControlKind::Radio:
            out += c.checked ? " checked=\"Checked\"" : " checked=\"Unchecked\"";
            link(out, c);
            out += " lockText=\"1\" noThreeD=\"1\"";
            break;
        case FormControlKind::List:
            range(out, c);
            link(out, c);
            out += " noThreeD=\"1\" noThreeD2=\"1\" dx=\"80\"";
            number(out, "sel", sel(c));
            out += " seltype=\"single\" val=\"0\"";
            break;
        case FormControlKind::Drop:
            out += " dropStyle=\"combo\"";
            number(out, "dropLines", std::uint64_t(c.drop_lines));
            range(out, c);
            link(out, c);
            out += " noThreeD=\"1\" noThreeD2=\"1\" dx=\"80\"";
            number(out, "sel", sel(c));
            break;
        case FormControlKind::Spin:
        case FormControlKind::Scroll:
            number(out, "val", std::uint64_t(c.value));
            number(out, "min", std::uint64_t(c.min));
            number(out, "max", std::uint64_t(c.max));
            number(out, "inc", std::uint64_t(c.increment));
            if (c.kind == FormControlKind::Scroll) number(out, "page", std::uint64_t(c.page));
            link(out, c);
            if (c.kind == FormControlKind::Scroll && c.horizontal) out += " horiz=\"1\"";
            out += " noThreeD=\"1\"";
            break;
    }
    out += "/>";
    return out;
}

void emit_worksheet_controls(std::string& out, const model::worksheet::WorksheetContent& sheet, std::size_t sheet_index) {
    if (sheet.form_controls.empty()) return;
    const auto plan = model::worksheet::SheetRelCounts::of(sheet);
    out += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
           "<mc:Choice Requires=\"x14\"><controls><mc:AlternateContent><mc:Choice Requires=\"x14\">";
    for (std::size_t i = 0; i < sheet.form_controls.size(); ++i) {
        const FormControl& c = sheet.form_controls[i];
        out += "<control";
        setup_text::number(out, "shapeId", control_shape_id(sheet_index, sheet.comments.size(), i));
        out += " r:id=\"rId" + base::numtext::integer(std::uint64_t(plan.control_id(std::uint32_t(i)))) + "\"";
        setup_text::text(out, "name", c.name);
        out += "><controlPr defaultSize=\"0\" autoLine=\"0\" autoPict=\"0\"";
        setup_text::text(out, "altText", c.alt_text);
        setup_text::text(out, "linkedCell", c.linked_cell);
        setup_text::text(out, "listFillRange", c.list_fill_range);
        out += "><anchor moveWithCells=\"1\">";
        marker(out, "from", c.anchor.from);
        marker(out, "to", c.anchor.to);
        out += "</anchor></controlPr></control>";
    }
    out += "</mc:Choice></mc:AlternateContent></controls></mc:Choice></mc:AlternateContent>";
}

}  // namespace pelkxl_writer::emit::form_controls
