#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/xlsx/table_part.hpp"

namespace {

namespace m = pelkxl_reader::xlsx::models;
using pelkxl_reader::xlsx::worksheet_parse::parse_table_part;

constexpr const char* kNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

std::string table_xml(const std::string& attributes, const std::string& body = "") {
    return std::string("<table") + kNs + " " + attributes + ">" + body + "</table>";
}

m::Table parse(const std::string& xml) {
    auto t = parse_table_part(xml);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message);
    return t ? *t : m::Table{};
}

TEST(TablePart, NamesAndRowCounts) {
    auto t = parse(table_xml(R"(displayName="Sales" ref="A1:C9" id="3")"));
    EXPECT_EQ(t.name, "Sales");
    EXPECT_EQ(t.display_name, "Sales");
    EXPECT_EQ(t.range, "A1:C9");
    EXPECT_EQ(t.id, 3u);
    EXPECT_TRUE(t.has_header_row);
    EXPECT_EQ(t.header_row_count, std::nullopt);
    EXPECT_FALSE(t.has_totals_row);

    EXPECT_EQ(parse(table_xml("")).name, "");
    t = parse(table_xml(R"(name="T" displayName="D" headerRowCount="0" totalsRowCount="+1" comment="" tableType="")"));
    EXPECT_EQ(t.name, "T");
    EXPECT_FALSE(t.has_header_row);
    EXPECT_EQ(t.header_row_count, 0u);
    EXPECT_TRUE(t.has_totals_row);
    EXPECT_EQ(t.totals_row_count, 1u);
    EXPECT_EQ(t.comment, std::nullopt);
    EXPECT_EQ(t.table_type, std::nullopt);
}

TEST(TablePart, Errors) {
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {table_xml(R"(headerRowCount="-1")"), "invalid table headerRowCount"},
        {table_xml(R"(totalsRowCount="1.5")"), "invalid table totalsRowCount"},
        {table_xml(R"(dataDxfId="x")"), "invalid numeric table attribute dataDxfId=x"},
        {table_xml(R"(id="4294967296")"), "invalid numeric table attribute id=4294967296"},
        {table_xml("", "<tableColumns><tableColumn name=\"a\"/></tableColumns>"), "tableColumn missing required id"},
        {table_xml("", R"(<tableColumns><tableColumn id="1" dataDxfId="-2"/></tableColumns>)"),
         "invalid numeric tableColumn attribute dataDxfId=-2"},
        {table_xml("", R"(<tableColumns><tableColumn id="1"><calculatedColumnFormula>&nbsp;</calculatedColumnFormula></tableColumn></tableColumns>)"),
         "invalid table formula text: unknown XML entity: nbsp"},
    };
    for (const auto& c : cases) {
        auto t = parse_table_part(c.xml);
        ASSERT_FALSE(t.has_value()) << c.xml;
        EXPECT_EQ(t.error().message, c.message) << c.xml;
    }
    auto broken = parse_table_part("<table><tableColumns></table>");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message.starts_with("failed to parse table XML: ")) << broken.error().message;
}

TEST(TablePart, ColumnsFormulasStyleAndFilter) {
    const auto t = parse(table_xml(R"(ref="A1:C4" headerRowCellStyle="H")",
                                   R"(<autoFilter ref="  "><filterColumn colId="0"/></autoFilter>)"
                                   R"(<tableColumns count="3">)"
                                   R"(<tableColumn id="1" name="Qty" totalsRowFunction="sum" dataDxfId="+4"/>)"
                                   R"(<tableColumn id="2" name="Price"><extra/>)"
                                   R"(<calculatedColumnFormula array="1">
   Table1[[#This Row],[Qty]] &amp; "x"  </calculatedColumnFormula>)"
                                   R"(<totalsRowFormula attr_text="t"/></tableColumn>)"
                                   R"(<tableColumn id="3"/></tableColumns>)"
                                   R"(<tableStyleInfo name="TableStyleMedium2" showRowStripes="1" showFirstColumn="0"/>)"));
    EXPECT_TRUE(t.has_filter);
    EXPECT_EQ(t.filter_range, std::nullopt);
    EXPECT_EQ(t.header_row_cell_style, "H");
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.column_names, (std::vector<std::string>{"Qty", "Price"}));
    EXPECT_EQ(t.columns[0].totals_row_function, "sum");
    EXPECT_EQ(t.columns[0].data_dxf_id, 4u);
    ASSERT_TRUE(t.columns[1].calculated_column_formula);
    EXPECT_EQ(t.columns[1].calculated_column_formula->formula, "Table1[[#This Row],[Qty]] & \"x\"");
    EXPECT_EQ(t.columns[1].calculated_column_formula->array, true);
    ASSERT_TRUE(t.columns[1].totals_row_formula);
    EXPECT_EQ(t.columns[1].totals_row_formula->formula, std::nullopt);
    EXPECT_EQ(t.columns[1].totals_row_formula->stored_text, "t");
    EXPECT_EQ(t.columns[2].id, 3u);
    EXPECT_EQ(t.style_name, "TableStyleMedium2");
    EXPECT_TRUE(t.show_row_stripes);
    EXPECT_FALSE(t.show_first_column);
    EXPECT_FALSE(t.show_column_stripes);
}

TEST(TablePart, FormulaWhiteSpaceFromReferencesIsKept) {
    const auto t = parse(table_xml("", R"(<tableColumns><tableColumn id="1"><totalsRowFormula>&#32;A1&#10;</totalsRowFormula>)"
                                       R"(</tableColumn></tableColumns>)"));
    EXPECT_EQ(t.columns.at(0).totals_row_formula->formula, " A1\n");
}

TEST(TablePart, AlternativeTextsNeedTheirExtensionAndNamespace) {
    const std::string ext = R"(<extLst><ext uri="{504a1905-f514-4f6f-8877-14c23a59335a}" )"
                            R"(xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
                            R"(<x14:table altText="Chart of sales" altTextSummary="S"/></ext></extLst>)";
    auto t = parse(table_xml("", ext));
    EXPECT_EQ(t.alt_text, "Chart of sales");
    EXPECT_EQ(t.alt_text_summary, "S");

    t = parse(table_xml("", R"(<extLst><ext uri="{00000000-0000-0000-0000-000000000000}" )"
                            R"(xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
                            R"(<x14:table altText="no"/></ext></extLst>)"));
    EXPECT_EQ(t.alt_text, std::nullopt);
    t = parse(table_xml("", R"(<extLst><ext uri="{504A1906-F514-4F6F-8877-14C23A59335A}" xmlns:y="urn:other">)"
                            R"(<y:table altText="no"/></ext></extLst>)"));
    EXPECT_EQ(t.alt_text, std::nullopt);
}

TEST(TablePart, NamespaceRules) {
    // An unqualified root accepts unqualified children.
    auto t = parse(R"(<table name="U"><tableColumns><tableColumn id="7" name="c"/></tableColumns></table>)");
    EXPECT_EQ(t.name, "U");
    EXPECT_EQ(t.column_names, std::vector<std::string>{"c"});
    // Children outside the main namespace under a qualified root are skipped.
    t = parse(std::string("<table") + kNs + R"( xmlns:o="urn:o" name="Q"><o:tableColumns><tableColumn id="1"/>)" +
              "</o:tableColumns></table>");
    EXPECT_TRUE(t.columns.empty());
    // Strict namespace, and a root that is not a table.
    t = parse(R"(<x:table xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main" name="S"/>)");
    EXPECT_EQ(t.name, "S");
    EXPECT_EQ(parse("<worksheet><table name=\"no\"/></worksheet>"), m::Table{});
}

}  // namespace
