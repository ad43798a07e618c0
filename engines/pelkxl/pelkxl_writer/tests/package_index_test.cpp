#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pelkxl_rels/rels.hpp"
#include "pelkxl_writer/emit/calc_chain_xml.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/doc_props.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/workbook_xml.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"

namespace mb = pelkxl_writer::model::workbook;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace mch = pelkxl_writer::model::chart;
namespace e = pelkxl_writer::emit;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// (Extension, ContentType) of the defaults and (PartName, ContentType) of the overrides.
std::pair<Pairs, Pairs> content_types(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    Pairs defaults, overrides;
    for (auto n : doc.child("Types").children("Default"))
        defaults.emplace_back(n.attribute("Extension").value(), n.attribute("ContentType").value());
    for (auto n : doc.child("Types").children("Override"))
        overrides.emplace_back(n.attribute("PartName").value(), n.attribute("ContentType").value());
    return {defaults, overrides};
}

std::vector<std::string> part_names(const Pairs& overrides) {
    std::vector<std::string> out;
    for (const auto& [name, type] : overrides) out.push_back(name);
    return out;
}

struct Rel {
    std::string id, type, target, mode;
    bool operator==(const Rel&) const = default;
};
std::vector<Rel> rels_of(const std::string& xml) {
    if (xml.empty()) return {};  // no part
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    std::vector<Rel> out;
    for (auto n : doc.child("Relationships").children("Relationship")) {
        std::string type = n.attribute("Type").value();
        type = type.substr(type.rfind('/') + 1);
        out.push_back({n.attribute("Id").value(), type, n.attribute("Target").value(), n.attribute("TargetMode").value()});
    }
    return out;
}

mb::Workbook book(std::size_t sheets) {
    mb::Workbook w;
    for (std::size_t i = 0; i < sheets; ++i) w.sheets.emplace_back("Sheet" + std::to_string(i + 1));
    return w;
}

mch::Chart chart(mch::ChartKind kind) { return mch::Chart(kind, pelkxl_writer::model::image::TwoCellAnchor{}); }

}  // namespace

