#include "pelkxl_rels/opc_compliance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace oc = pelkxl_rels::opc_compliance;
using Kind = oc::PackageGuardVerdict::Kind;

namespace {

constexpr std::string_view kNs = "http://schemas.openxmlformats.org/package/2006/content-types";

std::string types(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"" + std::string(kNs) + "\">" +
           std::string(body) + "</Types>";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(ParseContentTypes, Refusals) {
    const std::vector<std::pair<std::string, Kind>> cases{
        {"<Types xmlns=\"urn:other\"/>", Kind::OpcInvalidXml},
        {"<Types/>", Kind::OpcInvalidXml},
        {"<ct:Types xmlns:ct=\"urn:x\"/>", Kind::OpcInvalidXml},
        {"<ct:Types/>", Kind::OpcInvalidXml},
        {types("<Override PartName=\"/a\" ContentType=\"a/b\"><Default Extension=\"x\" ContentType=\"a/b\"/>"
               "</Override>"),
         Kind::OpcInvalidXml},
        {types("<Default Extension=\"a\" ContentType=\"a/b\"/>x<Default Extension=\"b\" ContentType=\"a/b\"/>"),
         Kind::OpcInvalidXml},
        {types("") + "<Types xmlns=\"" + std::string(kNs) + "\"/>", Kind::OpcInvalidXml},
        {"<Types xmlns=\"" + std::string(kNs) + "\"/><Types xmlns=\"" + std::string(kNs) + "\"/>",
         Kind::OpcInvalidXml},
        {types("<Other/>"), Kind::OpcInvalidXml},
        {types("<Default xmlns=\"urn:x\" Extension=\"a\" ContentType=\"a/b\"/>"), Kind::OpcInvalidXml},
        {types("<![CDATA[ ]]>"), Kind::OpcInvalidXml},
        {types("&#32;"), Kind::OpcInvalidXml},
        {types("<Default Extension=\"a\" Extension=\"b\" ContentType=\"a/b\"/>"), Kind::OpcInvalidXml},
        {types("<Default Extension=\"a&zz;\" ContentType=\"a/b\"/>"), Kind::OpcInvalidXml},
        {types("<Default Extension=\"a\" ContentType=\"a/b\""), Kind::OpcInvalidXml},
        {"<Types xmlns=\"" + std::string(kNs) + "\">", Kind::OpcInvalidXml},
        {"", Kind::OpcInvalidXml},
        {"<!DOCTYPE x><Types xmlns=\"urn:other\"/>", Kind::OpcM1_18DtdProhibited},
        {types("<Override PartName=\"xl/workbook.xml\" ContentType=\"a/b\"/>"), Kind::OpcM1_13ContentType},
        {types("<Override ContentType=\"a/b\"/>"), Kind::OpcM1_13ContentType},
        {types("<Override Extension=\"x\" ContentType=\"a/b\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default Extension=\"\" ContentType=\"a/b\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default PartName=\"/a\" ContentType=\"a/b\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default Extension=\"a\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default Extension=\"a\" x:ContentType=\"a/b\" xmlns:x=\"urn:x\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default Extension=\"a\" ContentType=\"text/xml; charset=utf-8\"/>"),
         Kind::OpcM1_14ContentTypeWhitespace},
        {types("<Default Extension=\"a\" ContentType=\"(c)/xml\"/>"), Kind::OpcM1_15ContentTypeComment},
        {types("<Default Extension=\"a\" ContentType=\"text\"/>"), Kind::OpcM1_13ContentType},
        {types("<Default Extension=\"a\" ContentType=\"\"/>"), Kind::OpcM1_13ContentType},
    };
    for (const auto& [xml, want] : cases) {
        auto r = oc::parse_content_types(xml);
        ASSERT_FALSE(r.has_value()) << xml;
        EXPECT_EQ(r.error(), oc::PackageGuardVerdict(want)) << xml << " gave " << r.error().code();
    }
}

TEST(ParseContentTypes, Accepted) {
    auto empty = oc::parse_content_types("<Types xmlns=\"" + std::string(kNs) + "\"/>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->defaults.empty() && empty->overrides.empty());

    auto r = oc::parse_content_types(
        "<!-- c --><?pi x?><ct:Types xmlns:ct=\"" + std::string(kNs) + "\">\r\n\t" +
        "<ct:Default Extension=\"xml\" ContentType=\"application/xml\"></ct:Default>"
        "<ct:Override PartName=\"/xl/a&amp;b.xml\" ContentType=\"a/b;q=&quot;1&quot;\" Extra=\"1\"/>"
        "<!-- between --></ct:Types>\n");
    ASSERT_TRUE(r.has_value()) << r.error().code();
    EXPECT_EQ(r->defaults, (Pairs{{"xml", "application/xml"}}));
    EXPECT_EQ(r->overrides, (Pairs{{"/xl/a&b.xml", "a/b;q=\"1\""}}));
}

TEST(ContentTypeIndex, RefusesDuplicatesAndUnsafeNames) {
    const std::vector<std::pair<Pairs, Pairs>> bad{
        {{{"xml", "a/b"}, {"XML", "a/c"}}, {}},
        {{}, {{"/xl/a.xml", "a/b"}, {"/XL/A.xml", "a/c"}}},
        {{}, {{"/xl/a.xml", "a/b"}, {"//xl/%61.xml", "a/c"}}},
        {{}, {{"/xl/../a.xml", "a/b"}}},
        {{}, {{"/", "a/b"}}},
    };
    for (const auto& [defaults, overrides] : bad) {
        oc::ParsedContentTypes decl{defaults, overrides};
        auto r = oc::ContentTypeIndex::create(decl);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), oc::PackageGuardVerdict(Kind::OpcM1_13ContentType));
    }
}

TEST(ContentTypeIndex, Lookups) {
    oc::ParsedContentTypes decl{
        {{"xml", "application/xml"}, {"PNG", "image/png"}},
        {{"/xl/workbook.xml", "wb"}, {"/xl/Été.bin", "ete"}},
    };
    auto index = oc::ContentTypeIndex::create(decl);
    ASSERT_TRUE(index.has_value());
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/xl/workbook.xml", "wb"},
        {"xl/WORKBOOK.xml", "wb"},
        {"/xl/%77orkbook.xml", "wb"},
        {"/xl/ÉTÉ.bin", "ete"},
        {"/xl/other.xml", "application/xml"},
        {"/XL/Sheet.XML", "application/xml"},
        {"/xl/media/a.png", "image/png"},
        {"/xl/noext", std::nullopt},
        {"/xl.d/noext", std::nullopt},
        {"/xl/../a.xml", std::nullopt},
        {"/xl\\a.xml", std::nullopt},
    };
    for (const auto& [name, want] : cases) {
        auto got = index->content_type(name);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, want) << name;
    }
    // The index borrows the declarations' texts.
    EXPECT_EQ(index->content_type("/xl/workbook.xml")->data(), decl.overrides[0].second.data());
}
