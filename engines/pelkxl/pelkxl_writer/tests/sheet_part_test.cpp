#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "pelkxl_writer/emit/drawing_refs.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"
#include "pelkxl_writer/number_text.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace sd = pelkxl_writer::emit::sheet_data;
namespace sx = pelkxl_writer::emit::sheet_xml;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

mc::WriteCell cell(mc::WriteCellValue v, std::uint32_t style = mc::kNoStyle) {
    return mc::WriteCell{.value = std::move(v), .style = style};
}
mc::WriteCell formula(std::string f, std::optional<mc::CachedValue> cached = std::nullopt) {
    return cell(mc::Box<mc::FormulaCell>(mc::FormulaCell{std::move(f), std::move(cached)}));
}

std::string one_cell(std::uint32_t row, std::uint32_t col, const mc::WriteCell& c,
                     const sd::PhoneticMap* phonetics = nullptr) {
    pelkxl_writer::model::shared_strings::SstBuilder table;
    table.intern("first");
    sd::CellContext ctx{sd::SharedStrings::intern(table), phonetics};
    std::string out;
    auto r = write_cell(out, row, col, c, ctx);
    return r ? out : "error: " + r.error();
}

std::string row_text(std::uint32_t row, const mw::SparseRow* record, const std::vector<mw::DenseRun>& runs) {
    pelkxl_writer::model::shared_strings::SstBuilder table;
    sd::CellContext ctx{sd::SharedStrings::intern(table), nullptr};
    std::string out;
    auto r = sd::emit_row(out, row, record, runs.data(), runs.data() + runs.size(), ctx);
    return r ? out : "error: " + r.error();
}

mw::DenseRun dense(std::uint32_t row, std::uint32_t first, std::vector<mc::WriteCell> cells) {
    mw::DenseRun r;
    r.row = row;
    r.first_column = first;
    for (const auto& c : cells) r.content_marker += c.value.index() != 0 || c.style != mc::kNoStyle;
    r.cells = std::move(cells);
    return r;
}

}  // namespace

