// A whole package built from the part emitters, read back by openpyxl's
// packaging classes and load_workbook, and by LibreOffice (converted xlsx to
// xlsx, then read by openpyxl).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_writer/emit/calc_chain_xml.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/doc_props.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"
#include "pelkxl_writer/emit/styles_xml.hpp"
#include "pelkxl_writer/emit/workbook_xml.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace mb = pelkxl_writer::model::workbook;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace e = pelkxl_writer::emit;
using nlohmann::json;

namespace {

const fs::path kPeerDir = fs::path(PELK_SOURCE_ROOT) / "engines/pelkxl/pelkxl_writer/tests/peer";

mc::WriteCell value(mc::WriteCellValue v, std::uint32_t style = mc::kNoStyle) {
    return mc::WriteCell{.value = std::move(v), .style = style};
}

mb::Workbook model() {
    mb::Workbook w;
    w.sheets.emplace_back("Data & more");
    w.sheets.emplace_back("Second");
    w.sheets.emplace_back("Third");
    auto& a = w.sheets[0];
    a.set_cell(1, 1, value(mc::String{"hello <world> & \"you\""}));
    a.set_cell(1, 2, value(mc::Number{3.5}));
    a.set_cell(1, 3, value(mc::Boolean{true}));
    a.set_cell(1, 4, value(mc::Box<mc::FormulaCell>(mc::FormulaCell{"B1*2", mc::CachedValue(7.0)})));
    a.set_cell(2, 1, value(mc::Error{"#N/A"}));
    a.set_cell(2, 2, value(mc::String{" edge spaces "}));
    a.set_cell(2, 3, value(mc::Number{-0.000125}));
    mc::RichText rich;
    rich.runs.push_back({.font = std::nullopt, .text = "rich "});
    pelkxl_reader::xlsx::models::RunFontInfo bold;
    bold.bold = true;
    rich.runs.push_back({.font = bold, .text = "text"});
    a.set_cell(3, 1, value(rich));
    a.set_cell(4, 1, value(mc::Number{1e15}));
    a.rows[2].height = 30;
    a.rows[7].hidden = true;
    mw::DenseRun run;
    run.row = 8;
    run.first_column = 2;
    for (int i = 0; i < 3; ++i) run.cells.push_back(value(mc::Number{double(i) + 0.5}));
    run.content_marker = 3;
    a.dense_rows.push_back(run);
    a.columns[2] = {.width = 20};
    a.columns[3] = {.width = 20};
    a.merges = {{5, 1, 6, 2}};
    a.hyperlinks["A1"] = {.target = "https://example.org/?a=1&b=2", .display = "Ex", .tooltip = "tip"};
    a.hyperlinks["B1"] = {.target = "Second!A1", .internal = true};
    a.print_area = "$A$1:$D$8";
    auto& b = w.sheets[1];
    b.state = mw::SheetState::Hidden;
    b.set_cell(1, 1, value(mc::Box<mc::FormulaCell>(mc::FormulaCell{"'Data & more'!B1+1", mc::CachedValue(4.5)})));
    w.sheets[2].state = mw::SheetState::VeryHidden;
    w.defined_names.push_back({.name = "Rate", .formula = "Second!$A$1"});
    w.properties.title = "Peer & check";
    w.properties.creator = "A <B>";
    w.properties.created = pelkxl_core::cell::DateTime{{2024, 5, 6}, 3723, 0};
    w.properties.modified = pelkxl_core::cell::DateTime{{2024, 5, 7}, 0, 0};
    w.properties.company = "Co";
    w.workbook_protection = mb::WorkbookProtection{.lock_structure = true};
    return w;
}

std::string shared_strings_part(const pelkxl_writer::model::shared_strings::SstBuilder& table) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                      std::to_string(table.size()) + "\" uniqueCount=\"" + std::to_string(table.size()) + "\">";
    for (const auto& s : table.strings()) out += "<si><t xml:space=\"preserve\">" + pelkxl_writer::xml_escape::text(s) + "</t></si>";
    return out + "</sst>";
}

