#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "pelkxl_writer/emit/calc_chain_xml.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/doc_props.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"
#include "pelkxl_writer/emit/workbook_xml.hpp"
#include "pelkxl_writer/parse/workbook_security.hpp"

namespace mb = pelkxl_writer::model::workbook;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace mch = pelkxl_writer::model::chart;
namespace e = pelkxl_writer::emit;

namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// The text between the root's start tag and its end tag.
std::string inner(const std::string& part, std::string_view root_end) {
    const auto open = part.find('>', kDecl.size());
    const auto close = part.rfind(root_end);
    return part.substr(open + 1, close - open - 1);
}

mb::Workbook book(std::initializer_list<const char*> names) {
    mb::Workbook w;
    for (const char* n : names) w.sheets.emplace_back(n);
    return w;
}

mc::WriteCell formula_cell(std::string f) { return {.value = mc::Box<mc::FormulaCell>(mc::FormulaCell{std::move(f), {}})}; }

struct EpochGuard {
    explicit EpochGuard(const char* v) { ::setenv("PELKXL_TEST_EPOCH", v, 1); }
    ~EpochGuard() { ::unsetenv("PELKXL_TEST_EPOCH"); }
};

}  // namespace

TEST(DocProps, AppPart) {
    auto w = book({"Q1 & Q2", "Hidden"});
    w.sheets[1].state = mw::SheetState::Hidden;
    w.properties.company = "A<B";
    EXPECT_EQ(e::doc_props::emit_app(w),
              std::string(kDecl) +
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                  "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>pelkxl"
                  "</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector "
                  "size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant>"
                  "<vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"2\" "
                  "baseType=\"lpstr\"><vt:lpstr>Q1 &amp; Q2</vt:lpstr><vt:lpstr>Hidden</vt:lpstr></vt:vector>"
                  "</TitlesOfParts><Company>A&lt;B</Company><LinksUpToDate>false</LinksUpToDate><SharedDoc>false"
                  "</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>1.0000</AppVersion></Properties>");
    const std::string empty = e::doc_props::emit_app(mb::Workbook{});
    EXPECT_NE(empty.find("<vt:i4>0</vt:i4>"), std::string::npos);
    EXPECT_NE(empty.find("<vt:vector size=\"0\" baseType=\"lpstr\"></vt:vector>"), std::string::npos);
    EXPECT_EQ(empty.find("<Manager>"), std::string::npos);
}

TEST(DocProps, CoreDefaultsUnderTheTestEpoch) {
    const std::string ns =
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    for (auto [epoch, stamp] : {std::pair{"0", "1970-01-01T00:00:00Z"}, {"86399", "1970-01-01T23:59:59Z"},
                                {"-1", "1969-12-31T23:59:59Z"}}) {
        EpochGuard guard(epoch);
        mb::Workbook w;
        EXPECT_EQ(e::doc_props::emit_core(w),
                  std::string(kDecl) + ns +
                      "<dc:creator>pelkxl</dc:creator><cp:lastModifiedBy>pelkxl</cp:lastModifiedBy><dcterms:created "
                      "xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:created><dcterms:modified "
                      "xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:modified></cp:coreProperties>")
            << epoch;
    }
}

