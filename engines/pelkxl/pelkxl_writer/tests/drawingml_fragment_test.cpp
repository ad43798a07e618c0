#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/xml_pull.hpp"
#include "pelkxl_writer/emit/drawingml_fragment.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "pelkxl_writer/emit/text_body.hpp"

namespace tb = pelkxl_writer::emit::drawings::text_body;
namespace df = pelkxl_writer::emit::drawingml_fragment;

namespace {

tb::TextXmlNode node(std::string name, tb::TextXmlAttributes attributes = {}, std::vector<std::string> children = {},
                     std::string text = {}) {
    tb::TextXmlNode n{std::move(name), std::move(attributes), {}, std::move(text), std::nullopt};
    for (auto& c : children) n.children.push_back(tb::TextXmlNode{std::move(c), {}, {}, {}, std::nullopt});
    return n;
}

std::string check(const tb::TextXmlNode& n, std::vector<std::string_view> attributes,
                  std::vector<std::string_view> children) {
    const auto r = tb::check_element(n, attributes, children);
    return r ? std::string("ok") : r.error();
}

constexpr std::string_view kNs =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

bool well_formed(std::string_view xml) {
    base::xml_pull::Reader reader(xml);
    while (true) {
        auto ev = reader.next();
        if (!ev) return false;
        if (ev->kind == base::xml_pull::EventKind::Eof) return reader.depth() == 0;
    }
}

}  // namespace

TEST(DrawingmlChecks, CheckElementOrder) {
    const struct {
        tb::TextXmlNode node;
        std::vector<std::string_view> attributes, children;
        std::string expected;
    } cases[] = {
        // Attributes come first, even when text and children are also wrong.
        {node("pPr", {{"foo", "1"}}, {"bad"}, "x"), {"algn"}, {"buNone"}, "unsupported DrawingML pPr attribute foo"},
        {node("pPr", {{"algn", "l"}}), {}, {}, "unsupported DrawingML pPr attribute algn"},
        {node("t", {}, {}, "word"), {}, {}, "ok"},
        {node("pPr", {}, {}, " \t\r\n "), {}, {}, "ok"},
        {node("pPr", {}, {}, " x "), {}, {}, "unexpected text in DrawingML pPr"},
        {node("pPr", {}, {"bad"}, "x"), {}, {}, "unexpected text in DrawingML pPr"},
        {node("p", {}, {"r", "r", "br", "br"}), {}, {"r", "br"}, "ok"},
        {node("p", {}, {"pPr", "r", "pPr"}), {}, {"pPr", "r"}, "duplicate DrawingML p child pPr"},
        {node("r", {}, {"rPr", "rPr"}), {}, {"rPr", "t"}, "duplicate DrawingML r child rPr"},
        {node("p", {}, {"r", "fld"}), {}, {"r"}, "unsupported DrawingML p child fld"},
        {node("avLst", {}, {"gd", "gd", "gd"}), {}, {"gd"}, "ok"},
        {node("tabLst", {}, {"tab", "tab"}), {}, {"tab"}, "ok"},
        {node("x", {}, {"m", "m", "AlternateContent", "AlternateContent"}), {}, {"m", "AlternateContent"}, "ok"},
        {node("x", {}, {"T", "T"}), {}, {"T"}, "duplicate DrawingML x child T"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.node, c.attributes, c.children), c.expected) << c.expected;
}

TEST(DrawingmlChecks, Attributes) {
    const tb::TextXmlAttributes attrs{{"b", "1"}, {"i", "false"}, {"u", "TRUE"}, {"s", " 1"}, {"b", "0"}};
    EXPECT_EQ(tb::find_attribute(attrs, "b"), "1");
    EXPECT_EQ(tb::find_attribute(attrs, "x"), std::nullopt);
    EXPECT_EQ(tb::bool_attribute(attrs, "b").value(), std::optional<bool>(true));
    EXPECT_EQ(tb::bool_attribute(attrs, "i").value(), std::optional<bool>(false));
    EXPECT_EQ(tb::bool_attribute(attrs, "x").value(), std::optional<bool>());
    EXPECT_EQ(tb::bool_attribute(attrs, "u").error(), "invalid DrawingML boolean u: \"TRUE\"");
    EXPECT_EQ(tb::bool_attribute(attrs, "s").error(), "invalid DrawingML boolean s: \" 1\"");
    const auto n = node("gd", {{"name", "adj"}, {"name", "other"}});
    EXPECT_EQ(tb::required_attribute(n, "name").value(), "adj");
    EXPECT_EQ(tb::required_attribute(n, "fmla").error(), "DrawingML gd missing fmla");
}

