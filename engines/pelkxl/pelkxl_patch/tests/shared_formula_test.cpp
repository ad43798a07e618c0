#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "pelkxl_patch/shared_formula.hpp"

namespace {

using pelkxl_patch::shared_formula::handoff_shared_formulas;

using Cells = std::set<std::pair<std::uint32_t, std::uint32_t>>;  // (row, column)

std::string sheet(std::string_view rows) {
    return "<worksheet><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

const std::string kGroup = sheet(
    "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">A1*2</f><v>2</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
    "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>");

// The result text, or "error: " and the message.
std::string handoff(const std::string& xml, const Cells& edited) {
    auto r = handoff_shared_formulas(xml, [&](std::uint32_t row, std::uint32_t column) {
        return edited.contains({row, column});
    });
    if (!r) {
        EXPECT_NE(r.error().rejected_case(), nullptr);
        EXPECT_EQ(r.error().rejected_case()->location, "");
        return "error: " + r.error().to_string();
    }
    return std::string(r->view());
}

std::string replaced(std::string xml, std::string_view from, std::string_view to) {
    const auto at = xml.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return xml.replace(at, from.size(), to);
}

TEST(SharedFormulaTest, WorkedExamples) {
    EXPECT_EQ(handoff(kGroup, {{1, 1}}),
              replaced(kGroup, "<f t=\"shared\" si=\"0\"/><v>4</v>",
                       "<f t=\"shared\" si=\"0\" ref=\"A2:A3\">A2*2</f><v>4</v>"));
    EXPECT_EQ(handoff(kGroup, {{3, 1}}), replaced(kGroup, "<f t=\"shared\" ref=\"A1:A3\" si=\"0\">A1*2</f>",
                                                  "<f t=\"shared\" si=\"0\" ref=\"A1:A2\">A1*2</f>"));
}

TEST(SharedFormulaTest, InputComesBackItselfWhenNothingIsHandedOff) {
    for (const Cells& edited : {Cells{}, Cells{{1, 2}}, Cells{{1, 1}, {2, 1}, {3, 1}}}) {
        auto r = handoff_shared_formulas(kGroup, [&](std::uint32_t row, std::uint32_t column) {
            return edited.contains({row, column});
        });
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_borrowed());
        EXPECT_EQ(r->view().data(), kGroup.data());
    }
}

TEST(SharedFormulaTest, HandOffCases) {
    const struct {
        std::string xml;
        Cells edited;
        std::string from, to;  // the one replacement expected
    } cases[] = {
        // Absolute references stay; the master's "=" is dropped.
        {sheet("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"4\">=$A$1+A1</f></c>"
               "<c r=\"C1\"/></row><row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"4\"/></c></row>"
               "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"4\"/></c></row>"),
         {{1, 2}}, "<f t=\"shared\" si=\"4\"/></c></row><row r=\"3\">",
         "<f t=\"shared\" si=\"4\" ref=\"B2:B3\">$A$1+A2</f></c></row><row r=\"3\">"},
        // Non-contiguous survivors give their bounding box; the formula moves up.
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\"/></c></row>"
               "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B2</f></c></row>"
               "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c></row>"),
         {{2, 1}}, "<c r=\"A1\"><f t=\"shared\" si=\"0\"/>", "<c r=\"A1\"><f t=\"shared\" si=\"0\" ref=\"A1:A3\">B1</f>"},
        // One survivor: a one-cell ref; dependents across columns move the formula both ways.
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:B2\" si=\"0\">C3</f></c>"
               "<c r=\"B1\"><f t=\"shared\" si=\"0\"/></c></row>"
               "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/></c></row>"),
         {{1, 1}, {1, 2}}, "<c r=\"B2\"><f t=\"shared\" si=\"0\"/>",
         "<c r=\"B2\"><f t=\"shared\" si=\"0\" ref=\"B2\">D4</f>"},
        // Entity references are translated unescaped and written escaped; the prefix stays;
        // single-quoted attributes come out in double quotes.
        {sheet("<x:row r=\"1\"><x:c r=\"A1\"><x:f t='shared' ref=\"A1:A2\" si='7'>IF(A1&lt;1,\"&amp;\",0)</x:f>"
               "</x:c></x:row><x:row r=\"2\"><x:c r=\"A2\"><x:f t=\"shared\" si=\"7\"></x:f></x:c></x:row>"),
         {{1, 1}}, "<x:f t=\"shared\" si=\"7\"></x:f>",
         "<x:f t=\"shared\" si=\"7\" ref=\"A2\">IF(A2&lt;1,&quot;&amp;&quot;,0)</x:f>"},
        // CDATA content is read as text.
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\"><![CDATA[A1<2]]></f></c>"
               "<c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>"),
         {{1, 1}}, "<c r=\"A2\"><f t=\"shared\" si=\"0\"/>", "<c r=\"A2\"><f t=\"shared\" si=\"0\" ref=\"A2\">A2&lt;2</f>"},
    };
    for (const auto& c : cases) EXPECT_EQ(handoff(c.xml, c.edited), replaced(c.xml, c.from, c.to));
}

