#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_package/path.hpp"
#include "pelkxl_package/xml.hpp"

namespace {

namespace path = pelkxl_package::path;
namespace pxml = pelkxl_package::xml;
using Opt = std::optional<std::string>;

TEST(PackagePath, RelationshipSourcePart) {
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"_rels/.rels", std::nullopt},
        {"_rels/workbook.xml.rels", "workbook.xml"},
        {"_rels/a/b.rels", std::nullopt},
        {"_rels/x.rel", std::nullopt},
        {"_rels/a.rels", "a"},
        {"_rels/.rel", std::nullopt},
        {"_rels/.rels.rels", ".rels"},
        {"xl/_rels/workbook.xml.rels", "xl/workbook.xml"},
        {"xl/_rels/a/b.xml.rels", "xl/a/b.xml"},
        {"xl/_rels/.rels", std::nullopt},
        {"xl/workbook.xml", std::nullopt},
        {"/xl/worksheets/_rels/sheet1.xml.rels", "/xl/worksheets/sheet1.xml"},
        {"/_rels/a.xml.rels", "a.xml"},
        {"xl/rels/a.xml.rels", std::nullopt},
        {"XL/_RELS/A.XML.RELS", std::nullopt},
        {".rels", std::nullopt},
        {"rels", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(path::relationship_source_part(name), expected) << name;
}

TEST(PackagePath, JoinAndNormalize) {
    struct Case {
        std::string base, target, expected;
    };
    const std::vector<Case> cases = {
        {"xl", "externalLinks/externalLink1.xml", "xl/externalLinks/externalLink1.xml"},
        {"xl", "/xl/a.xml", "xl/a.xml"},
        {"xl", "xl/a.xml", "xl/a.xml"},
        {"xl", "XL/a.xml", "xl/XL/a.xml"},
        {"xl", "../customXml/item1.xml", "customXml/item1.xml"},
        {"xl", "/customXml/item1.xml", "customXml/item1.xml"},
        {"xl/worksheets", "../../../a.xml", "a.xml"},
        {"xl", "./media/a%20b.png", "xl/media/a b.png"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(path::join_and_normalize(c.base, c.target), c.expected) << c.target;
}

// The first start tag of `text`.
base::xml_pull::Event first_tag(const std::string& text) {
    base::xml_pull::Reader reader(text);
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == base::xml_pull::EventKind::Eof) return {};
        if (e->is_start() || e->is_empty()) return *e;
    }
}

TEST(PackageXml, AttrValue) {
    struct Case {
        std::string tag;
        std::string name;
        Opt expected;
    };
    const std::vector<Case> cases = {
        {"<a v=\"a&amp;b&#9;c\"/>", "v", "a&b\tc"},
        {"<a v=\"a\tb\nc\r\nd\re\"/>", "v", "a b c d e"},
        {"<a v=\"x&nbsp;y\r\nz\"/>", "v", "x&nbsp;y\r\nz"},
        {"<a v=\"&#xZZ;\"/>", "v", "&#xZZ;"},
        {"<a v='&lt;&gt;&quot;&apos;&#x41;'/>", "v", "<>\"'A"},
        {"<a r:id=\"rId1\"/>", "id", std::nullopt},
        {"<a x:id=\"rId1\"/>", "r:id", std::nullopt},
        {"<a v=\"1\" v=\"2\"/>", "v", "1"},
        {"<a w=broken v=\"ok\"/>", "v", "ok"},
        {"<a/>", "v", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string text = c.tag;
        auto tag = first_tag(text);
        EXPECT_EQ(pxml::attr_value(tag, c.name), c.expected) << c.tag;
    }
}

TEST(PackageXml, RelationshipIdAttr) {
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"<a x:id=\"x1\" r:id=\"r1\"/>", "r1"},
        {"<a r:id=\"r1\" x:id=\"x1\"/>", "r1"},
        {"<a x:id=\"x1\" y:id=\"y1\"/>", "x1"},
        {"<a id=\"plain\"/>", std::nullopt},
        {"<a :id=\"odd\"/>", "odd"},
        {"<a rel:id=\"a&amp;b\"/>", "a&b"},
        {"<a/>", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto tag = first_tag(text);
        EXPECT_EQ(pxml::relationship_id_attr(tag), expected) << text;
    }
}

}  // namespace
