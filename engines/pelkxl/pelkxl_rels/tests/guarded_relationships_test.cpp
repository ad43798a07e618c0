#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "pelkxl_rels/package_guard.hpp"

namespace pg = pelkxl_rels::package_guard;
using K = pg::PackageGuardVerdict::Kind;

namespace {

constexpr std::string_view kEcma = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
std::string ecma(std::string_view t) { return std::string(kEcma) + std::string(t); }
std::string ms(std::string_view t) { return "http://schemas.microsoft.com/office/" + std::string(t); }

const std::unordered_set<std::string> kKnown{
    "xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sub/sheet1.xml", "xl/styles.xml",
    "docprops/app.xml", "a b.xml",
};

std::string rels(const std::vector<std::vector<std::string>>& list) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : list) {
        out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + r[1] + "\" Target=\"" + r[2] + "\"";
        if (r.size() > 3) out += " TargetMode=\"" + r[3] + "\"";
        out += "/>";
    }
    return out + "</Relationships>";
}

pg::PackageGuardVerdict verdict_of(std::string_view xml, std::optional<std::string_view> source,
                                   const std::unordered_set<std::string>& known = kKnown) {
    auto r = pg::parse_guarded_relationships(xml, source, known);
    const pg::PackageGuardVerdict v = r ? pg::PackageGuardVerdict(K::Safe) : r.error();
    // The names indexed beforehand give the same verdict.
    auto indexed = pg::parse_guarded_relationships(xml, source, pg::KnownPartIndex(known));
    EXPECT_EQ(indexed ? pg::PackageGuardVerdict(K::Safe) : indexed.error(), v) << xml;
    return v;
}

}  // namespace

TEST(GuardedRelationships, InternalTargets) {
    struct Case {
        std::optional<std::string> source;
        std::string target;
        K want;
    };
    const std::optional<std::string> wb = "xl/workbook.xml";
    const std::vector<Case> cases{
        {wb, "worksheets/sheet1.xml", K::Safe},
        {wb, "/xl/worksheets/sheet1.xml", K::Safe},
        {wb, "../xl/worksheets/sheet1.xml", K::Safe},
        {wb, "../../x.xml", K::UnsafeRelationshipTarget},
        {wb, "worksheets\\sheet1.xml", K::UnsafeRelationshipTarget},
        {wb, "//host/share/x", K::UnsafeRelationshipTarget},
        {wb, "work\tsheets/sheet1.xml", K::UnsafeRelationshipTarget},
        {wb, "a\xC2\x85" "b", K::UnsafeRelationshipTarget},
        {wb, "/", K::UnsafeRelationshipTarget},
        {wb, "worksheets/sheet%31.xml", K::Safe},
        {wb, "WorkSheets/Sheet1.XML", K::Safe},
        {wb, "a%2F..%2F..%2Fx.xml", K::UnsafeRelationshipTarget},
        {wb, "#Sheet1!A1", K::Safe},
        {std::nullopt, "#Sheet1!A1", K::UnsafeRelationshipTarget},
        {"xl\\workbook.xml", "#x", K::UnsafeRelationshipTarget},
        {"xl/absent.xml", "#x", K::MissingRelationshipTarget},
        {wb, "sharedStrings.xml", K::MissingRelationshipTarget},
        {wb, "", K::MissingRelationshipTarget},
        {wb, ".", K::MissingRelationshipTarget},
        {wb, "..", K::UnsafeRelationshipTarget},
        {std::nullopt, "xl/styles.xml", K::Safe},
        {"workbook.xml", "xl/styles.xml", K::Safe},
        {"/workbook.xml", "xl/styles.xml", K::Safe},
        {std::nullopt, "a%20b.xml", K::Safe},
        {std::nullopt, "a:b.xml", K::UnsafeRelationshipTarget},
        {wb, "a:b.xml", K::UnsafeRelationshipTarget},
        {wb, "worksheets/./sheet1.xml", K::Safe},
        {wb, "worksheets//sheet1.xml", K::Safe},
        {wb, "worksheets/sub/../sheet1.xml", K::Safe},
        {wb, "worksheets/..sheet1.xml", K::MissingRelationshipTarget},
        {wb, "worksheets/.sheet1.xml", K::MissingRelationshipTarget},
        {wb, "worksheets/sheet1.xml/", K::Safe},
        {"XL/workbook.xml", "worksheets/sheet1.xml", K::Safe},
        {"xl/./workbook.xml", "styles.xml", K::Safe},
        {"xl/%41/workbook.xml", "../styles.xml", K::Safe},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> source;
        if (c.source) source = *c.source;
        EXPECT_EQ(pg::guard_relationship_target(source, c.target, "Internal", kKnown), c.want)
            << c.target << " from " << c.source.value_or("(package)");
        // The same target read from a relationships part of a known source.
        if (source && *source != *wb && *source != "XL/workbook.xml") continue;
        std::string escaped;
        for (char ch : c.target) escaped += ch == '\t' ? std::string("&#9;") : std::string(1, ch);
        EXPECT_EQ(verdict_of(rels({{"rId1", ecma("styles"), escaped}}), source), c.want)
            << c.target << " from " << c.source.value_or("(package)");
    }
    EXPECT_EQ(pg::guard_relationship_target(std::nullopt, "xl/styles.xml", "internal", kKnown), K::InvalidRelationship);
    EXPECT_EQ(pg::guard_relationship_target(std::nullopt, "xl/styles.xml", "", kKnown), K::InvalidRelationship);
}