TEST(DrawingmlFragment, PushNoFillAndText) {
    std::string out = "<a:spPr>";
    df::push_no_fill(out);
    df::push_no_fill(out);
    EXPECT_EQ(out, "<a:spPr><a:noFill/><a:noFill/>");
    EXPECT_EQ(df::blip_fill_text({}).value(), "");
    EXPECT_EQ(df::blip_fill_text({'<', 'a', 0xC3, 0xA9, '>'}).value(), "<a\u00e9>");
    EXPECT_EQ(df::blip_fill_text({'a', 0x80, 'b'}).error(), "blip fill is not UTF-8");
}

TEST(DrawingmlFragment, BindBlipEmbed) {
    const std::string fill = "<xdr:blipFill xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"" +
                             std::string(kNs) + "><a:blip r:embed=\"rId9\" cstate=\"print\"/><a:stretch/></xdr:blipFill>";
    auto bound = df::bind_blip_embed(fill, "rId3");
    ASSERT_TRUE(bound) << bound.error();
    std::string expected = fill;
    expected.replace(expected.find("rId9"), 4, "rId3");
    EXPECT_EQ(*bound, expected);
    // Prefixes the drawing part binds may stay undeclared; ids are escaped and
    // characters XML forbids are dropped.
    EXPECT_EQ(df::bind_blip_embed("<a:blipFill><a:blip r:embed='x'/></a:blipFill>", "r\"&\x01").value(),
              "<a:blipFill><a:blip r:embed='r&quot;&amp;'/></a:blipFill>");
    const struct {
        std::string fragment;
        std::string message_start;
    } bad[] = {
        {"<a:blipFill><a:blip r:embed=\"x\"></a:blipFill>", "blip fill is not well-formed XML"},
        {"<a:blipFill><a:blip r:embed=x/></a:blipFill>", "blip fill"},
        {"<a:blipFill><a:blip/></a:blipFill>", "blip fill has no r:embed to bind"},
        {"<a:blipFill xmlns:r=\"urn:other\"><a:blip r:embed=\"x\"/></a:blipFill>", "blip fill has no r:embed to bind"},
        {"<xdr:blipFill xmlns:xdr=\"urn:x\"><a:blip r:embed=\"x\"/></xdr:blipFill>",
         "blip fill rebinds the xdr prefix to another namespace"},
        {"<?xml version=\"1.0\"?><a:blipFill><a:blip r:embed=\"x\"/></a:blipFill>", "blip fill must not hold"},
        {"", "blip fill holds no element"},
        {"<a:blipFill/><a:blipFill/>", "blip fill must hold exactly one element"},
    };
    for (const auto& c : bad) {
        const auto r = df::bind_blip_embed(c.fragment, "rId1");
        ASSERT_FALSE(r) << c.fragment;
        EXPECT_EQ(r.error().substr(0, c.message_start.size()), c.message_start) << r.error();
    }
}