TEST(SharedFormulaTest, GroupsAreKeyedByIndexText) {
    // Groups 1 and 01 are distinct: only group 1 loses a cell.
    const std::string xml = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"1\">1</f></c>"
        "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"01\">2</f></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"1\"/></c><c r=\"B2\"><f t=\"shared\" si=\"01\"/></c></row>");
    EXPECT_EQ(handoff(xml, {{2, 1}}), replaced(xml, "<f t=\"shared\" ref=\"A1:A2\" si=\"1\">1</f>",
                                               "<f t=\"shared\" si=\"1\" ref=\"A1\">1</f>"));
}

TEST(SharedFormulaTest, Refusals) {
    const std::string two_masters = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">1</f></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\">2</f></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c></row>");
    const std::string no_master = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\"/></c><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>");
    const struct {
        std::string xml;
        Cells edited;
        std::string result;
    } cases[] = {
        {two_masters, {{3, 1}}, "error: Shared formula group must have exactly one master"},
        {two_masters, {{4, 1}}, two_masters},
        {no_master, {{1, 1}}, "error: Shared formula group must have exactly one master"},
        {sheet("<row r=\"1\"><c r=\"A1\"/><c><f t=\"shared\" si=\"0\"/></c></row>"), {},
         "error: Shared formula has no cell address"},
        {sheet("<row r=\"1\"><c r=\"A0\"><f t=\"shared\" si=\"0\"/></c></row>"), {},
         "error: Shared formula has no cell address"},
        {sheet("<row r=\"1\"><c r=\"A1\"></c><f t=\"shared\" si=\"0\"/></row>"), {},
         "error: Shared formula has no cell address"},
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\">1</f></c></row>"), {},
         "error: Shared formula has no group index"},
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">SUM(A1</f></c>"
               "<c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>"),
         {{1, 1}}, "error: unclosed subexpression at end of formula"},
        {sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">&#0;</f></c></row>"), {}, ""},
        // Other kinds of formulas are not looked at.
        {sheet("<row r=\"1\"><c><f t=\"array\">1</f><f>2</f></c></row>"), {{1, 1}},
         sheet("<row r=\"1\"><c><f t=\"array\">1</f><f>2</f></c></row>")},
    };
    for (const auto& c : cases) {
        const auto got = handoff(c.xml, c.edited);
        if (c.result.empty()) {
            EXPECT_TRUE(got.starts_with("error: ")) << c.xml;
        } else {
            EXPECT_EQ(got, c.result);
        }
    }
    EXPECT_EQ(handoff(sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">1</f></c></row>"), {}).substr(0, 7),
              "<worksh");
    EXPECT_TRUE(handoff("<a><b></a>", {}).starts_with("error: "));
    // The new master's tag must read attribute by attribute.
    const auto bad = handoff(sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">1</f></c>"
                                   "<c r=\"A2\"><f t=\"shared\" si=\"0\" q/></c></row>"),
                             {{1, 1}});
    EXPECT_TRUE(bad.starts_with("error: ")) << bad;
}

}  // namespace