TEST(GuardedRelationships, ExternalTargets) {
    // "safe" is the well-formedness verdict: file:, ms-msdt: and ".." pass.
    const std::vector<std::pair<std::string, K>> cases{
        {"Shell:Startup", K::UnsafeExternalRelationshipTarget},
        {"JAVASCRIPT:alert(1)", K::UnsafeExternalRelationshipTarget},
        {"data:text/html,x", K::UnsafeExternalRelationshipTarget},
        {"ms-officecmd:x", K::UnsafeExternalRelationshipTarget},
        {"ftp://", K::InvalidRelationship},
        {"ftp:server", K::InvalidRelationship},
        {"ftp://server", K::Safe},
        {"https://example.com/a?b#c", K::Safe},
        {"HTTP:/x", K::InvalidRelationship},
        {"mailto:someone", K::Safe},
        {"mailto:", K::InvalidRelationship},
        {"C:/x.xlsx", K::InvalidRelationship},
        {"C:\\x.xlsx", K::InvalidRelationship},
        {"../data/x.xlsx", K::Safe},
        {"//server/x", K::InvalidRelationship},
        {"/x.xlsx", K::Safe},
        {"/", K::InvalidRelationship},
        {"", K::InvalidRelationship},
        {"folder/", K::InvalidRelationship},
        {"a//b", K::InvalidRelationship},
        {"%zz", K::InvalidRelationship},
        {"a%5Cb", K::InvalidRelationship},
        {"a%09b", K::InvalidRelationship},
        {"%68ttp://x", K::Safe},
        {":x", K::InvalidRelationship},
        {"1abc:x", K::InvalidRelationship},
        {"a_b:x", K::InvalidRelationship},
        {"file:///C:/Books/a.xlsx", K::Safe},
        {"ms-msdt:/id", K::Safe},
        {"search-ms:query=x", K::Safe},
        {"x-y.z+w:q", K::Safe},
    };
    for (const auto& [target, want] : cases) {
        EXPECT_EQ(pg::guard_relationship_target(std::nullopt, target, "External", {}), want) << target;
    }
    // 17 nested encodings never settle.
    std::string deep = "%41";
    for (int i = 0; i < 16; ++i) deep.insert(1, "25");
    EXPECT_EQ(pg::guard_relationship_target(std::nullopt, deep, "External", {}), K::InvalidRelationship);
}

TEST(GuardedRelationships, ExternalWorkbookTargets) {
    const std::string win = "file:///C:\\Books\\a.xlsx";
    const std::vector<std::tuple<std::string, std::string, K>> cases{
        {ecma("externalLinkPath"), win, K::Safe},
        {ms("2006/relationships/xlExternalLinkPath/xlPathMissing"), win, K::Safe},
        {ecma("externalLinkPath"), "FILE:///C:\\a.xlsx", K::Safe},
        {ecma("externalLinkpath"), win, K::InvalidRelationship},
        {ecma("image"), win, K::InvalidRelationship},
        {ecma("externalLinkPath"), "C:\\Books\\a.xlsx", K::InvalidRelationship},
        {ecma("externalLinkPath"), "Book2.xlsx", K::Safe},
    };
    for (const auto& [type, target, want] : cases) {
        EXPECT_EQ(pg::guard_external_workbook_target(type, target), want) << type << " " << target;
    }
}