TEST(RetainedTextBody, ValidateAndBind) {
    const std::string body = "<a:txBody" + std::string(kNs) +
                             "><a:bodyPr/><a:p><a:pPr><a:buBlip><a:blip r:embed=\"rId2\"/></a:buBlip></a:pPr>"
                             "<a:r><a:t>x &amp; y</a:t></a:r><a:endParaRPr/></a:p>"
                             "<a:p><a:pPr><a:buBlip><a:blip r:embed=\"rId1\"/></a:buBlip></a:pPr></a:p></a:txBody>";
    const auto refs = tb::validate_retained_text_body(body);
    ASSERT_TRUE(refs) << refs.error();
    EXPECT_EQ(*refs, (std::vector<std::string>{"rId2", "rId1"}));
    const auto bound = tb::bind_retained_text_body(body, {{"rId2", "rId7"}, {"rId1", "rId8"}});
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_TRUE(well_formed(*bound));
    EXPECT_NE(bound->find("r:embed=\"rId7\"/></a:buBlip></a:pPr><a:r>"), std::string::npos);
    EXPECT_NE(bound->find("r:embed=\"rId8\""), std::string::npos);
    EXPECT_EQ(tb::bind_retained_text_body(body, {{"rId2", "rId7"}}).error(), "missing retained text image binding");

    const struct {
        std::string xml;
        std::string message;
    } bad[] = {
        {"", "missing DrawingML txBody"},
        {"  ", "missing DrawingML txBody"},
        {"<a:p" + std::string(kNs) + "/>", "expected DrawingML txBody"},
        {"<a:txBody" + std::string(kNs) + "/><a:txBody" + std::string(kNs) + "/>",
         "retained text body must hold exactly one txBody"},
        {"<?xml version=\"1.0\"?><a:txBody" + std::string(kNs) + "/>",
         "retained text body must not hold declarations, document types or processing instructions"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a:txBody" + std::string(kNs) + "/>",
         "retained text body must not hold declarations, document types or processing instructions"},
        {"<a:txBody" + std::string(kNs) + "><?pi x?></a:txBody>",
         "retained text body must not hold declarations, document types or processing instructions"},
        {"<a:txBody/>", "retained text body uses the undeclared prefix \"a\""},
        {"<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:blip r:embed=\"x\"/></a:txBody>",
         "retained text body uses the undeclared prefix \"r\""},
        {"<a:txBody" + std::string(kNs) + "><a:p><a:sp/></a:p></a:txBody>", "unsupported DrawingML p child sp"},
        {"<a:txBody" + std::string(kNs) + "><a:p><a:pPr><a:buBlip><a:ext/></a:buBlip></a:pPr></a:p></a:txBody>",
         "unsupported DrawingML buBlip child ext"},
        {"x<a:txBody" + std::string(kNs) + "/>", "retained text body holds text outside its element"},
    };
    for (const auto& c : bad) {
        const auto r = tb::validate_retained_text_body(c.xml);
        ASSERT_FALSE(r) << c.xml;
        EXPECT_EQ(r.error(), c.message) << c.xml;
    }
    const auto unclosed = tb::validate_retained_text_body("<a:txBody" + std::string(kNs) + "><a:p>");
    ASSERT_FALSE(unclosed);
    EXPECT_TRUE(unclosed.error().starts_with("retained text body is not well-formed XML")) << unclosed.error();
}

TEST(RetainedTextBody, DepthIsBounded) {
    std::string deep = "<a:txBody" + std::string(kNs) + ">";
    for (int i = 0; i < 10000; ++i) deep += "<a:x>";
    const auto r = tb::validate_retained_text_body(deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("retained text body is not well-formed XML")) << r.error();
    const auto parsed = tb::parse_text_xml(deep);
    ASSERT_FALSE(parsed);
}

TEST(RetainedTextBody, ParseTextXml) {
    const auto n = tb::parse_text_xml("<m:e xmlns:m=\"urn:m\" m:val=\"1\" plain=\"a&amp;b\">x<m:r/>&lt;y<q/></m:e>");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->name, "e");
    EXPECT_EQ(n->namespace_uri, "urn:m");
    EXPECT_EQ(n->attributes, (tb::TextXmlAttributes{{"m:val", "1"}, {"plain", "a&b"}}));
    EXPECT_EQ(n->text, "x<y");
    ASSERT_EQ(n->children.size(), 2u);
    EXPECT_EQ(n->children[1].name, "q");
    EXPECT_EQ(n->children[1].namespace_uri, std::nullopt);
}