TEST(DocProps, CoreFieldsOrderEscapesAndFlags) {
    EpochGuard guard("0");
    mb::Workbook w;
    auto& p = w.properties;
    p.title = "say \"hi\"";
    p.subject = "s";
    p.creator = "A & B <x>";
    p.keywords = "k";
    p.description = "d\x01";  // dropped: these parts have no escape form for it
    p.language = "en";
    p.identifier = "id";
    p.category = "c";
    p.content_status = "cs";
    p.content_type = "ct";
    p.revision = "7";
    p.version = "1.0";
    p.modified = pelkxl_core::cell::DateTime{{2024, 2, 29}, 3661, 999999999};
    p.last_printed = pelkxl_core::cell::DateTime{{1999, 12, 31}, 86399, 0};
    const std::string core = e::doc_props::emit_core(w);
    EXPECT_EQ(inner(core, "</cp:coreProperties>"),
              "<dc:title>say \"hi\"</dc:title><dc:subject>s</dc:subject><dc:creator>A &amp; B &lt;x&gt;</dc:creator>"
              "<cp:keywords>k</cp:keywords><dc:description>d</dc:description><dc:language>en</dc:language>"
              "<dc:identifier>id</dc:identifier><cp:lastModifiedBy>A &amp; B &lt;x&gt;</cp:lastModifiedBy>"
              "<cp:category>c</cp:category><cp:contentStatus>cs</cp:contentStatus><cp:contentType>ct</cp:contentType>"
              "<cp:revision>7</cp:revision><cp:version>1.0</cp:version><dcterms:created xsi:type=\"dcterms:W3CDTF\">"
              "1970-01-01T00:00:00Z</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">"
              "2024-02-29T01:01:01Z</dcterms:modified><cp:lastPrinted>1999-12-31T23:59:59Z</cp:lastPrinted>");

    mb::Workbook none;
    none.properties.omit_default_creator = none.properties.omit_default_last_modified_by = true;
    none.properties.omit_default_created = none.properties.omit_default_modified = true;
    EXPECT_EQ(inner(e::doc_props::emit_core(none), "</cp:coreProperties>"), "");
    EXPECT_FALSE(none.default_timestamp.peek());  // not computed when not needed

    mb::Workbook only_creator_flag;
    only_creator_flag.properties.omit_default_creator = true;
    const std::string c = e::doc_props::emit_core(only_creator_flag);
    EXPECT_EQ(c.find("<dc:creator>"), std::string::npos);
    EXPECT_NE(c.find("<cp:lastModifiedBy>pelkxl</cp:lastModifiedBy>"), std::string::npos);
}

TEST(WorkbookPart, DefaultsSheetsAndStates) {
    auto w = book({"One", "Two & \"2\"", "Three"});
    w.sheets[1].state = mw::SheetState::Hidden;
    w.sheets[2].state = mw::SheetState::VeryHidden;
    EXPECT_EQ(e::workbook_xml::emit(w),
              std::string(kDecl) +
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><fileVersion "
                  "appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"10000\"/><workbookPr/>"
                  "<workbookProtection/><bookViews><workbookView visibility=\"visible\" minimized=\"0\" "
                  "showHorizontalScroll=\"1\" showVerticalScroll=\"1\" showSheetTabs=\"1\" tabRatio=\"600\" "
                  "firstSheet=\"0\" activeTab=\"0\" autoFilterDateGrouping=\"1\"/></bookViews><sheets><sheet "
                  "name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Two &amp; &quot;2&quot;\" sheetId=\"2\" "
                  "r:id=\"rId2\" state=\"hidden\"/><sheet name=\"Three\" sheetId=\"3\" r:id=\"rId3\" "
                  "state=\"veryHidden\"/></sheets><definedNames/><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>"
                  "</workbook>");
    const std::string book_view =
        "<bookViews><workbookView visibility=\"visible\" minimized=\"0\" showHorizontalScroll=\"1\" "
        "showVerticalScroll=\"1\" showSheetTabs=\"1\" tabRatio=\"600\" firstSheet=\"0\" activeTab=\"0\" "
        "autoFilterDateGrouping=\"1\"/></bookViews>";
    EXPECT_EQ(book_view.size(), 210u);
}

