#include <gtest/gtest.h>

#include <map>

#include "pelkxl_reader/xlsx/book.hpp"
#include "test_support/zip_bomb.hpp"
#include "zip_fixtures.hpp"

namespace {

using pelkxl_reader::workbook_bytes::BookSource;
using pelkxl_reader::workbook_bytes::SharedWorkbookBytes;
using pelkxl_reader::xlsx::NativeXlsxBook;
using pelkxl_reader::xlsx::models::SheetState;

constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOfficeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kPersonType = "http://schemas.microsoft.com/office/2017/10/relationships/person";

struct Rel {
    std::string type;  // after the officeDocument prefix, unless it holds "://"
    std::string target;
    bool external = false;
};

std::string rels(const std::vector<Rel>& list) {
    std::string s = "<Relationships xmlns=\"" + std::string(kRelsNs) + "\">";
    int id = 1;
    for (const Rel& r : list) {
        const std::string type = r.type.find("://") != std::string::npos ? r.type : std::string(kOfficeRels) + r.type;
        s += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + type + "\" Target=\"" + r.target + "\"" +
             (r.external ? " TargetMode=\"External\"" : "") + "/>";
    }
    return s + "</Relationships>";
}

const std::string kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>)";

const std::string kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<workbookPr date1904="1"/><bookViews><workbookView activeTab="1"/></bookViews>)"
    R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="My Sheet" sheetId="2" state="hidden" r:id="rId2"/></sheets>)"
    R"(<definedNames><definedName name="Total" localSheetId="0">Data!$A$1</definedName><definedName name="Rate">0.5</definedName>)"
    R"(<definedName name="_xlnm.Print_Area" localSheetId="1">$A$1:$B$2</definedName>)"
    R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">Data!$A:$B</definedName></definedNames>)"
    R"(<calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>)";

const std::string kSheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";

// A complete package; tests change or drop members.
std::map<std::string, std::string> full_package() {
    return {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", rels({{"officeDocument", "xl/workbook.xml"}, {"metadata/core-properties", "docProps/core.xml"}})},
        {"xl/workbook.xml", kWorkbook},
        {"xl/_rels/workbook.xml.rels",
         rels({{"worksheet", "worksheets/sheet1.xml"},
               {"worksheet", "/xl/worksheets/sheet2.xml"},
               {"styles", "styles.xml"},
               {"sharedStrings", "sharedStrings.xml"},
               {"theme", "theme/theme1.xml"},
               {std::string(kPersonType), "persons/person.xml"},
               {"sheetMetadata", "metadata.xml"}})},
        {"xl/worksheets/sheet1.xml", kSheet},
        {"xl/worksheets/sheet2.xml", kSheet},
        {"xl/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
         R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)"},
        {"xl/sharedStrings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>one</t></si><si><t>two</t></si></sst>)"},
        {"xl/theme/theme1.xml",
         R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:clrScheme name="x">)"
         R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1></a:clrScheme></a:themeElements></a:theme>)"},
        {"xl/persons/person.xml",
         R"(<personList xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"><person displayName="Ann" id="{A1}"/></personList>)"},
        {"xl/metadata.xml", "<metadata/>"},
        {"docProps/core.xml",
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
         R"(<dc:title>Plan</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>)"},
        {"docProps/app.xml",
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Company>Acme</Company><Manager>Ann</Manager></Properties>)"},
        {"docProps/custom.xml",
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
         R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Owner"><vt:lpwstr>Bob</vt:lpwstr></property></Properties>)"},
    };
}

base::Bytes zip_of(const std::map<std::string, std::string>& parts) {
    std::vector<fixtures::Member> members;
    for (const auto& [name, data] : parts) members.push_back({name, data});
    return fixtures::zip_of(members);
}

std::expected<NativeXlsxBook, std::string> open(const std::map<std::string, std::string>& parts) {
    auto book = NativeXlsxBook::open_source_permissive(BookSource::from_bytes(base::share(zip_of(parts))));
    if (!book) return std::unexpected(book.error().to_string());
    return std::move(*book);
}