TEST(ContentTypes, SmallestWorkbook) {
    const auto [defaults, overrides] = content_types(e::content_types::emit_with_calc_chain(book(1), false));
    EXPECT_EQ(defaults, (Pairs{{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                               {"xml", "application/xml"}}));
    EXPECT_EQ(part_names(overrides),
              (std::vector<std::string>{"/xl/workbook.xml", "/xl/worksheets/sheet1.xml", "/xl/styles.xml",
                                        "/xl/theme/theme1.xml", "/xl/sharedStrings.xml", "/docProps/core.xml",
                                        "/docProps/app.xml"}));
    EXPECT_EQ(overrides[0].second, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    EXPECT_TRUE(e::content_types::emit_with_calc_chain(book(1), false)
                    .starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types "));
}

TEST(ContentTypes, ImagesCommentsTablesDrawingsCharts) {
    auto w = book(3);
    auto& a = w.sheets[0];
    a.images.push_back({.extension = "PNG"});
    a.images.push_back({.extension = "png"});
    a.images.push_back({.extension = "emf"});
    a.form_controls.resize(2);
    a.tables.resize(1);
    a.charts.push_back(chart(mch::ChartKind::Bar));  // no style or colour parts
    a.charts.push_back(chart(mch::ChartKind::ChartEx));
    auto& b = w.sheets[1];
    b.comments["A1"] = {.fill_picture = mw::CommentPicture{{1}, "Jpeg"}};
    b.threaded_comments.resize(1);
    b.tables.resize(2);
    mc::RichValueImage in_cell{.extension = "GIF"};
    b.set_cell(1, 1, {.value = mc::Box<mc::RichValueImage>(in_cell)});
    auto styled = chart(mch::ChartKind::Line);
    styled.chart_style = mch::ChartStyle(std::uint32_t(201));
    styled.images.push_back({{1}, "bmp"});
    b.charts.push_back(styled);
    auto retained = chart(mch::ChartKind::Pie);
    retained.retained = mch::RetainedChartParts{.chart = "<c/>", .colors = "<cs/>"};
    retained.images.push_back({{1}, "tiff"});  // retained: its pictures are not counted
    b.charts.push_back(retained);
    w.persons.push_back({});
    const auto [defaults, overrides] = content_types(e::content_types::emit_with_calc_chain(w, true));
    EXPECT_EQ(defaults, (Pairs{{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                               {"xml", "application/xml"},
                               {"vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
                               {"bmp", "image/bmp"},
                               {"emf", "application/octet-stream"},
                               {"gif", "image/gif"},
                               {"jpeg", "image/jpeg"},
                               {"png", "image/png"}}));
    EXPECT_EQ(part_names(overrides),
              (std::vector<std::string>{
                  "/xl/workbook.xml", "/xl/worksheets/sheet1.xml", "/xl/worksheets/sheet2.xml",
                  "/xl/worksheets/sheet3.xml", "/xl/styles.xml", "/xl/theme/theme1.xml", "/xl/sharedStrings.xml",
                  "/xl/metadata.xml", "/xl/richData/rdrichvalue.xml", "/xl/richData/rdrichvaluestructure.xml",
                  "/xl/richData/rdRichValueTypes.xml", "/xl/richData/richValueRel.xml", "/xl/comments/comments2.xml",
                  "/xl/threadedComments/threadedComments2.xml", "/xl/persons/personList.xml", "/xl/tables/table1.xml",
                  "/xl/tables/table2.xml", "/xl/tables/table3.xml", "/xl/ctrlProps/ctrlProp1.xml",
                  "/xl/ctrlProps/ctrlProp2.xml", "/xl/drawings/drawing1.xml", "/xl/drawings/drawing2.xml",
                  "/xl/charts/chart1.xml", "/xl/charts/chartEx1.xml", "/xl/charts/style2.xml", "/xl/charts/colors2.xml",
                  "/xl/charts/chart2.xml", "/xl/charts/style3.xml", "/xl/charts/chart3.xml", "/xl/charts/colors4.xml",
                  "/xl/calcChain.xml", "/docProps/core.xml", "/docProps/app.xml"}));
}

TEST(Rels, RootAndWorkbook) {
    EXPECT_EQ(rels_of(e::rels::emit_root()),
              (std::vector<Rel>{{"rId1", "officeDocument", "xl/workbook.xml", ""},
                                {"rId2", "core-properties", "docProps/core.xml", ""},
                                {"rId3", "extended-properties", "docProps/app.xml", ""}}));
    EXPECT_EQ(rels_of(e::rels::emit_workbook_with_calc_chain(book(1), false).value()),
              (std::vector<Rel>{{"rId1", "worksheet", "worksheets/sheet1.xml", ""},
                                {"rId2", "styles", "styles.xml", ""},
                                {"rId3", "theme", "theme/theme1.xml", ""},
                                {"rId4", "sharedStrings", "sharedStrings.xml", ""}}));
    auto w = book(3);
    const auto three = rels_of(e::rels::emit_workbook_with_calc_chain(w, true).value());
    ASSERT_EQ(three.size(), 7u);
    EXPECT_EQ(three[2], (Rel{"rId3", "worksheet", "worksheets/sheet3.xml", ""}));
    EXPECT_EQ(three[6], (Rel{"rId7", "calcChain", "calcChain.xml", ""}));
    w.persons.push_back({});
    w.sheets[0].set_cell(1, 1, {.value = mc::Boolean{true}, .checkbox_index = 1});
    const auto more = rels_of(e::rels::emit_workbook_with_calc_chain(w, false).value());
    ASSERT_EQ(more.size(), 8u);
    EXPECT_EQ(more[6], (Rel{"rId7", "person", "persons/personList.xml", ""}));
    EXPECT_EQ(more[7], (Rel{"rId8", "sheetMetadata", "metadata.xml", ""}));
}

TEST(Rels, SheetPlans) {
    auto w = book(3);
    EXPECT_EQ(e::rels::emit_sheet(w, 0).value(), "");
    EXPECT_EQ(e::rels::emit_sheet(w, 3).value(), "");  // out of range
    auto& a = w.sheets[0];
    a.comments["A1"] = {};
    a.form_controls.resize(1);
    EXPECT_EQ(rels_of(e::rels::emit_sheet(w, 0).value()),
              (std::vector<Rel>{{"rId1", "comments", "../comments/comments1.xml", ""},
                                {"rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml", ""},
                                {"rId3", "ctrlProp", "../ctrlProps/ctrlProp1.xml", ""},
                                {"rId4", "drawing", "../drawings/drawing1.xml", ""}}));
    auto& b = w.sheets[1];
    b.tables.resize(2);
    b.hyperlinks["A1"] = {.target = "https://e.org/?a&b\x01"};
    b.hyperlinks["A2"] = {.target = "Sheet1!A1", .internal = true};
    EXPECT_EQ(rels_of(e::rels::emit_sheet(w, 1).value()),
              (std::vector<Rel>{{"rId1", "table", "../tables/table1.xml", ""},
                                {"rId2", "table", "../tables/table2.xml", ""},
                                {"rId3", "hyperlink", "https://e.org/?a&b", "External"}}));
    EXPECT_NE(e::rels::emit_sheet(w, 1).value().find("Target=\"https://e.org/?a&amp;b\""), std::string::npos);
    auto& c = w.sheets[2];
    c.comments["B2"] = {};
    c.tables.resize(1);
    c.images.resize(1);
    c.threaded_comments.resize(1);
    EXPECT_EQ(rels_of(e::rels::emit_sheet(w, 2).value()),
              (std::vector<Rel>{{"rId1", "comments", "../comments/comments3.xml", ""},
                                {"rId2", "vmlDrawing", "../drawings/vmlDrawing3.vml", ""},
                                {"rId3", "table", "../tables/table3.xml", ""},
                                {"rId4", "drawing", "../drawings/drawing2.xml", ""},
                                {"rId5", "threadedComment", "../threadedComments/threadedComments3.xml", ""}}));
    // A target the graph cannot carry (not UTF-8) is an internal error value.
    b.hyperlinks["A1"].target = "\xff";
    const auto bad = e::rels::emit_sheet(w, 1);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("internal error")) << bad.error();
}

TEST(Rels, VmlAndDrawingParts) {
    mw::Worksheet s("S");
    s.comments["A1"] = {.fill_picture = mw::CommentPicture{{1}, "png"}};
    s.comments["A2"] = {};
    s.comments["A3"] = {.fill_picture = mw::CommentPicture{{1}, "jpg"}};
    s.comments["A4"] = {.fill_picture = mw::CommentPicture{{1}, "gif"}};
    const std::vector<std::optional<std::uint32_t>> numbers{4, 5, 6};
    const std::vector<std::optional<std::string>> exts{"png", std::nullopt, "jpg"};
    const auto vml = e::rels::emit_vml_drawing_rels(s, numbers, exts).value();
    EXPECT_EQ(vml.comment_ids, (std::vector<std::optional<std::string>>{"rId1", std::nullopt, "rId2"}));
    EXPECT_EQ(rels_of(vml.part), (std::vector<Rel>{{"rId1", "image", "../media/image4.png", ""},
                                                   {"rId2", "image", "../media/image6.jpg", ""}}));
    mw::Worksheet none("S");
    none.comments["A1"] = {};
    EXPECT_EQ(rels_of(e::rels::emit_vml_drawing_rels(none, numbers, exts).value().part), std::vector<Rel>{});

    mw::Worksheet d("S");
    d.images.push_back({.extension = "png", .click_hyperlink = "https://a", .hover_hyperlink = "https://b"});
    d.images.push_back({.extension = "jpg", .hover_hyperlink = "https://c"});
    d.charts.push_back(chart(mch::ChartKind::Bar));
    d.charts.push_back(chart(mch::ChartKind::ChartEx));
    const std::vector<std::uint32_t> pics{1, 2}, charts{3, 1}, media{7};
    const std::vector<std::string> pic_exts{"png", "jpg"}, media_exts{"emf"};
    const auto r = e::rels::emit_drawing_rels_with_charts(d, pics, pic_exts, charts, media, media_exts).value();
    EXPECT_EQ(r.picture_ids, (std::vector<std::string>{"rId1", "rId4"}));
    EXPECT_EQ(r.chart_ids, (std::vector<std::string>{"rId6", "rId7"}));
    EXPECT_EQ(r.shape_media_ids, (std::vector<std::string>{"rId8"}));
    EXPECT_EQ(rels_of(r.part), (std::vector<Rel>{{"rId1", "image", "../media/image1.png", ""},
                                                 {"rId2", "hyperlink", "https://a", "External"},
                                                 {"rId3", "hyperlink", "https://b", "External"},
                                                 {"rId4", "image", "../media/image2.jpg", ""},
                                                 {"rId5", "hyperlink", "https://c", "External"},
                                                 {"rId6", "chart", "../charts/chart3.xml", ""},
                                                 {"rId7", "chartEx", "../charts/chartEx1.xml", ""},
                                                 {"rId8", "image", "../media/image7.emf", ""}}));
    // Shorter lists bound the walk.
    const auto short_lists = e::rels::emit_drawing_rels_with_charts(d, std::vector<std::uint32_t>{1}, pic_exts, {}, {}, {});
    EXPECT_EQ(short_lists.value().picture_ids.size(), 1u);
    EXPECT_TRUE(short_lists.value().chart_ids.empty());
}

// Over random workbooks: every r:id a worksheet part names is a relationship
// of its part with the right type, every relationship target of a sheet is a
// part the content types list, and the counts agree.
TEST(PackageAgreement, RandomWorkbooks) {
    std::mt19937_64 rng(67);
    for (int round = 0; round < 150; ++round) {
        mb::Workbook w;
        const std::size_t sheets = 1 + rng() % 5;
        for (std::size_t i = 0; i < sheets; ++i) {
            mw::Worksheet s("S" + std::to_string(i));
            if (rng() % 3 == 0) s.comments["A1"] = {};
            if (rng() % 3 == 0) s.threaded_comments.resize(1);
            s.form_controls.resize(rng() % 3 == 0 ? rng() % 3 : 0);
            s.tables.resize(rng() % 3);
            for (std::size_t k = rng() % 4; k > 0; --k)
                s.hyperlinks["A" + std::to_string(rng() % 50)] = {.target = "https://x/" + std::to_string(k),
                                                                  .internal = rng() % 3 == 0};
            if (rng() % 4 == 0) s.images.push_back({.extension = "png"});
            if (rng() % 4 == 0) s.retained_anchors.push_back("<xdr:twoCellAnchor/>");
            w.sheets.push_back(std::move(s));
        }
        const auto [defaults, overrides] = content_types(e::content_types::emit_with_calc_chain(w, false));
        std::set<std::string> parts;
        for (const auto& [name, type] : overrides) parts.insert(name);
        for (std::size_t i = 0; i < sheets; ++i) {
            const auto& s = w.sheets[i];
            const auto rels = rels_of(e::rels::emit_sheet(w, i).value());
            std::map<std::string, Rel> by_id;
            for (std::size_t k = 0; k < rels.size(); ++k) {
                EXPECT_EQ(rels[k].id, "rId" + std::to_string(k + 1));
                by_id[rels[k].id] = rels[k];
                if (rels[k].mode.empty() && rels[k].type != "vmlDrawing") {
                    EXPECT_TRUE(parts.contains("/xl/" + rels[k].target.substr(3))) << rels[k].target;
                }
            }
            // Every r:id of the worksheet part (tail) names a relationship of the right type.
            const std::string tail = e::sheet_xml::emit_tail(s, i);
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(("<w xmlns:r=\"r\">" + tail.substr(0, tail.size() - 12) + "</w>").c_str()));
            std::size_t named = 0;
            const std::map<std::string, std::string> expected_type{
                {"hyperlink", "hyperlink"}, {"tablePart", "table"}, {"drawing", "drawing"}, {"legacyDrawing", "vmlDrawing"}};
            for (auto node : doc.select_nodes("//*[@r:id]")) {
                const std::string id = node.node().attribute("r:id").value();
                ASSERT_TRUE(by_id.contains(id)) << id;
                const auto t = expected_type.find(node.node().name());
                if (t != expected_type.end()) {
                    EXPECT_EQ(by_id[id].type, t->second);
                    ++named;
                }
            }
            const auto plan = mw::SheetRelCounts::of(s);
            EXPECT_EQ(named, plan.tables + plan.external_hyperlinks + (plan.has_drawing ? 1 : 0) +
                                 (plan.has_comments || plan.form_controls > 0 ? 1 : 0));
            EXPECT_EQ(rels.size(), (plan.has_comments ? 1 : 0) + (plan.has_comments || plan.form_controls ? 1 : 0) +
                                       plan.form_controls + plan.tables + plan.external_hyperlinks +
                                       (plan.has_drawing ? 1 : 0) + (plan.has_threaded_comments ? 1 : 0));
        }
    }
}

// Texts with markup, quotes and every control character in every place a
// model text reaches a part: each part stays well-formed XML.
TEST(PackageAgreement, ControlCharactersAndMarkupStayWellFormed) {
    std::mt19937_64 rng(12);
    const auto text = [&] {
        std::string s;
        for (std::size_t n = rng() % 12; n > 0; --n) {
            const auto k = rng() % 6;
            if (k == 0) s += char(rng() % 32);
            else if (k == 1) s += "<&>\"'"[rng() % 5];
            else if (k == 2) s += "_x0041_";
            else if (k == 3) s += "\xEF\xBF\xBE";  // U+FFFE
            else if (k == 4) s += "é";
            else s += char('a' + rng() % 26);
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        mb::Workbook w;
        for (int i = 0; i < 2; ++i) {
            mw::Worksheet s(text());
            s.set_cell(1, 1, {.value = mc::String{text()}});
            s.set_cell(1, 2, {.value = mc::Error{text()}});
            s.set_cell(1, 3, {.value = mc::Box<mc::FormulaCell>(mc::FormulaCell{text(), mc::CachedValue(text())})});
            s.hyperlinks[text()] = {.target = text(), .location = text(), .display = text(), .tooltip = text()};
            s.hyperlinks[text()] = {.target = text(), .internal = true};
            s.print_area = text();
            s.merges = {{1, 1, 2, 2}};
            w.sheets.push_back(std::move(s));
        }
        w.defined_names.push_back({.name = text(), .formula = text(), .comment = text()});
        w.properties.title = text();
        w.properties.creator = text();
        w.properties.company = text();
        w.file_sharing = mb::FileSharing{.user_name = text()};
        std::vector<std::string> parts = {e::content_types::emit_with_calc_chain(w, true), e::rels::emit_root(),
                                          e::workbook_xml::emit(w), e::doc_props::emit_app(w), e::doc_props::emit_core(w),
                                          e::rels::emit_workbook_with_calc_chain(w, true).value()};
        for (std::size_t i = 0; i < w.sheets.size(); ++i) {
            parts.push_back(e::rels::emit_sheet(w, i).value());
            std::string sheet = e::sheet_xml::emit_head(w.sheets[i]).value();
            pelkxl_writer::model::shared_strings::SstBuilder table;
            ASSERT_TRUE(e::sheet_data::emit_sheet_data(sheet, w.sheets[i], e::sheet_data::SharedStrings::intern(table)));
            parts.push_back(sheet + e::sheet_xml::emit_tail(w.sheets[i], i));
        }
        if (auto chain = e::calc_chain_xml::emit(w); chain && *chain) parts.push_back(**chain);
        for (const auto& part : parts) {
            if (part.empty()) continue;
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(part.c_str(), pugi::parse_default | pugi::parse_declaration)) << part;
            for (unsigned char c : part) ASSERT_TRUE(c >= 0x20 || c == '\t' || c == '\n' || c == '\r') << part;
            ASSERT_EQ(part.find("\xEF\xBF\xBE"), std::string::npos) << part;
        }
    }
}