TEST(WorkbookPart, SecurityElements) {
    namespace sec = pelkxl_writer::parse::workbook_security;
    EXPECT_EQ(sec::emit_file_sharing({}), "");
    EXPECT_EQ(sec::emit_file_sharing({.read_only_recommended = true}), "<fileSharing readOnlyRecommended=\"1\"/>");
    EXPECT_EQ(sec::emit_file_sharing({.user_name = "a<b", .hash_value = "h=", .spin_count = 100000}),
              "<fileSharing userName=\"a&lt;b\" hashValue=\"h=\" spinCount=\"100000\"/>");
    EXPECT_EQ(sec::emit_workbook_protection({}), "");
    EXPECT_EQ(sec::emit_workbook_protection({.lock_structure = true}), "<workbookProtection lockStructure=\"1\"/>");
    EXPECT_EQ(sec::emit_workbook_protection({.workbook_password = "CC23",
                                             .revisions_password = "r",
                                             .workbook_algorithm_name = "SHA-512",
                                             .revisions_hash_value = "rh",
                                             .workbook_spin_count = 7,
                                             .revisions_spin_count = 8,
                                             .lock_windows = true,
                                             .lock_revision = true}),
              "<workbookProtection workbookPassword=\"CC23\" revisionsPassword=\"r\" workbookAlgorithmName=\"SHA-512\" "
              "workbookSpinCount=\"7\" revisionsHashValue=\"rh\" revisionsSpinCount=\"8\" lockWindows=\"1\" "
              "lockRevision=\"1\"/>");
    auto w = book({"S"});
    w.workbook_protection = mb::WorkbookProtection{};
    w.file_sharing = mb::FileSharing{.read_only_recommended = true};
    w.date1904 = true;
    const std::string part = e::workbook_xml::emit(w);
    EXPECT_NE(part.find("rupBuild=\"10000\"/><fileSharing readOnlyRecommended=\"1\"/><workbookPr date1904=\"1\"/>"
                        "<bookViews>"),
              std::string::npos);
}

TEST(WorkbookPart, DefinedNamesAndPrintAreas) {
    auto w = book({"First", "Q&A's", "Third"});
    w.sheets[1].print_area = "$A$1:$D$20";
    w.sheets[2].print_area = "A1:B2";
    mb::DefinedName custom{.local_sheet = 0, .name = "Rate", .formula = "XLOOKUP(1,A:A,B:B)&\"<\"",
                           .comment = "c\"", .status_bar = "sb", .function_group_id = 3, .hidden = true,
                           .function = true, .vb_procedure = false, .xlm = true, .publish_to_server = true,
                           .workbook_parameter = true};
    mb::DefinedName area{.local_sheet = 2, .formula = "Third!$A$1:$C$3", .kind = mb::DefinedNameKind::PrintArea};
    mb::DefinedName loose_area{.formula = "First!$A$1", .kind = mb::DefinedNameKind::PrintArea};
    mb::DefinedName titles{.local_sheet = 1, .formula = "'Q&A''s'!$1:$1", .kind = mb::DefinedNameKind::PrintTitles};
    w.defined_names = {custom, area, loose_area, titles};
    const std::string part = e::workbook_xml::emit(w);
    const auto from = part.find("<definedNames>"), to = part.find("</definedNames>");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(part.substr(from, to - from + 15),
              "<definedNames><definedName name=\"Rate\" localSheetId=\"0\" comment=\"c&quot;\" statusBar=\"sb\" "
              "hidden=\"1\" function=\"1\" xlm=\"1\" functionGroupId=\"3\" publishToServer=\"1\" "
              "workbookParameter=\"1\">_xlfn.XLOOKUP(1,A:A,B:B)&amp;\"&lt;\"</definedName><definedName "
              "name=\"_xlnm.Print_Area\" localSheetId=\"2\">Third!$A$1:$C$3</definedName><definedName "
              "name=\"_xlnm.Print_Area\">First!$A$1</definedName><definedName name=\"_xlnm.Print_Titles\" "
              "localSheetId=\"1\">'Q&amp;A''s'!$1:$1</definedName><definedName name=\"_xlnm.Print_Area\" "
              "localSheetId=\"1\">'Q&amp;A''s'!$A$1:$D$20</definedName></definedNames>");
}