// Every part of the package, by name.
std::vector<std::pair<std::string, std::string>> package(mb::Workbook& w) {
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t i = 0; i < w.sheets.size(); ++i) {
        const auto& s = w.sheets[i];
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
        text += e::sheet_xml::emit_head(s).value();
        EXPECT_TRUE(e::sheet_data::emit_sheet_data(text, s, e::sheet_data::SharedStrings::intern(w.shared_strings)));
        text += e::sheet_xml::emit_tail(s, i);
        parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", text);
        const std::string rels = e::rels::emit_sheet(w, i).value();
        if (!rels.empty()) parts.emplace_back("xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels", rels);
    }
    const auto chain = e::calc_chain_xml::emit(w).value();
    if (chain) parts.emplace_back("xl/calcChain.xml", *chain);
    parts.emplace_back("[Content_Types].xml", e::content_types::emit_with_calc_chain(w, chain.has_value()));
    parts.emplace_back("_rels/.rels", e::rels::emit_root());
    parts.emplace_back("xl/workbook.xml", e::workbook_xml::emit(w));
    parts.emplace_back("xl/_rels/workbook.xml.rels", e::rels::emit_workbook_with_calc_chain(w, chain.has_value()).value());
    parts.emplace_back("xl/styles.xml", e::styles_xml::emit(w.styles));
    parts.emplace_back("xl/theme/theme1.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a:theme "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
                       "</a:themeElements></a:theme>");
    parts.emplace_back("xl/sharedStrings.xml", shared_strings_part(w.shared_strings));
    parts.emplace_back("docProps/core.xml", e::doc_props::emit_core(w));
    parts.emplace_back("docProps/app.xml", e::doc_props::emit_app(w));
    return parts;
}

json read_back(const fs::path& file) {
    const auto r = test_support::peer::run("/usr/bin/python3 '" + (kPeerDir / "package_parts.py").string() + "' '" +
                                           file.string() + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.status == 0 ? json::parse(r.out) : json();
}

void write_package(const fs::path& file, mb::Workbook& w) {
    base::zip::Writer zip;
    for (const auto& [name, text] : package(w)) ASSERT_TRUE(zip.add({.name = name}, base::as_bytes(text))) << name;
    ASSERT_TRUE(zip.finish());
    const base::Bytes bytes = zip.take_bytes();
    test_support::peer::write_file(file, std::string(base::as_text(bytes)));
}

const json kCells = json::parse(R"({
    "A1": ["str", "hello <world> & \"you\""], "B1": ["float", "3.5"], "C1": ["bool", "True"], "D1": ["str", "=B1*2"],
    "A2": ["str", "#N/A"], "B2": ["str", " edge spaces "], "C2": ["float", "-0.000125"], "A3": ["str", "rich text"],
    "A4": ["int", "1000000000000000"], "B8": ["float", "0.5"], "C8": ["float", "1.5"], "D8": ["float", "2.5"]})");

}  // namespace