TEST(SheetCells, EveryVariant) {
    mc::ArrayFormulaCell array{"SUM(A1:A2*B1:B2)", "C1:C2", mc::CachedValue(3.0)};
    mc::WriteCell dynamic = cell(mc::Box<mc::ArrayFormulaCell>(array), 2);
    dynamic.dynamic_array_index = 1;
    mc::WriteCell checkbox = cell(mc::Boolean{true});
    checkbox.checkbox_index = 3;
    mc::WriteCell date = cell(mc::String{"2024-01-02T00:00:00"});
    date.flags = mc::kFlagDateText;
    mc::DataTableFormulaCell table{.ref = "B2:C3", .r1 = "A1", .r2 = "A2", .ca = true, .dt2d = true, .dtr = true,
                                   .del1 = true, .del2 = true};
    mc::RichValueImage picture{.extension = "png", .value_metadata = 4};
    struct Case {
        std::uint32_t row, col;
        mc::WriteCell cell;
        std::string xml;
    };
    const Case cases[] = {
        {3, 3, cell(mc::Blank{}, 4), "<c r=\"C3\" s=\"4\"/>"},
        {3, 3, cell(mc::Blank{}), ""},
        {1, 1, cell(mc::Number{42.0}), "<c r=\"A1\"><v>42</v></c>"},
        {1, 1, cell(mc::Number{0.1}, 0), "<c r=\"A1\" s=\"0\"><v>0.1</v></c>"},
        {1, 1, cell(mc::Number{-0.0}), "<c r=\"A1\"><v>0</v></c>"},
        {1, 1, cell(mc::Number{1.5e-7}), "<c r=\"A1\"><v>0.00000015</v></c>"},
        {1, 1, cell(mc::DateTime{45000.5}, 7), "<c r=\"A1\" s=\"7\"><v>45000.5</v></c>"},
        // Not finite: the error cell #NUM!.
        {1, 1, cell(mc::Number{kNan}, 2), "<c r=\"A1\" t=\"e\" s=\"2\"><v>#NUM!</v></c>"},
        {1, 1, cell(mc::DateTime{-kInf}), "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
        {2, 2, cell(mc::String{"first"}), "<c r=\"B2\" t=\"s\"><v>0</v></c>"},
        {2, 2, cell(mc::String{"second"}, 1), "<c r=\"B2\" t=\"s\" s=\"1\"><v>1</v></c>"},
        {2, 2, date, "<c r=\"B2\" t=\"d\"><v>2024-01-02T00:00:00</v></c>"},
        {2, 2, cell(mc::Error{"#N/A"}), "<c r=\"B2\" t=\"e\"><v>#N/A</v></c>"},
        {2, 2, checkbox, "<c r=\"B2\" t=\"b\" cm=\"3\"><v>1</v></c>"},
        {2, 2, cell(mc::Boolean{false}, 5), "<c r=\"B2\" t=\"b\" s=\"5\"><v>0</v></c>"},
        {1, 1, formula("A2&\"<\"", mc::CachedValue(std::string("x<"))),
         "<c r=\"A1\" t=\"str\"><f>A2&amp;\"&lt;\"</f><v>x&lt;</v></c>"},
        {1, 1, formula("1/0", mc::CachedValue(mc::CachedError{"#DIV/0!"})),
         "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"},
        {1, 1, formula("TRUE()", mc::CachedValue(true)), "<c r=\"A1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"},
        {1, 1, formula("A2", mc::CachedValue(kNan)), "<c r=\"A1\"><f>A2</f></c>"},
        {1, 1, formula("A2", mc::CachedValue(2.5)), "<c r=\"A1\"><f>A2</f><v>2.5</v></c>"},
        {1, 1, formula("A2"), "<c r=\"A1\"><f>A2</f></c>"},
        // A newer function only: prefixed text, plain f start tag.
        {1, 1, formula("XLOOKUP(1,A:A,B:B)"), "<c r=\"A1\"><f>_xlfn.XLOOKUP(1,A:A,B:B)</f></c>"},
        // A spilled-range reference: the typed-formula attributes.
        {1, 1, formula("SUM(A1#)"),
         "<c r=\"A1\"><f xmlns:zzv=\"http://zerizoved.org/ns/typed-form\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"zzv\" "
         "zzv:typed=\"SUM(A1#)\" zzv:stored=\"SUM(_xlfn.ANCHORARRAY(A1))\">SUM(_xlfn.ANCHORARRAY(A1))</f></c>"},
        {1, 3, dynamic, "<c r=\"C1\" cm=\"1\" s=\"2\"><f t=\"array\" ref=\"C1:C2\">SUM(A1:A2*B1:B2)</f><v>3</v></c>"},
        {2, 1, cell(mc::Box<mc::SharedFormulaCell>(mc::SharedFormulaCell{"", std::nullopt, 0})),
         "<c r=\"A2\"><f t=\"shared\" si=\"0\"/></c>"},
        {1, 1, cell(mc::Box<mc::SharedFormulaCell>(mc::SharedFormulaCell{"B1*2", "A1:A9", 4}), 1),
         "<c r=\"A1\" s=\"1\"><f t=\"shared\" si=\"4\" ref=\"A1:A9\">B1*2</f></c>"},
        {4, 4, cell(mc::Box<mc::DataTableFormulaCell>(table)),
         "<c r=\"D4\"><f t=\"dataTable\" ref=\"B2:C3\" ca=\"1\" dt2D=\"1\" dtr=\"1\" r1=\"A1\" r2=\"A2\" del1=\"1\" "
         "del2=\"1\"/></c>"},
        {5, 1, cell(mc::Box<mc::RichValueImage>(picture), 3), "<c r=\"A5\" t=\"e\" vm=\"4\" s=\"3\"><v>#VALUE!</v></c>"},
        {5, 1, cell(mc::Empty{}), "<c r=\"A5\"/>"},
        {5, 1, cell(mc::Empty{}, 9), "<c r=\"A5\" s=\"9\"/>"},
        {1048576, 16384, cell(mc::Number{1}), "<c r=\"XFD1048576\"><v>1</v></c>"},
        // Control characters and markup in texts.
        {1, 1, cell(mc::Error{"a\x01<\r"}), "<c r=\"A1\" t=\"e\"><v>a_x0001_&lt;&#13;</v></c>"},
    };
    for (const auto& t : cases) EXPECT_EQ(one_cell(t.row, t.col, t.cell), t.xml) << t.xml;
}

TEST(SheetCells, InlineStringsWithPhoneticsAndRichText) {
    sd::PhoneticMap ph;
    ph[{1, 1}] = mw::PhoneticText{.runs = {{.text = "か", .sb = 0, .eb = 1}}, .properties = {{.font_id = 2}}};
    EXPECT_EQ(one_cell(1, 1, cell(mc::String{" x"}), &ph),
              "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x</t><rPh sb=\"0\" eb=\"1\"><t>か</t></rPh>"
              "<phoneticPr fontId=\"2\"/></is></c>");
    // Without a phonetic entry the same text is a shared string.
    EXPECT_EQ(one_cell(1, 2, cell(mc::String{" x"}), &ph), "<c r=\"B1\" t=\"s\"><v>1</v></c>");
    mc::RichText rich;
    rich.runs.push_back({.font = std::nullopt, .text = "a&b\x02"});
    pelkxl_reader::xlsx::models::RunFontInfo font;
    font.bold = true;
    font.font_name = "Cal\x01ibri\"";
    rich.runs.push_back({.font = font, .text = " c"});
    EXPECT_EQ(one_cell(1, 1, cell(rich, 2), &ph),
              "<c r=\"A1\" t=\"inlineStr\" s=\"2\"><is><r><t>a&amp;b_x0002_</t></r><r><rPr><b/><rFont "
              "val=\"Cal_x0001_ibri&quot;\"/></rPr><t xml:space=\"preserve\"> c</t></r><rPh sb=\"0\" eb=\"1\"><t>か</t>"
              "</rPh><phoneticPr fontId=\"2\"/></is></c>");
}

TEST(SheetCells, OutOfGridAndLookUpMisses) {
    const struct {
        std::uint32_t row, col;
        std::string message;
    } cases[] = {
        {0, 1, "row out of range: 0 (expected 1..=1048576)"},
        {1048577, 0, "row out of range: 1048577 (expected 1..=1048576)"},
        {1, 0, "column out of range: 0 (expected 1..=16384)"},
        {1048576, 16385, "column out of range: 16385 (expected 1..=16384)"},
    };
    for (const auto& t : cases) EXPECT_EQ(one_cell(t.row, t.col, cell(mc::Number{1})), "error: " + t.message);

    pelkxl_writer::model::shared_strings::SstBuilder table;
    table.intern("known");
    sd::CellContext ctx{sd::SharedStrings::look_up(table), nullptr};
    std::string out = "<row>";
    EXPECT_TRUE(write_cell(out, 1, 1, cell(mc::String{"known"}), ctx));
    const auto miss = write_cell(out, 1, 2, cell(mc::String{"unknown"}), ctx);
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error(), "eager sheet string must be pre-interned");
    EXPECT_EQ(out, "<row><c r=\"A1\" t=\"s\"><v>0</v></c>");  // nothing of the failed cell
    EXPECT_EQ(table.size(), 1u);
}

