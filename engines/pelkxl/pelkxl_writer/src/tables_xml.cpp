#include "pelkxl_writer/emit/tables_xml.hpp"

#include "pelkxl_core/formula_prefix.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit::tables_xml {

using model::worksheet::Table;
using model::worksheet::TableColumnFormula;

namespace {

void formula(std::string& out, std::string_view element, const TableColumnFormula& f) {
    out += '<';
    out += element;
    if (f.array.value_or(false)) out += " array=\"1\"";
    setup_text::text(out, "attr_text", f.attr_text);
    out += '>';
    if (f.text) xml_escape::push_escaped_text(out, pelkxl_core::formula_prefix::storage_formula(*f.text).text());
    out += "</";
    out += element;
    out += '>';
}

}  // namespace

std::string emit(const Table& t, std::size_t index) {
    using setup_text::flag;
    using setup_text::number;
    using setup_text::text;
    std::string out;
    out.reserve(1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    out += "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    number(out, "id", std::uint64_t(index) + 1);
    text(out, "name", t.name);
    text(out, "displayName", t.display_name ? t.display_name : std::optional<std::string>(t.name));
    text(out, "ref", t.ref);
    text(out, "tableType", t.table_type);
    if (!t.header_row) out += " headerRowCount=\"0\"";
    out += t.totals_row ? " totalsRowCount=\"1\" totalsRowShown=\"1\"" : " totalsRowCount=\"0\" totalsRowShown=\"0\"";
    number(out, "connectionId", t.connection_id);
    flag(out, "insertRow", t.insert_row);
    flag(out, "insertRowShift", t.insert_row_shift);
    flag(out, "published", t.published);
    number(out, "headerRowDxfId", t.header_row_dxf_id);
    number(out, "dataDxfId", t.data_dxf_id);
    number(out, "totalsRowDxfId", t.totals_row_dxf_id);
    number(out, "headerRowBorderDxfId", t.header_row_border_dxf_id);
    number(out, "tableBorderDxfId", t.table_border_dxf_id);
    number(out, "totalsRowBorderDxfId", t.totals_row_border_dxf_id);
    text(out, "headerRowCellStyle", t.header_row_cell_style);
    text(out, "dataCellStyle", t.data_cell_style);
    text(out, "totalsRowCellStyle", t.totals_row_cell_style);
    out += '>';
    if (t.auto_filter) {
        out += "<autoFilter";
        text(out, "ref", t.auto_filter_ref ? t.auto_filter_ref : std::optional<std::string>(t.ref));
        out += "/>";
    }
    out += "<tableColumns";
    number(out, "count", std::uint64_t(t.columns.size()));
    out += '>';
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto& c = t.columns[i];
        out += "<tableColumn";
        number(out, "id", c.id ? std::uint64_t(*c.id) : std::uint64_t(i) + 1);
        text(out, "name", c.name);
        text(out, "uniqueName", c.unique_name);
        text(out, "totalsRowFunction", c.totals_row_function);
        text(out, "totalsRowLabel", c.totals_row_label);
        number(out, "queryTableFieldId", c.query_table_field_id);
        number(out, "headerRowDxfId", c.header_row_dxf_id);
        number(out, "dataDxfId", c.data_dxf_id);
        number(out, "totalsRowDxfId", c.totals_row_dxf_id);
        text(out, "headerRowCellStyle", c.header_row_cell_style);
        text(out, "dataCellStyle", c.data_cell_style);
        text(out, "totalsRowCellStyle", c.totals_row_cell_style);
        if (!c.calculated_column_formula && !c.totals_row_formula) {
            out += "/>";
            continue;
        }
        out += '>';
        if (c.calculated_column_formula) formula(out, "calculatedColumnFormula", *c.calculated_column_formula);
        if (c.totals_row_formula) formula(out, "totalsRowFormula", *c.totals_row_formula);
        out += "</tableColumn>";
    }
    out += "</tableColumns>";
    if (t.style_name) {
        out += "<tableStyleInfo";
        text(out, "name", t.style_name);
        out += t.show_first_column ? " showFirstColumn=\"1\"" : " showFirstColumn=\"0\"";
        out += t.show_last_column ? " showLastColumn=\"1\"" : " showLastColumn=\"0\"";
        out += t.show_row_stripes ? " showRowStripes=\"1\"" : " showRowStripes=\"0\"";
        out += t.show_column_stripes ? " showColumnStripes=\"1\"" : " showColumnStripes=\"0\"";
        out += "/>";
    }
    if (t.alt_text || t.alt_text_summary) {
        out += "<extLst><ext uri=\"{504A1905-F514-4f6f-8877-14C23A59335A}\"><x14:table "
               "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";
        text(out, "altText", t.alt_text);
        text(out, "altTextSummary", t.alt_text_summary);
        out += "/></ext></extLst>";
    }
    out += "</table>";
    return out;
}

}  // namespace pelkxl_writer::emit::tables_xml