TEST(CalcChain, EntriesOrderAndErrors) {
    EXPECT_EQ(e::calc_chain_xml::emit(book({"S"})).value(), std::nullopt);
    auto w = book({"First", "Second"});
    w.sheets[1].set_cell(3, 2, formula_cell("A1"));
    w.sheets[1].set_cell(1, 5, formula_cell("A1"));
    // Array and shared formulas give no entry; a sparse non-formula hides a dense formula.
    w.sheets[1].set_cell(2, 1, {.value = mc::Box<mc::ArrayFormulaCell>(mc::ArrayFormulaCell{"A1", "A2", {}})});
    w.sheets[1].set_cell(2, 2, {.value = mc::Box<mc::SharedFormulaCell>(mc::SharedFormulaCell{})});
    mw::DenseRun run;
    run.row = 4;
    run.first_column = 1;
    run.cells = {formula_cell("1"), formula_cell("2")};
    run.content_marker = 2;
    w.sheets[1].dense_rows.push_back(run);
    w.sheets[1].set_cell(4, 2, {.value = mc::Number{1}});
    w.sheets[1].set_cell(4, 1, formula_cell("3"));  // over the dense formula: one entry
    const auto chain = e::calc_chain_xml::emit(w);
    ASSERT_TRUE(chain && *chain);
    EXPECT_EQ(**chain,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"E1\" i=\"2\"/><c r=\"B3\" "
              "i=\"2\"/><c r=\"A4\" i=\"2\"/></calcChain>");
    auto only_arrays = book({"S"});
    only_arrays.sheets[0].set_cell(1, 1, {.value = mc::Box<mc::ArrayFormulaCell>(mc::ArrayFormulaCell{})});
    EXPECT_EQ(e::calc_chain_xml::emit(only_arrays).value(), std::nullopt);

    const struct {
        std::uint32_t row, col;
        std::string message;
    } bad[] = {{1048577, 1, "row out of range: 1048577 (expected 1..=1048576)"},
               {0, 1, "row out of range: 0 (expected 1..=1048576)"},
               {1048576, 16385, "column out of range: 16385 (expected 1..=16384)"}};
    for (const auto& b : bad) {
        auto x = book({"S"});
        x.sheets[0].set_cell(b.row, b.col, formula_cell("1"));
        x.sheets[0].set_cell(1048578, 2, {.value = mc::String{"text outside: no entry, no failure"}});
        const auto r = e::calc_chain_xml::emit(x);
        ASSERT_FALSE(r) << b.message << " " << r.value().value_or("none");
        EXPECT_EQ(r.error().message, b.message);
    }
    auto text_only = book({"S"});
    text_only.sheets[0].set_cell(1048577, 1, {.value = mc::String{"x"}});
    EXPECT_EQ(e::calc_chain_xml::emit(text_only).value(), std::nullopt);
}

TEST(Drawings, ContentTypeForExtAndShapeMedia) {
    namespace d = e::drawings;
    const std::pair<const char*, const char*> cases[] = {
        {"png", "image/png"},   {"PNG", "image/png"},   {"jpg", "image/jpeg"}, {"JpEg", "image/jpeg"},
        {"gif", "image/gif"},   {"bmp", "image/bmp"},   {"tif", "image/tiff"}, {"TIFF", "image/tiff"},
        {"emf", "application/octet-stream"}, {"", "application/octet-stream"}, {"png ", "application/octet-stream"}};
    for (auto [ext, type] : cases) EXPECT_EQ(d::content_type_for_ext(ext), type) << ext;

    namespace md = pelkxl_writer::model::drawing;
    md::DrawingShape inner{.name = "inner", .kind = md::ShapeKind{}, .picture_fill = md::DrawingFillImage{{1}, "gif"}};
    md::DrawingShape group{.name = "g", .kind = md::GroupKind{{md::GroupChild{.shape = inner}}},
                           .picture_fill = md::DrawingFillImage{{2}, "png"},
                           .text_media = {{"rId1", md::DrawingFillImage{{3}, "jpg"}}}};
    std::vector<const md::DrawingFillImage*> media;
    d::collect_shape_media(group, media);
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0]->extension, "png");
    EXPECT_EQ(media[1]->extension, "jpg");
    EXPECT_EQ(media[2]->extension, "gif");
}