TEST(SheetRows, AttributesAndTheDenseSparseMerge) {
    mw::SparseRow hidden;
    hidden.hidden = true;
    mw::SparseRow all;
    all.height = 15.75;
    all.hidden = true;
    all.outline_level = 2;
    all.collapsed = true;
    all.thick_top = true;
    all.thick_bottom = true;
    all.style = 3;
    mw::SparseRow tall;
    tall.height = 1e16;
    mw::SparseRow nan_height;
    nan_height.height = kNan;
    mw::SparseRow with_cells;
    with_cells.cells[2] = cell(mc::Number{20});
    with_cells.cells[5] = cell(mc::Number{50});
    mw::SparseRow before;
    before.height = 20;
    before.cells[1] = cell(mc::Number{1});
    mw::SparseRow blank_over_value;  // an unstyled blank replaces the only dense value
    blank_over_value.cells[1] = cell(mc::Blank{});
    mw::SparseRow nothing;
    const std::vector<mw::DenseRun> none;
    const std::vector<mw::DenseRun> three{dense(1, 1, {cell(mc::Number{1}), cell(mc::Number{2}), cell(mc::Number{3})})};
    const std::vector<mw::DenseRun> empty_cells{dense(4, 1, {cell(mc::Blank{}), cell(mc::Blank{})})};
    const std::vector<mw::DenseRun> from_c{dense(1, 3, {cell(mc::Number{3})})};
    const std::vector<mw::DenseRun> only_a{dense(1, 1, {cell(mc::Number{9})})};
    const std::vector<mw::DenseRun> two_runs{dense(1, 1, {cell(mc::Number{1})}), dense(1, 4, {cell(mc::Number{4})})};
    struct Case {
        std::uint32_t row;
        const mw::SparseRow* record;
        const std::vector<mw::DenseRun>* runs;
        std::string xml;
    };
    const Case cases[] = {
        {7, &hidden, &none, "<row r=\"7\" hidden=\"1\"/>"},
        {4, nullptr, &empty_cells, "<row r=\"4\"/>"},
        {4, nullptr, &none, ""},
        {4, &nothing, &none, ""},
        {2, &all, &none,
         "<row r=\"2\" ht=\"15.75\" customHeight=\"1\" hidden=\"1\" outlineLevel=\"2\" collapsed=\"1\" thickTop=\"1\" "
         "thickBot=\"1\" s=\"3\" customFormat=\"1\"/>"},
        {2, &tall, &none, "<row r=\"2\" ht=\"10000000000000000\" customHeight=\"1\"/>"},
        {2, &nan_height, &none, ""},
        {1, &with_cells, &three,
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>20</v></c><c r=\"C1\"><v>3</v></c><c r=\"E1\"><v>50</v>"
         "</c></row>"},
        {1, &before, &from_c, "<row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row>"},
        {1, &blank_over_value, &only_a, "<row r=\"1\"/>"},
        {1, &with_cells, &two_runs,
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>20</v></c><c r=\"D1\"><v>4</v></c><c r=\"E1\"><v>50</v>"
         "</c></row>"},
    };
    for (const auto& t : cases) EXPECT_EQ(row_text(t.row, t.record, *t.runs), t.xml) << t.xml;
    // A dense run reaching past the last column fails with the column message.
    const std::vector<mw::DenseRun> edge{dense(1, 16384, {cell(mc::Number{1}), cell(mc::Number{2})})};
    EXPECT_EQ(row_text(1, nullptr, edge), "error: column out of range: 16385 (expected 1..=16384)");
    EXPECT_EQ(row_text(1048577, nullptr, only_a), "error: row out of range: 1048577 (expected 1..=1048576)");
}