TEST(WriterPeer, PackagePartsLoadInOpenpyxl) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    test_support::peer::TempDir dir("pelkxl_writer_package");
    auto w = model();
    write_package(dir.path() / "made.xlsx", w);
    const json got = read_back(dir.path() / "made.xlsx");
    ASSERT_FALSE(got.is_null());
    const std::string ws = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    EXPECT_EQ(got["rels"]["_rels/.rels"][0], json::array({"rId1", ws + "officeDocument", "xl/workbook.xml", nullptr}));
    EXPECT_EQ(got["rels"]["xl/_rels/workbook.xml.rels"].size(), 7u);  // 3 sheets, styles, theme, strings, chain
    EXPECT_EQ(got["rels"]["xl/worksheets/_rels/sheet1.xml.rels"],
              json::array({json::array({"rId1", ws + "hyperlink", "https://example.org/?a=1&b=2", "External"})}));
    EXPECT_EQ(got["overrides"].size(), 10u);  // workbook, 3 sheets, styles, theme, strings, chain, core, app
    EXPECT_EQ(got["core"]["title"], "Peer & check");
    EXPECT_EQ(got["core"]["creator"], "A <B>");
    EXPECT_EQ(got["core"]["lastModifiedBy"], "A <B>");
    EXPECT_EQ(got["core"]["created"], "2024-05-06 01:02:03");
    EXPECT_EQ(got["core"]["modified"], "2024-05-07 00:00:00");
    EXPECT_EQ(got["app"]["Application"], "pelkxl");
    EXPECT_EQ(got["app"]["Company"], "Co");
    EXPECT_EQ(got["app"]["Manager"], nullptr);
    EXPECT_EQ(got["workbook"]["sheets"],
              json::parse(R"([["Data & more", 1, "visible", "rId1"], ["Second", 2, "hidden", "rId2"],
                              ["Third", 3, "veryHidden", "rId3"]])"));
    EXPECT_EQ(got["workbook"]["names"],
              json::parse(R"([["Rate", null, "Second!$A$1", false], ["_xlnm.Print_Area", "0", "'Data & more'!$A$1:$D$8", false]])"));
    EXPECT_EQ(got["workbook"]["calcId"], "124519");
    EXPECT_EQ(got["workbook"]["fullCalcOnLoad"], "True");
    EXPECT_EQ(got["workbook"]["lockStructure"], "True");

    const json& first = got["book"][0];
    EXPECT_EQ(first["title"], "Data & more");
    EXPECT_EQ(first["dimension"], "A1:D8");
    EXPECT_EQ(first["cells"], kCells);
    EXPECT_EQ(first["merged"], json::array({"A5:B6"}));
    EXPECT_EQ(first["links"]["A1"], json::array({"https://example.org/?a=1&b=2", nullptr, "Ex", "tip"}));
    EXPECT_EQ(first["links"]["B1"], json::array({nullptr, "Second!A1", nullptr, nullptr}));
    EXPECT_EQ(first["widths"], json::parse(R"({"B": 20.0})"));  // one span B:C
    EXPECT_EQ(first["heights"]["2"], 30.0);
    EXPECT_EQ(first["hidden_rows"], json::array({"7"}));
    EXPECT_EQ(got["book"][1]["state"], "hidden");
    EXPECT_EQ(got["book"][1]["cells"]["A1"], json::array({"str", "='Data & more'!B1+1"}));
    EXPECT_EQ(got["book"][2]["state"], "veryHidden");
}

TEST(WriterPeer, LibreOfficeReadsThePackage) {
    if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "soffice is not installed";
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    test_support::peer::TempDir dir("pelkxl_writer_package_lo");
    auto w = model();
    write_package(dir.path() / "made.xlsx", w);
    const auto conv = test_support::peer::run(
        "cd '" + dir.path().string() + "' && /usr/bin/soffice --headless --norestore -env:UserInstallation=file://" +
        (dir.path() / "profile").string() + " --convert-to 'xlsx:Calc Office Open XML' --outdir out made.xlsx 2>&1");
    ASSERT_EQ(conv.status, 0) << conv.out;
    const json got = read_back(dir.path() / "out" / "made.xlsx");
    ASSERT_FALSE(got.is_null());
    ASSERT_EQ(got["book"].size(), 3u);
    const json& first = got["book"][0];
    EXPECT_EQ(first["title"], "Data & more");
    json cells = kCells;
    // LibreOffice writes the error and boolean cells back as formulas.
    cells["A2"] = json::array({"str", "=#N/A"});
    cells["C1"] = json::array({"str", "=TRUE()"});
    for (auto& [ref, cell] : first["cells"].items()) EXPECT_EQ(cell, cells[ref]) << ref;
    EXPECT_EQ(first["cells"].size(), cells.size());
    EXPECT_EQ(first["merged"], json::array({"A5:B6"}));
    EXPECT_EQ(first["links"]["A1"][0], "https://example.org/?a=1&b=2");
    EXPECT_EQ(got["book"][1]["state"], "hidden");
    EXPECT_EQ(got["core"]["title"], "Peer & check");
    EXPECT_EQ(got["core"]["creator"], "A <B>");
}