TEST(XlsxBookOpen, ReadsEveryPartOfTheBook) {
    const auto bytes = base::share(zip_of(full_package()));
    for (const BookSource& source :
         {BookSource::from_bytes(bytes), BookSource::from_shared(std::make_shared<SharedWorkbookBytes>(bytes))}) {
        auto book = NativeXlsxBook::open_source_permissive(source);
        ASSERT_TRUE(book) << book.error().to_string();
        ASSERT_EQ(book->sheets.size(), 2u);
        EXPECT_EQ(book->sheets[0].name, "Data");
        EXPECT_EQ(book->sheets[0].part, "xl/worksheets/sheet1.xml");
        EXPECT_EQ(book->sheets[1].part, "xl/worksheets/sheet2.xml");
        EXPECT_EQ(book->sheets[1].state, SheetState::Hidden);
        EXPECT_TRUE(book->date1904);
        ASSERT_EQ(book->named_ranges.size(), 2u);
        EXPECT_EQ(book->named_ranges[0].scope, "sheet");
        EXPECT_EQ(book->named_ranges[1].scope, "workbook");
        EXPECT_EQ(book->print_area("My Sheet"), "My Sheet!$A$1:$B$2");
        EXPECT_EQ(book->print_area("my sheet"), std::nullopt);
        EXPECT_EQ(book->print_area("Data"), std::nullopt);
        ASSERT_NE(book->print_titles("Data"), nullptr);
        EXPECT_EQ(book->print_titles("Data")->cols, "A:B");
        EXPECT_EQ(book->print_titles("Data")->rows, std::nullopt);
        EXPECT_EQ(book->calc_properties->calc_id, 191029u);
        EXPECT_EQ(book->book_views.at(0).active_tab, 1u);
        ASSERT_EQ(book->shared_strings->texts.size(), 2u);
        EXPECT_EQ(*book->shared_strings->texts[1], "two");
        EXPECT_EQ(book->number_format_for_style_id(1), "0.000");
        const std::map<std::string, std::string, std::less<>> props = {
            {"title", "Plan"}, {"creator", "Ann"}, {"company", "Acme"}, {"manager", "Ann"}};
        EXPECT_EQ(book->document_properties, props);
        ASSERT_EQ(book->custom_properties.size(), 1u);
        EXPECT_EQ(book->custom_properties[0].value, "Bob");
        ASSERT_EQ(book->persons.size(), 1u);
        EXPECT_EQ(book->persons[0].display_name, "Ann");
        EXPECT_EQ(book->theme_colors[0], "FFFFFF");
        EXPECT_EQ(book->theme_colors[1], "000000");
        EXPECT_TRUE(book->has_sheet_metadata);
        EXPECT_FALSE(book->workbook_parse_note);
        EXPECT_TRUE(book->archive_metadata);
        EXPECT_EQ(book->source.view().size(), bytes->size());
    }
}

TEST(XlsxBookOpen, LeanPackagesAndLenientParts) {
    auto lean = full_package();
    for (const char* name : {"xl/styles.xml", "xl/sharedStrings.xml", "xl/theme/theme1.xml", "xl/persons/person.xml",
                             "xl/metadata.xml", "docProps/custom.xml", "docProps/app.xml"})
        lean.erase(name);
    lean["xl/_rels/workbook.xml.rels"] = rels({{"worksheet", "worksheets/sheet1.xml"}, {"worksheet", "worksheets/sheet2.xml"}});
    // Content types in another case; core properties with unknown elements only.
    lean["[content_types].XML"] = lean["[Content_Types].xml"];
    lean.erase("[Content_Types].xml");
    lean["docProps/core.xml"] = "<other><title>x</title></other>";
    auto book = open(lean);
    ASSERT_TRUE(book) << book.error();
    EXPECT_TRUE(book->shared_strings->texts.empty());
    EXPECT_TRUE(book->styles->cell_xfs.empty());
    EXPECT_TRUE(book->document_properties.empty());
    EXPECT_TRUE(book->custom_properties.empty());
    EXPECT_TRUE(book->persons.empty());
    for (const auto& c : book->theme_colors) EXPECT_FALSE(c);
    EXPECT_FALSE(book->has_sheet_metadata);

    // A malformed worksheet that only a worksheet relationship names waits
    // for its load; one that a chart sheet relationship also names does not.
    auto malformed = full_package();
    malformed["xl/worksheets/sheet2.xml"] = "<worksheet><sheetData></worksheet>";
    EXPECT_TRUE(open(malformed)) << open(malformed).error();
    malformed["xl/_rels/workbook.xml.rels"] =
        rels({{"worksheet", "worksheets/sheet1.xml"}, {"worksheet", "worksheets/sheet2.xml"}, {"chartsheet", "worksheets/sheet2.xml"}});
    EXPECT_TRUE(open(malformed).error().starts_with("in part xl/worksheets/sheet2.xml: failed to preflight XML: "));
    // A worksheet relationship to the styles part does not spare it the preflight.
    auto styles = full_package();
    styles["xl/styles.xml"] = "<styleSheet><numFmts></styleSheet>";
    styles["xl/_rels/workbook.xml.rels"] = rels({{"worksheet", "worksheets/sheet1.xml"}, {"worksheet", "worksheets/sheet2.xml"}, {"worksheet", "styles.xml"}});
    EXPECT_TRUE(open(styles).error().starts_with("in part xl/styles.xml: failed to preflight XML: ")) << open(styles).error();
    // The workbook is always xl/workbook.xml, whatever the relationship names.
    auto elsewhere = full_package();
    elsewhere["xl/other.xml"] = "<x/>";
    elsewhere["_rels/.rels"] = rels({{"officeDocument", "xl/other.xml"}});
    EXPECT_TRUE(open(elsewhere)) << open(elsewhere).error();
    elsewhere.erase("xl/workbook.xml");
    EXPECT_EQ(open(elsewhere).error(), "missing workbook part: xl/workbook.xml");
}