TEST(SheetPart, EmptySheetHeadDataAndTail) {
    mw::Worksheet s("Sheet1");
    const auto head = sx::emit_head(s);
    ASSERT_TRUE(head);
    EXPECT_EQ(*head,
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
              "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><dimension ref=\"A1\"/>"
              "<sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    std::string data;
    pelkxl_writer::model::shared_strings::SstBuilder table;
    ASSERT_TRUE(sd::emit_sheet_data(data, s, sd::SharedStrings::intern(table)));
    EXPECT_EQ(data, "<sheetData/>");
    EXPECT_EQ(sx::emit_tail(s, 0),
              "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
              "</worksheet>");
}

TEST(SheetPart, DimensionColumnsMergesHyperlinksTables) {
    namespace e = pelkxl_writer::emit;
    const auto dim = [](const mw::Worksheet& s) {
        std::string out;
        e::dimension::emit(out, s);
        return out;
    };
    mw::Worksheet s("S");
    s.set_cell(9, 9, cell(mc::Blank{}));  // unstyled blank: not counted
    EXPECT_EQ(dim(s), "<dimension ref=\"A1\"/>");
    s.set_cell(3, 3, cell(mc::Blank{}, 4));
    EXPECT_EQ(dim(s), "<dimension ref=\"C3\"/>");
    s.dense_rows.push_back(dense(2, 5, {cell(mc::Number{1}), cell(mc::Empty{})}));
    s.set_cell(7, 2, cell(mc::Number{1}));
    EXPECT_EQ(dim(s), "<dimension ref=\"B2:F7\"/>");

    mw::Worksheet c("S");
    c.columns[1] = {.width = 12.5};
    c.columns[2] = {.width = 12.5};
    c.columns[3] = {.width = 12.5};
    c.columns[4] = {.width = 20};
    c.columns[5] = {};  // nothing set
    c.columns[7] = {.width = 20};  // not adjacent to 4
    c.columns[8] = {.width = kNan};  // a width that is not finite is left out
    c.columns[9] = {.style = 2, .best_fit = true, .hidden = true, .collapsed = true, .outline_level = 1};
    std::string cols;
    e::columns::emit(cols, c);
    EXPECT_EQ(cols,
              "<cols><col min=\"1\" max=\"3\" width=\"12.5\" customWidth=\"1\"/><col min=\"4\" max=\"4\" width=\"20\" "
              "customWidth=\"1\"/><col min=\"7\" max=\"7\" width=\"20\" customWidth=\"1\"/><col min=\"9\" max=\"9\" "
              "bestFit=\"1\" hidden=\"1\" outlineLevel=\"1\" collapsed=\"1\" style=\"2\"/></cols>");
    mw::Worksheet nothing("S");
    nothing.columns[1] = {};
    cols.clear();
    e::columns::emit(cols, nothing);
    EXPECT_EQ(cols, "");

    mw::Worksheet m("S");
    m.merges = {{1, 3, 1, 4}, {1, 1, 1, 2}, {2, 2, 1, 1}, {1, 1, 5, 5}};
    std::string merges;
    e::merges::emit(merges, m);
    EXPECT_EQ(merges,
              "<mergeCells count=\"4\"><mergeCell ref=\"A1:B1\"/><mergeCell ref=\"A1:E5\"/><mergeCell ref=\"C1:D1\"/>"
              "<mergeCell ref=\"B2:A1\"/></mergeCells>");

    mw::Worksheet h("S");
    h.comments["A1"] = {};
    h.tables.resize(2);
    h.hyperlinks["A2"] = {.target = "https://e.org/?a=1&b=\"2\"", .display = "d<", .tooltip = "t\n"};
    h.hyperlinks["A10"] = {.target = "Sheet2!A1", .display = "in", .internal = true};
    h.hyperlinks["B1"] = {.target = "file.xlsx", .location = "S!A1"};
    std::string links;
    e::hyperlinks::emit(links, h);
    // Comments 1 and VML 2, tables 3 and 4, external hyperlinks 5 and 6.
    EXPECT_EQ(links,
              "<hyperlinks><hyperlink ref=\"A10\" location=\"Sheet2!A1\" display=\"in\"/><hyperlink ref=\"A2\" "
              "r:id=\"rId5\" display=\"d&lt;\" tooltip=\"t&#10;\"/><hyperlink ref=\"B1\" r:id=\"rId6\" "
              "location=\"S!A1\"/></hyperlinks>");
    std::string tables;
    e::table_parts::emit(tables, h);
    EXPECT_EQ(tables, "<tableParts count=\"2\"><tablePart r:id=\"rId3\"/><tablePart r:id=\"rId4\"/></tableParts>");
    std::string refs;
    e::drawing_refs::emit_drawing(refs, h);
    e::drawing_refs::emit_legacy(refs, h);
    EXPECT_EQ(refs, "<legacyDrawing r:id=\"rId2\"/>");
    h.form_controls.resize(1);  // a control gives the sheet a drawing
    refs.clear();
    e::drawing_refs::emit_drawing(refs, h);
    e::drawing_refs::emit_legacy(refs, h);
    EXPECT_EQ(refs, "<drawing r:id=\"rId8\"/><legacyDrawing r:id=\"rId2\"/>");
    mw::Worksheet controls_only("S");
    controls_only.form_controls.resize(2);
    refs.clear();
    e::drawing_refs::emit_legacy(refs, controls_only);
    EXPECT_EQ(refs, "<legacyDrawing r:id=\"rId1\"/>");
}

TEST(SheetPart, TailOrderAndSparklines) {
    mw::Worksheet s("S");
    s.protection = mw::SheetProtection{.sheet = true};
    s.retained_xml_1 = "<customSheetViews/>";
    s.retained_xml_2 = std::string("\xff<bad/>");  // not UTF-8: left out
    s.merges = {{1, 1, 2, 2}};
    s.page_margins = mw::PageMargins{.left = 1};
    s.sparkline_groups.push_back({.type = mw::SparklineType::Column,
                                  .display_empty_cells_as = mw::SparklineEmptyCells::Span,
                                  .max_axis_type = mw::SparklineAxisType::Custom,
                                  .markers = true,
                                  .right_to_left = true,
                                  .manual_max = 1e20,
                                  .color_series = "FF376092",
                                  .color_low = "\"x",
                                  .sparklines = {{"Sheet1!A1:E1", "F1"}, {"'a&b'!A2:E2", "F2"}}});
    const std::string tail = sx::emit_tail(s, 0);
    EXPECT_EQ(tail,
              "<sheetProtection sheet=\"1\"/><customSheetViews/><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/>"
              "</mergeCells><pageMargins left=\"1\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
              "footer=\"0.3\"/><extLst><ext uri=\"{05C60535-1F16-4FD2-B633-F4F36F0B64E0}\" "
              "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:sparklineGroups "
              "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:sparklineGroup type=\"column\" "
              "displayEmptyCellsAs=\"span\" minAxisType=\"individual\" maxAxisType=\"custom\" markers=\"1\" "
              "rightToLeft=\"1\" manualMax=\"100000000000000000000\"><x14:colorSeries rgb=\"FF376092\"/><x14:colorLow "
              "rgb=\"&quot;x\"/><x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref>"
              "</x14:sparkline><x14:sparkline><xm:f>'a&amp;b'!A2:E2</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline>"
              "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst></worksheet>");
}

TEST(SheetPart, PaneOutsideTheGridFailsTheHead) {
    mw::Worksheet s("S");
    s.freeze_pane = mw::FreezePane{.row = 2, .column = 1, .top_left_cell = mw::CellPosition{1048577, 1}};
    const auto head = sx::emit_head(s);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "row out of range: 1048577 (expected 1..=1048576)");
}

