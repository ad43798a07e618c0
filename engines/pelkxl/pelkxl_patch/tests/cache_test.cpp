#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pelkxl_patch/cache.hpp"

namespace {

namespace sh = pelkxl_patch::sheet;
namespace ct = pelkxl_patch::sheet::cell_text;
using pelkxl_patch::cache::patch_formula_caches;

sh::CellPatch formula(std::string_view a1, std::optional<ct::CachedValue> v) {
    const auto r = sh::parse_a1_range(a1).value();
    return {std::nullopt, sh::CellPayload{sh::Formula{std::move(v)}}, r.first_row, r.first_column};
}
sh::CellPatch spill(std::string_view a1, std::optional<ct::CachedValue> v, std::string range) {
    const auto r = sh::parse_a1_range(a1).value();
    return {std::nullopt, sh::CellPayload{sh::SpillResize{std::move(v), std::move(range)}}, r.first_row,
            r.first_column};
}

std::string ws(std::string_view rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1\"/>"
           "<sheetData>" +
           std::string(rows) + "</sheetData><!-- kept --><pageMargins left=\"0.7\"/></worksheet>";
}

std::string patched(const std::string& xml, const std::vector<sh::CellPatch>& patches) {
    auto r = patch_formula_caches(xml, patches);
    if (!r) {
        EXPECT_NE(r.error().rejected_case(), nullptr);
        EXPECT_EQ(r.error().rejected_case()->location, "");
        return "error: " + r.error().to_string();
    }
    return *r;
}

TEST(FormulaCacheTest, WorkedExample) {
    const std::string before = ws(
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" s=\"3\" t=\"n\"><f>A2&amp;\"x\"</f><v>1</v></c></row>");
    const std::string after = ws(
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" s=\"3\" t=\"str\"><f>A2&amp;\"x\"</f><v>1x&lt;</v></c></row>");
    EXPECT_EQ(patched(before, {formula("B2", ct::Text{"1x<"})}), after);
}

TEST(FormulaCacheTest, EmptyPatchListReadsTheWholeSheet) {
    const std::string xml = ws("<row r=\"1\"><c r=\"A1\"><f>1</f><v>1</v></c></row>");
    EXPECT_EQ(patched(xml, {}), xml);
    EXPECT_EQ(patched("<!DOCTYPE x []><worksheet/>", {}),
              "error: DOCTYPE declarations are not allowed in worksheet XML");
    EXPECT_TRUE(patched("<worksheet><a></b></worksheet>", {}).starts_with("error: XML parse error: "));
    EXPECT_EQ(patched(ws("<row r=\"-1\"/>"), {}), "error: invalid worksheet row reference");
}

TEST(FormulaCacheTest, PatchListChecks) {
    const std::string xml = ws("<row r=\"1\"><c r=\"A1\"><f>1</f></c></row>");
    auto styled = formula("A1", ct::Number{1});
    styled.style = 2;
    sh::CellPatch bare{std::nullopt, std::nullopt, 1, 1};
    sh::CellPatch constant{std::nullopt, sh::CellPayload{sh::Constant{ct::Number{1}}}, 1, 1};
    const std::string kind = "error: cached-value patches require a formula payload and no style change";
    EXPECT_EQ(patched(xml, {styled}), kind);
    EXPECT_EQ(patched(xml, {bare}), kind);
    EXPECT_EQ(patched(xml, {constant}), kind);
    EXPECT_EQ(patched(xml, {formula("A1", ct::Number{1}), spill("A1", std::nullopt, "A1")}),
              "error: duplicate cached-value target");
    // The list is checked before the document is read.
    EXPECT_EQ(patched("<a></b>", {formula("A1", ct::Number{1}), formula("A1", ct::Number{2})}),
              "error: duplicate cached-value target");
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(patched("<a></b>", {formula("A1", ct::Number{bad})}), "error: cached value is not a finite number");
}

TEST(FormulaCacheTest, CellRewrites) {
    const struct {
        std::string cell;  // the target cell as written (at A1)
        std::optional<ct::CachedValue> value;
        std::string result;
    } cases[] = {
        {"<c r=\"A1\" t=\"str\"><f>1</f><v>x</v></c>", ct::Number{0.1}, "<c r=\"A1\"><f>1</f><v>0.1</v></c>"},
        {"<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", ct::Number{3}, "<c r=\"A1\"><f>1/0</f><v>3</v></c>"},
        {"<c r=\"A1\" t=\"b\"><f>1</f><v>1</v><v>2</v></c>", std::nullopt, "<c r=\"A1\"><f>1</f></c>"},
        {"<c r=\"A1\"><v>1</v><f>1</f></c>", ct::Boolean{true}, "<c r=\"A1\" t=\"b\"><f>1</f><v>1</v></c>"},
        {"<c r=\"A1\"><v>1</v><f>1</f><v>2</v></c>", ct::Error{"#N/A"}, "<c r=\"A1\" t=\"e\"><f>1</f><v>#N/A</v></c>"},
        {"<c r=\"A1\"><is><t>x</t></is></c>", ct::Number{2}, "<c r=\"A1\"><v>2</v><is><t>x</t></is></c>"},
        {"<c r=\"A1\" s=\"1\"/>", ct::Number{1e21}, "<c r=\"A1\" s=\"1\"><v>1000000000000000000000</v></c>"},
        {"<c r=\"A1\"   s='1' t='n' x:t=\"q\" cm=\"1\" ><f/><v/></c>", ct::Number{-0.0},
         "<c r=\"A1\" s=\"1\" x:t=\"q\" cm=\"1\"><f/><v>-0</v></c>"},
        {"<c r=\"A1\" s='a\"b'><f>1</f></c>", ct::Number{1e-7}, "<c r=\"A1\" s=\"a&quot;b\"><f>1</f><v>0.0000001</v></c>"},
        {"<c r=\"A1\"><f>1</f><extLst><v>9</v></extLst></c>", ct::Text{"a\rb"},
         "<c r=\"A1\" t=\"str\"><f>1</f><v>a&#13;b</v><extLst><v>9</v></extLst></c>"},
        {"<c r=\"A1\"><f>1</f>\n  <v>9</v>\n</c>", ct::Text{""}, "<c r=\"A1\" t=\"str\"><f>1</f><v></v>\n  \n</c>"},
        // A cell met twice is rewritten at its first occurrence only.
        {"<c r=\"A1\"><f>1</f></c><c r=\"A1\"><f>2</f></c>", ct::Number{5},
         "<c r=\"A1\"><f>1</f><v>5</v></c><c r=\"A1\"><f>2</f></c>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patched(ws("<row r=\"1\">" + c.cell + "</row>"), {formula("A1", c.value)}),
                  ws("<row r=\"1\">" + c.result + "</row>"))
            << c.cell;
    }
    EXPECT_EQ(patched("<x:worksheet><x:sheetData><x:row><x:c><x:f>1</x:f></x:c></x:row></x:sheetData></x:worksheet>",
                      {formula("A1", ct::Number{4})}),
              "<x:worksheet><x:sheetData><x:row><x:c><x:f>1</x:f><x:v>4</x:v></x:c></x:row></x:sheetData></x:worksheet>");
}