TEST(XlsxBookOpen, StepFailures) {
    struct Case {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> change;
        std::string error;  // prefix
    };
    std::string deep = "<cp:coreProperties xmlns:cp=\"urn:x\">";
    for (int i = 0; i < 400; ++i) deep += "<a>";
    std::string person_bomb = "<personList>";
    for (int i = 0; i < 400; ++i) person_bomb += "<a>";
    const Case cases[] = {
        {"no content types", [](auto& p) { p.erase("[Content_Types].xml"); }, "missing workbook part: [Content_Types].xml"},
        {"no package relationships", [](auto& p) { p.erase("_rels/.rels"); }, "missing workbook part: _rels/.rels"},
        {"only an external office document",
         [](auto& p) { p["_rels/.rels"] = rels({{"officeDocument", "http://example.com/book.xlsx", true}}); },
         "unsafe OOXML package: missing_office_document_relationship"},
        {"package relationships refused", [](auto& p) { p["_rels/.rels"] = "<Relationships"; }, "unsafe OOXML package: "},
        {"no workbook part", [](auto& p) { p.erase("xl/workbook.xml"); }, "unsafe OOXML package: "},
        {"no workbook relationships", [](auto& p) { p.erase("xl/_rels/workbook.xml.rels"); },
         "missing workbook part: xl/_rels/workbook.xml.rels"},
        {"unknown sheet id",
         [](auto& p) {
             auto& w = p["xl/workbook.xml"];
             w.replace(w.find("r:id=\"rId2\""), 11, "r:id=\"rId99\"");
         },
         "missing workbook part: workbook relationship rId99"},
        {"malformed core properties", [](auto& p) { p["docProps/core.xml"] = "<cp:coreProperties>"; },
         "in part docProps/core.xml: "},
        {"depth bomb in core properties", [&](auto& p) { p["docProps/core.xml"] = deep; },
         "unsafe OOXML package: xml_depth_limit_exceeded"},
        {"depth bomb in persons", [&](auto& p) { p["xl/persons/person.xml"] = person_bomb; },
         "unsafe OOXML package: xml_depth_limit_exceeded"},
        {"broken custom properties",
         [](auto& p) {
             p["docProps/custom.xml"] =
                 R"(<Properties><property name="a"><vt:lpwstr xmlns:vt="urn:v">&undefined;</vt:lpwstr></property></Properties>)";
         },
         "custom property text: unknown XML entity: undefined"},
        {"malformed shared strings", [](auto& p) { p["xl/sharedStrings.xml"] = "<sst><si><t>x</sst>"; },
         "failed to parse xl/sharedStrings.xml: "},
        {"DTD entity in a defined name",
         [](auto& p) {
             p["xl/workbook.xml"] =
                 R"(<!DOCTYPE workbook [<!ENTITY big "Data!$A$1">]><workbook><definedNames><definedName name="n">&big;</definedName></definedNames></workbook>)";
         },
         "unknown XML entity: big"},
        {"workbook part in UTF-16",
         [](auto& p) {
             std::string w16 = "\xFF\xFE";
             for (char c : std::string("<workbook/>")) w16 += std::string{c, '\0'};
             p["xl/workbook.xml"] = w16;
         },
         "unsafe OOXML package: "},
        {"cut workbook part", [](auto& p) { p["xl/workbook.xml"] = "<workbook><sheets>"; }, "incomplete XML document"},
    };
    for (const Case& c : cases) {
        auto parts = full_package();
        c.change(parts);
        auto r = open(parts);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.what << ": " << r.error();
    }
}

TEST(XlsxBookOpen, MustUnderstandRetryAndPackageShapes) {
    auto parts = full_package();
    std::string& w = parts["xl/workbook.xml"];
    w.replace(w.find("<workbook "), 10,
              "<workbook xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:q=\"urn:q\" "
              "mc:Ignorable=\"q\" mc:MustUnderstand=\"q\" ");
    auto book = open(parts);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->workbook_parse_note, "unsupported workbook MC MustUnderstand namespace: urn:q");
    EXPECT_EQ(book->sheets.size(), 2u);

    auto base_parts = full_package();
    fixtures::Raw raw;
    for (const auto& [name, data] : base_parts) raw.entries.push_back({fixtures::stored(name, data), data});
    raw.entries.push_back({fixtures::stored("xl/workbook.xml", kWorkbook), kWorkbook});
    auto duplicate = NativeXlsxBook::open_source_permissive(BookSource::from_bytes(base::share(raw.bytes())));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().to_string(), "unsafe OOXML package: duplicate_part_name");
    auto bomb = NativeXlsxBook::open_source_permissive(BookSource::from_bytes(base::share(test_support::zero_bomb(1, 8))));
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().to_string(), "unsafe OOXML package: compression_ratio_limit_exceeded");
    auto junk = NativeXlsxBook::open_source_permissive(BookSource::from_bytes(base::share(base::to_bytes("not a zip"))));
    EXPECT_FALSE(junk);
}

}  // namespace
