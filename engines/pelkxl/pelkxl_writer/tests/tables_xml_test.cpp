#include <gtest/gtest.h>

#include "pelkxl_writer/emit/tables_xml.hpp"

namespace mw = pelkxl_writer::model::worksheet;
using pelkxl_writer::emit::tables_xml::emit;

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ";

}  // namespace

TEST(TablesXml, Parts) {
    struct Case {
        mw::Table table;
        std::size_t index;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {{.name = "Table1", .ref = "A1:B3", .columns = {{.name = "A"}, {.name = "B"}}},
         0,
         kHead + "id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"A1:B3\" totalsRowCount=\"0\" totalsRowShown=\"0\">"
                 "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" name=\"B\"/></tableColumns>"
                 "</table>"},
        {{.name = "T", .display_name = "Sales", .ref = "C2:C9", .columns = {{.id = 7, .name = "Q<1>"}}, .header_row = false,
          .totals_row = true, .auto_filter = true, .table_type = "queryTable", .connection_id = 3, .published = false,
          .data_dxf_id = 4, .totals_row_border_dxf_id = 0, .data_cell_style = "Good", .style_name = "TableStyleMedium9",
          .show_first_column = true, .show_row_stripes = true, .alt_text = "alt & text"},
         1,
         kHead + "id=\"2\" name=\"T\" displayName=\"Sales\" ref=\"C2:C9\" tableType=\"queryTable\" headerRowCount=\"0\" "
                 "totalsRowCount=\"1\" totalsRowShown=\"1\" connectionId=\"3\" published=\"0\" dataDxfId=\"4\" "
                 "totalsRowBorderDxfId=\"0\" dataCellStyle=\"Good\"><autoFilter ref=\"C2:C9\"/><tableColumns count=\"1\">"
                 "<tableColumn id=\"7\" name=\"Q&lt;1&gt;\"/></tableColumns><tableStyleInfo name=\"TableStyleMedium9\" "
                 "showFirstColumn=\"1\" showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/><extLst><ext "
                 "uri=\"{504A1905-F514-4f6f-8877-14C23A59335A}\"><x14:table "
                 "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" altText=\"alt &amp; text\"/>"
                 "</ext></extLst></table>"},
        {{.name = "F",
          .ref = "A1:C4",
          .columns = {{.name = "Total", .totals_row_label = "Sum"},
                      {.name = "N",
                       .unique_name = "u",
                       .totals_row_function = "custom",
                       .query_table_field_id = 2,
                       .header_row_dxf_id = 1,
                       .data_dxf_id = 2,
                       .totals_row_dxf_id = 3,
                       .header_row_cell_style = "h",
                       .data_cell_style = "d",
                       .totals_row_cell_style = "t",
                       .totals_row_formula = mw::TableColumnFormula{.text = "SUBTOTAL(109,[N])"}},
                      {.name = "C",
                       .calculated_column_formula = mw::TableColumnFormula{.text = "SEQUENCE(2)*[@N]", .array = true,
                                                                           .attr_text = "x\"y"},
                       .totals_row_formula = mw::TableColumnFormula{}}},
          .auto_filter = true,
          .auto_filter_ref = "A1:C3",
          .insert_row = true,
          .insert_row_shift = false,
          .show_last_column = true,
          .alt_text_summary = "sum"},
         4,
         kHead + "id=\"5\" name=\"F\" displayName=\"F\" ref=\"A1:C4\" totalsRowCount=\"0\" totalsRowShown=\"0\" insertRow=\"1\" "
                 "insertRowShift=\"0\"><autoFilter ref=\"A1:C3\"/><tableColumns count=\"3\"><tableColumn id=\"1\" "
                 "name=\"Total\" totalsRowLabel=\"Sum\"/><tableColumn id=\"2\" name=\"N\" uniqueName=\"u\" "
                 "totalsRowFunction=\"custom\" queryTableFieldId=\"2\" headerRowDxfId=\"1\" dataDxfId=\"2\" "
                 "totalsRowDxfId=\"3\" headerRowCellStyle=\"h\" dataCellStyle=\"d\" totalsRowCellStyle=\"t\">"
                 "<totalsRowFormula>SUBTOTAL(109,[N])</totalsRowFormula></tableColumn><tableColumn id=\"3\" name=\"C\">"
                 "<calculatedColumnFormula array=\"1\" attr_text=\"x&quot;y\">_xlfn.SEQUENCE(2)*[@N]"
                 "</calculatedColumnFormula><totalsRowFormula></totalsRowFormula></tableColumn></tableColumns><extLst><ext "
                 "uri=\"{504A1905-F514-4f6f-8877-14C23A59335A}\"><x14:table "
                 "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" altTextSummary=\"sum\"/>"
                 "</ext></extLst></table>"},
    };
    for (const auto& c : cases) EXPECT_EQ(emit(c.table, c.index), c.xml);
}

TEST(TablesXml, TextsWithControlCharactersAreEscaped) {
    const std::string xml = emit({.name = "a\x01", .ref = "A1", .columns = {{.name = "<\x02>"}}}, 0);
    EXPECT_NE(xml.find("name=\"a_x0001_\""), std::string::npos);
    EXPECT_NE(xml.find("name=\"&lt;_x0002_&gt;\""), std::string::npos);
}