TEST(FormulaCacheTest, SpillResizes) {
    const std::string anchor =
        ws("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\" aca=\"1\">SEQUENCE(B1)</f><v>1</v></c>"
           "<c r=\"B1\"><v>3</v></c><c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" si=\"0\">B1</f></c><c r=\"D1\"><f>1</f>"
           "</c><c r=\"E1\"><f t=\"array\" ref=\"E1\"/></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
    const struct {
        std::vector<sh::CellPatch> patches;
        std::string from, to;  // expected replacement, or the error in `to`
    } cases[] = {
        {{spill("A1", ct::Number{1}, "A1:A2")},
         "<f t=\"array\" ref=\"A1:A2\" aca=\"1\">SEQUENCE(B1)</f>",
         "<f t=\"array\" aca=\"1\" ref=\"A1:A2\">SEQUENCE(B1)</f>"},
        {{spill("E1", ct::Number{1}, "E1:F1")}, "<c r=\"E1\"><f t=\"array\" ref=\"E1\"/></c>",
         "<c r=\"E1\"><f t=\"array\" ref=\"E1:F1\"/><v>1</v></c>"},
        {{spill("A1", ct::Number{1}, "A2:A3")}, "", "error: invalid calculated spill ref"},
        {{spill("A1", ct::Number{1}, "A1:A0")}, "", "error: invalid calculated spill ref"},
        {{spill("A1", ct::Number{1}, "nonsense")}, "", "error: invalid calculated spill ref"},
        {{spill("C1", ct::Number{1}, "C1:C2")}, "", "error: calculated spill resize needs an existing array anchor"},
        {{spill("D1", ct::Number{1}, "D1:D2")}, "", "error: calculated spill resize needs an existing array anchor"},
        {{spill("B1", ct::Number{1}, "B1")}, "", "error: calculated spill resize needs an existing array anchor"},
        {{spill("Z9", ct::Number{1}, "Z9")}, "", "error: cached-value target is missing or its cell XML is incomplete"},
        {{formula("Z9", ct::Number{1})}, "", "error: cached-value target is missing or its cell XML is incomplete"},
    };
    for (const auto& c : cases) {
        const auto got = patched(anchor, c.patches);
        if (c.from.empty()) {
            EXPECT_EQ(got, c.to);
            continue;
        }
        std::string want = anchor;
        want.replace(want.find(c.from), c.from.size(), c.to);
        if (c.patches[0].row == 1 && c.patches[0].column == 1) want.replace(want.find("<v>1</v>"), 8, "<v>1</v>");
        EXPECT_EQ(got, want);
    }
}

TEST(FormulaCacheTest, SpilledCellsGetNewElements) {
    const std::string xml = ws(
        "<row r=\"1\" spans=\"1:3\"><c r=\"B1\"><f t=\"array\" ref=\"B1:B2\">SEQUENCE(B9)</f><v>1</v></c><c r=\"D1\">"
        "<v>0</v></c></row><row r=\"3\"/><row r=\"6\"><c r=\"A6\"/><extLst/></row>");
    const std::vector<sh::CellPatch> patches{
        spill("B1", ct::Number{1}, "B1:C7"), formula("C1", ct::Text{"t&"}), formula("B2", ct::Boolean{false}),
        formula("B3", ct::Number{3}),       formula("C3", std::nullopt),    formula("B4", ct::Error{"#REF!"}),
        formula("C6", ct::Number{6}),       formula("B6", ct::Number{5}),   formula("B7", ct::Number{7}),
    };
    const std::string want = ws(
        "<row r=\"1\" spans=\"1:3\"><c r=\"B1\"><f t=\"array\" ref=\"B1:C7\">SEQUENCE(B9)</f><v>1</v></c>"
        "<c r=\"C1\" t=\"str\"><v>t&amp;</v></c><c r=\"D1\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"B2\" t=\"b\"><v>0</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"C3\"></c></row>"
        "<row r=\"4\"><c r=\"B4\" t=\"e\"><v>#REF!</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"/><c r=\"B6\"><v>5</v></c><c r=\"C6\"><v>6</v></c><extLst/></row>"
        "<row r=\"7\"><c r=\"B7\"><v>7</v></c></row>");
    EXPECT_EQ(patched(xml, patches), want);
}

TEST(FormulaCacheTest, SpilledCellsUseThePrefixes) {
    const std::string xml =
        "<x:worksheet><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:f t=\"array\" ref=\"A1:B2\">M</x:f></x:c>"
        "</x:row></x:sheetData></x:worksheet>";
    EXPECT_EQ(patched(xml, {formula("B1", ct::Number{1}), formula("A2", ct::Text{"a"})}),
              "<x:worksheet><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:f t=\"array\" ref=\"A1:B2\">M</x:f></x:c>"
              "<x:c r=\"B1\"><x:v>1</x:v></x:c></x:row><x:row r=\"2\"><x:c r=\"A2\" t=\"str\"><x:v>a</x:v></x:c>"
              "</x:row></x:sheetData></x:worksheet>");
}

TEST(FormulaCacheTest, IncompleteDocuments) {
    const std::string array_cell = "<c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">X</f></c>";
    EXPECT_EQ(patched("<worksheet><sheetData/>" + array_cell + "</worksheet>", {formula("A2", ct::Number{1})}),
              "error: array cache targets have no complete sheetData");
    EXPECT_EQ(patched("<worksheet>" + array_cell + "</worksheet>", {formula("A2", ct::Number{1})}),
              "error: array cache targets have no complete sheetData");
    EXPECT_EQ(patched("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>1</f>", {formula("A1", ct::Number{1})}),
              "error: cached-value target is missing or its cell XML is incomplete");
    // An empty row whose tag ends in a stray '/' cannot be opened without staying closed.
    EXPECT_EQ(patched(ws("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">X</f></c></row><row r2//>"),
                      {formula("A2", ct::Number{1})}),
              "error: XML parse error: malformed row tag");
    // Data-table ranges take spilled values as well.
    EXPECT_EQ(patched(ws("<row r=\"1\"><c r=\"A1\"><f t=\"dataTable\" ref=\"A1:A2\"/></c></row>"),
                      {formula("A2", ct::Number{1})}),
              ws("<row r=\"1\"><c r=\"A1\"><f t=\"dataTable\" ref=\"A1:A2\"/></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"));
}

TEST(FormulaCacheTest, RewrittenPiecesMustRead) {
    // A malformed attribute of a rewritten tag, and text that is not UTF-8.
    const auto bad_attribute = patched(ws("<row r=\"1\"><c r=\"A1\" s=3><f>1</f></c></row>"), {formula("A1", ct::Number{1})});
    EXPECT_TRUE(bad_attribute.starts_with("error: ")) << bad_attribute;
    EXPECT_EQ(patched(ws("<row r=\"1\"><c r=\"A1\" s=3><f>1</f></c></row>"), {}),
              ws("<row r=\"1\"><c r=\"A1\" s=3><f>1</f></c></row>"));
    EXPECT_EQ(patched(ws("<row r=\"1\"><c r=\"A1\"><f>1</f></c></row>"), {formula("A1", ct::Text{"ok\xFF"})}),
              "error: invalid UTF-8 at byte 5");
    const auto bad_f = patched(ws("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1\" q>1</f></c></row>"),
                               {spill("A1", ct::Number{1}, "A1:A2")});
    EXPECT_TRUE(bad_f.starts_with("error: ")) << bad_f;
}

TEST(FormulaCacheTest, ImplicitPositions) {
    const std::string xml = ws("<row><c><f>1</f></c><c><f>2</f><v>0</v></c></row><row><c/><c><f>3</f></c></row>");
    EXPECT_EQ(patched(xml, {formula("B1", ct::Number{2}), formula("B2", ct::Number{3})}),
              ws("<row><c><f>1</f></c><c><f>2</f><v>2</v></c></row><row><c/><c><f>3</f><v>3</v></c></row>"));
}

}  // namespace