TEST(GuardedRelationships, OptionalMissingTargets) {
    const pg::PackageGuardVerdict missing = K::MissingRelationshipTarget;
    const std::optional<std::string_view> pkg, wb = "xl/workbook.xml", bin = "XL/Workbook.bin",
                                               ws = "xl/worksheets/sheet1.xml";
    const std::vector<std::tuple<std::optional<std::string_view>, std::string, bool>> cases{
        {pkg, "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", true},
        {pkg, ecma("extended-properties"), true},
        {pkg, ecma("sharedStrings"), false},
        {wb, ecma("sharedStrings"), true},
        {bin, ecma("vbaProject"), true},
        {wb, ecma("connections"), true},
        {wb, ecma("externalLink"), true},
        {wb, ms("2006/relationships/vbaProject"), true},
        {wb, ecma("theme"), false},
        {wb, ecma("extended-properties"), false},
        {ws, ecma("sharedStrings"), false},
    };
    for (const auto& [source, type, want] : cases) {
        EXPECT_EQ(pg::is_optional_missing_relationship_target(source, type, "Internal", missing), want) << type;
    }
    EXPECT_FALSE(pg::is_optional_missing_relationship_target(wb, ecma("sharedStrings"), "External", missing));
    EXPECT_FALSE(pg::is_optional_missing_relationship_target(wb, ecma("sharedStrings"), "Internal",
                                                             K::UnsafeRelationshipTarget));
}

TEST(GuardedRelationships, ParseGuarded) {
    struct Case {
        const char* what;
        std::optional<std::string> source;
        std::vector<std::vector<std::string>> rels;
        K want;
    };
    const std::optional<std::string> wb = "xl/workbook.xml";
    const std::vector<Case> cases{
        {"workbook parts", wb,
         {{"rId1", ecma("worksheet"), "worksheets/sheet1.xml"}, {"rId2", ecma("styles"), "styles.xml"}}, K::Safe},
        {"missing shared strings accepted", wb, {{"rId1", ecma("sharedStrings"), "sharedStrings.xml"}}, K::Safe},
        {"missing theme accepted here", wb, {{"rId1", ecma("theme"), "theme/theme1.xml"}}, K::Safe},
        {"missing person accepted", wb, {{"rId1", ms("2017/10/relationships/person"), "persons/p.xml"}}, K::Safe},
        {"missing cell images accepted", wb,
         {{"rId1", "http://www.wps.cn/officeDocument/2020/cellImage", "cellimages.xml"}}, K::Safe},
        {"missing styles refused", wb, {{"rId1", ecma("styles"), "nostyles.xml"}}, K::MissingRelationshipTarget},
        {"missing core properties accepted", std::nullopt,
         {{"rId1", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
           "docProps/core.xml"},
          {"rId2", ecma("extended-properties"), "docProps/app.xml"}},
         K::Safe},
        {"missing office document refused", std::nullopt, {{"rId1", ecma("officeDocument"), "xl/nothing.xml"}},
         K::MissingRelationshipTarget},
        {"missing vml drawing of a sheet", "xl/worksheets/sheet1.xml",
         {{"rId1", ecma("vmlDrawing"), "../drawings/vmlDrawing1.vml"}}, K::Safe},
        {"missing threaded comments of a sheet", "xl/worksheets/sheet1.xml",
         {{"rId1", ms("2017/10/relationships/threadedComment"), "../threadedComments/t1.xml"}}, K::Safe},
        {"missing drawing of a nested sheet", "xl/worksheets/sub/sheet1.xml",
         {{"rId1", ecma("drawing"), "../../drawings/drawing1.xml"}}, K::MissingRelationshipTarget},
        {"duplicate ids", wb,
         {{"rId1", ecma("styles"), "styles.xml"}, {"rId1", ecma("worksheet"), "worksheets/sheet1.xml"}},
         K::InvalidRelationship},
        {"empty id", wb, {{"", ecma("styles"), "styles.xml"}}, K::InvalidRelationship},
        {"bad mode", wb, {{"rId1", ecma("styles"), "styles.xml", "internal"}}, K::InvalidRelationship},
        {"escape out of the package", wb, {{"rId1", ecma("styles"), "../../styles.xml"}},
         K::UnsafeRelationshipTarget},
        {"refused scheme", wb, {{"rId1", ecma("oleObject"), "javascript:x", "External"}},
         K::UnsafeExternalRelationshipTarget},
        {"hyperlink with line breaks", wb,
         {{"rId1", ecma("hyperlink"), "https://ex&#10;ample.com/&#13;&#9;a", "External"}}, K::Safe},
        {"hyperlink with backslashes", wb, {{"rId1", ecma("hyperlink"), "docs\\readme.txt", "External"}}, K::Safe},
        {"hyperlink drive segment", wb, {{"rId1", ecma("hyperlink"), "dir/C:/x", "External"}},
         K::InvalidRelationship},
        {"hyperlink folder", wb, {{"rId1", ecma("hyperlink"), "folder/", "External"}}, K::Safe},
        {"hyperlink bad percent is lossy", wb, {{"rId1", ecma("hyperlink"), "a%FFb%zz", "External"}}, K::Safe},
        {"hyperlink control", wb, {{"rId1", ecma("hyperlink"), "a%01b", "External"}}, K::InvalidRelationship},
        {"hyperlink http single slash", wb, {{"rId1", ecma("hyperlink"), "http:/x", "External"}}, K::Safe},
        {"hyperlink http empty", wb, {{"rId1", ecma("hyperlink"), "http://", "External"}}, K::InvalidRelationship},
        {"external folder", wb, {{"rId1", ecma("oleObject"), "folder/", "External"}}, K::InvalidRelationship},
        {"workbook link with backslashes", wb,
         {{"rId1", ecma("externalLinkPath"), "file:///C:\\Books\\a.xlsx", "External"}}, K::Safe},
        {"other type with backslashes", wb, {{"rId1", ecma("oleObject"), "file:///C:\\Books\\a.xlsx", "External"}},
         K::InvalidRelationship},
        {"unknown source", "xl/other.xml", {}, K::MissingRelationshipSource},
        {"unsafe source", "xl\\workbook.xml", {}, K::UnsafePartPath},
        {"source of another case", "XL/WORKBOOK.XML", {{"rId1", ecma("styles"), "styles.xml"}}, K::Safe},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> source;
        if (c.source) source = *c.source;
        EXPECT_EQ(verdict_of(rels(c.rels), source), c.want) << c.what;
    }
    EXPECT_EQ(verdict_of("<R><Relationship", std::nullopt), K::InvalidRelationship);
    EXPECT_EQ(verdict_of(rels({}), "xl/workbook.xml", {}), K::MissingRelationshipSource);
    // 16 lenient passes leave an escape in a hyperlink: refused.
    std::string deep = "%41";
    for (int i = 0; i < 16; ++i) deep.insert(1, "25");
    EXPECT_EQ(verdict_of(rels({{"rId1", ecma("hyperlink"), deep, "External"}}), "xl/workbook.xml"),
              K::InvalidRelationship);
    deep.erase(1, 2);
    EXPECT_EQ(verdict_of(rels({{"rId1", ecma("hyperlink"), deep, "External"}}), "xl/workbook.xml"), K::Safe);
}