TEST(SheetPart, SheetDataOfDenseAndSparseRows) {
    mw::Worksheet s("S");
    s.dense_rows.push_back(dense(1, 1, {cell(mc::Number{1}), cell(mc::String{"a"})}));
    s.dense_rows.push_back(dense(3, 2, {cell(mc::Blank{})}));
    s.set_cell(2, 1, cell(mc::String{"b"}));
    s.set_cell(1, 2, cell(mc::String{"c"}));
    s.rows[5].hidden = true;
    pelkxl_writer::model::shared_strings::SstBuilder table;
    std::string data;
    ASSERT_TRUE(sd::emit_sheet_data(data, s, sd::SharedStrings::intern(table)));
    EXPECT_EQ(data,
              "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c "
              "r=\"A2\" t=\"s\"><v>1</v></c></row><row r=\"3\"/><row r=\"5\" hidden=\"1\"/></sheetData>");
    EXPECT_EQ(table.strings(), (std::deque<std::string>{"c", "b"}));
}

TEST(SheetCells, ReferencesOfEveryColumnAndNumbers) {
    for (std::uint32_t col = 1; col <= 16384; ++col) {
        const std::uint32_t row = col * 64 - 63;
        ASSERT_EQ(one_cell(row, col, cell(mc::Empty{})), "<c r=\"" + pelkxl_writer::refs::format_a1(row, col).value() + "\"/>");
    }
    // The cell writer's numbers are the building blocks' number texts.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        double v;
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (i % 3 == 0) v = double(std::int64_t(rng()) >> (rng() % 64));
        if (!std::isfinite(v)) continue;
        std::string want = "<c r=\"A1\"><v>";
        pelkxl_writer::number_text::write_number_text(want, v);
        ASSERT_EQ(one_cell(1, 1, cell(mc::Number{v})), want + "</v></c>") << v;
    }
}