TEST(GuardedRelationships, DerivedPartNamesAreRefusedOnEveryCall) {
    const std::unordered_set<std::string> known{"xl", "xl/workbook.xml"};
    EXPECT_EQ(verdict_of(rels({}), std::nullopt, known), K::OpcM1_11DerivedPartName);
    EXPECT_EQ(verdict_of("not xml at all", std::nullopt, known), K::OpcM1_11DerivedPartName);
    const std::unordered_set<std::string> deeper{"a/b/c", "a/b"};
    EXPECT_EQ(verdict_of(rels({}), "a/b/c", deeper), K::OpcM1_11DerivedPartName);
}

TEST(GuardedRelationships, GraphComesBackUnchanged) {
    const std::string xml = rels({{"rId1", ecma("styles"), "styles.xml"},
                                  {"rId2", ecma("hyperlink"), "https://example.com/", "External"}});
    auto g = pg::parse_guarded_relationships(xml, "xl/workbook.xml", kKnown);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(*g, *pelkxl_rels::RelsGraph::parse(xml));
}

TEST(GuardedRelationships, OneIndexServesEveryPartOfAPackage) {
    const pg::KnownPartIndex index(kKnown);
    EXPECT_TRUE(index.contains("xl/styles.xml"));
    EXPECT_FALSE(index.contains("xl/Styles.xml"));
    const std::string wb = rels({{"rId1", ecma("styles"), "styles.xml"}, {"rId2", ecma("worksheet"), "worksheets/sheet1.xml"}});
    for (int round = 0; round < 2; ++round) {
        auto g = pg::parse_guarded_relationships(wb, "xl/workbook.xml", index);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(*g, *pelkxl_rels::RelsGraph::parse(wb));
        auto missing = pg::parse_guarded_relationships(rels({{"rId1", ecma("styles"), "nope.xml"}}),
                                                       "xl/workbook.xml", index);
        EXPECT_EQ(missing ? pg::PackageGuardVerdict(K::Safe) : missing.error(), K::MissingRelationshipTarget);
        auto no_source = pg::parse_guarded_relationships(wb, "xl/book.xml", index);
        EXPECT_EQ(no_source ? pg::PackageGuardVerdict(K::Safe) : no_source.error(), K::MissingRelationshipSource);
    }
}
