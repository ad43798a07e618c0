#include <gtest/gtest.h>

#include "pelkxl_reader/xlsx/doc_properties.hpp"
#include "pelkxl_reader/xlsx/threaded_comments.hpp"

namespace {

namespace dp = pelkxl_reader::xlsx::worksheet_features::doc_properties;
using namespace pelkxl_reader::xlsx::worksheet_features;
using pelkxl_reader::xlsx::models::ParsedThreadedComment;
using pelkxl_reader::xlsx::models::ParsedThreadedCommentMention;
using pelkxl_reader::xlsx::models::Person;

constexpr std::string_view kCoreHead =
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:d="http://purl.org/dc/elements/1.1/" )"
    R"(xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)";

TEST(DocumentProperties, CoreAndExtended) {
    const std::string core = std::string(kCoreHead) +
                             "<d:title> Budget &amp; plan </d:title><dc:title>second</dc:title>"
                             "<dc:subject>   </dc:subject><cp:title>wrong namespace</cp:title>"
                             "<dc:creator>Ann<b>skipped</b> Lee</dc:creator><dc:language>&bogus;</dc:language>"
                             "<cp:lastModifiedBy><![CDATA[Bob]]></cp:lastModifiedBy>"
                             "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-02-29T13:45:30Z</dcterms:created>"
                             "<cp:keywords>k</cp:keywords><dc:keywords>not core</dc:keywords><cp:other>x</cp:other>"
                             "</cp:coreProperties>";
    dp::PropertyMap map;
    dp::parse_document_properties(core, map, dp::core_property_key);
    const dp::PropertyMap want = {{"title", "Budget & plan"}, {"creator", "Ann Lee"}, {"lastModifiedBy", "Bob"},
                                  {"created", "2024-02-29T13:45:30Z"}, {"keywords", "k"}};
    EXPECT_EQ(map, want);

    const std::string app =
        R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
        R"(<Application>Microsoft Excel</Application><TotalTime>12</TotalTime><Company>Acme</Company>)"
        R"(<Manager/></Properties>)";
    dp::parse_document_properties(app, map, dp::extended_property_key);
    EXPECT_EQ(map.at("application"), "Microsoft Excel");
    EXPECT_EQ(map.at("company"), "Acme");
    EXPECT_FALSE(map.contains("manager"));
    EXPECT_FALSE(map.contains("TotalTime"));

    // Broken XML keeps what came before; another root adds nothing.
    dp::PropertyMap cut;
    dp::parse_document_properties(std::string(kCoreHead) + "<dc:title>kept</dc:title><dc:subject>lost</dc", cut,
                                  dp::core_property_key);
    EXPECT_EQ(cut, (dp::PropertyMap{{"title", "kept"}}));
    dp::PropertyMap other;
    dp::parse_document_properties("<x><title>t</title></x>", other, dp::core_property_key);
    EXPECT_TRUE(other.empty());
}

constexpr std::string_view kCustomHead =
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" )"
    R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)";

std::string custom(std::string_view body) { return std::string(kCustomHead) + std::string(body) + "</Properties>"; }

TEST(DocumentProperties, CustomProperties) {
    struct Case {
        std::string property;
        std::string type, value;
        std::optional<std::string> element;
    };
    const Case cases[] = {
        {R"(<property fmtid="{F}" pid="2" name="A"><vt:lpwstr>  abc </vt:lpwstr></property>)", "string", "abc", "lpwstr"},
        {R"(<property pid="3" name="B"><vt:i4>42</vt:i4></property>)", "int", "42", "i4"},
        {R"(<property pid="3" name="B"><vt:bool>true</vt:bool></property>)", "bool", "true", "bool"},
        {R"(<property pid="3" name="B"><vt:filetime>2024-01-01T00:00:00Z</vt:filetime></property>)", "datetime",
         "2024-01-01T00:00:00Z", "filetime"},
        {R"(<property pid="3" name="B"><vt:r8>1.5</vt:r8></property>)", "float", "1.5", "r8"},
        {R"(<property pid="3" name="B"><vt:i3>7</vt:i3></property>)", "string", "7", "i3"},
        {R"(<property name="V"><vt:vector size="2" baseType="lpstr"><vt:lpstr>a</vt:lpstr><vt:lpstr>b</vt:lpstr></vt:vector></property>)",
         "string", "a|b", "vector"},
        {R"(<property name="V"><vt:vector size="2" baseType="variant"><vt:variant><vt:lpstr>x</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></property>)",
         "string", "x|2", "vector"},
        {R"(<property name="L" linkTarget="Total"><vt:lpwstr>ignored</vt:lpwstr></property>)", "link", "Total", "lpwstr"},
        {R"(<property name="E"/>)", "string", "", std::nullopt},
        {R"(<property name="T"><vt:lpwstr>a&amp;b<![CDATA[<c>]]></vt:lpwstr></property>)", "string", "a&b<c>", "lpwstr"},
    };
    for (const Case& c : cases) {
        auto list = dp::parse_custom_properties(custom(c.property));
        ASSERT_TRUE(list) << c.property << ": " << list.error().message;
        ASSERT_EQ(list->size(), 1u) << c.property;
        const auto& p = list->front();
        EXPECT_EQ(p.value_type, c.type) << c.property;
        EXPECT_EQ(p.value, c.value) << c.property;
        EXPECT_EQ(p.value_element, c.element) << c.property;
        EXPECT_EQ(p.xml_fragment, std::string(kCustomHead) + c.property + "</Properties>") << c.property;
    }
    auto attrs = dp::parse_custom_properties("\xEF\xBB\xBF" + custom(R"(<property fmtid="{F}" pid="+2" name="A"/><property pid="x"/>)"));
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->size(), 2u);
    EXPECT_EQ((*attrs)[0].fmtid, "{F}");
    EXPECT_EQ((*attrs)[0].pid, 2u);
    EXPECT_EQ((*attrs)[0].name, "A");
    EXPECT_EQ((*attrs)[1].pid, std::nullopt);
    EXPECT_EQ((*attrs)[1].name, "");

    const std::pair<std::string, std::string> errors[] = {
        {custom(R"(<property name="A"><vt:lpwstr>x</vt:i4></property>)"), "failed to parse docProps/custom.xml: "},
        {custom(R"(<property name="A"><vt:lpwstr>&nope;</vt:lpwstr></property>)"), "custom property text: unknown XML entity: nope"},
        {R"(<property name="A"/>)", "docProps/custom.xml property has no enclosing root element"},
        {"<Properties></property></Properties>", "failed to parse docProps/custom.xml: "},
    };
    for (const auto& [xml, message] : errors) {
        auto r = dp::parse_custom_properties(xml);
        ASSERT_FALSE(r) << xml;
        EXPECT_TRUE(r.error().message.starts_with(message)) << r.error().message;
    }
}

TEST(ThreadedComments, PersonsAndComments) {
    auto persons = parse_person_list(
        R"(<personList xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments">)"
        R"(<person displayName="Ann" id="{A1}"/><person id="" displayName="skip"/><x:person id="{B2}" userId="u" providerId="AD" xmlns:x="urn:x"/>)"
        R"(<person displayName="no id"/></personList>)");
    ASSERT_TRUE(persons) << persons.error().message;
    const std::vector<Person> want_persons = {{"{A1}", "Ann", std::nullopt, std::nullopt}, {"{B2}", "", "u", "AD"}};
    EXPECT_EQ(*persons, want_persons);

    auto comments = parse_threaded_comments(
        R"(<ThreadedComments xmlns="urn:t">)"
        R"(<threadedComment ref="B2" dT="2024-01-01T10:00:00.00" personId="{A1}" id="{1}" done="TRUE">)"
        R"(<text>Hi @Bob!</text><mentions><mention mentionpersonId="{B2}" mentionId="{m}" startIndex="3" length="4"/>)"
        R"(<mention mentionpersonId="{B2}" mentionId="{m}" startIndex="3" length="0"/>)"
        R"(<mention mentionpersonId="{B2}" mentionId="{m}" startIndex="-1" length="1"/>)"
        R"(<mention mentionpersonId="{B2}" startIndex="3" length="1"/></mentions></threadedComment>)"
        R"(<threadedComment ref="B2" personId="{B2}" id="{2}" parentId="{1}" done="yes"><text>a&amp;b<![CDATA[ <c> ]]></text></threadedComment>)"
        R"(<threadedComment ref="C3" id="{3}"/>)"
        R"(<threadedComment ref="D4" id="{4}" done="1"><text>first</text><text>last</text></threadedComment>)"
        R"(</ThreadedComments>)");
    ASSERT_TRUE(comments) << comments.error().message;
    ASSERT_EQ(comments->size(), 4u);
    ParsedThreadedComment first{"{1}", "B2", "{A1}", "2024-01-01T10:00:00.00", std::nullopt, true, "Hi @Bob!",
                                {ParsedThreadedCommentMention{"{B2}", "{m}", 3, 4}}};
    EXPECT_EQ((*comments)[0], first);
    EXPECT_EQ((*comments)[1].parent_id, "{1}");
    EXPECT_FALSE((*comments)[1].done);
    EXPECT_EQ((*comments)[1].text, "a&b <c> ");
    EXPECT_EQ((*comments)[2].text, "");
    EXPECT_EQ((*comments)[2].cell_reference, "C3");
    EXPECT_TRUE((*comments)[3].done);
    EXPECT_EQ((*comments)[3].text, "last");
}

TEST(ThreadedComments, Failures) {
    std::string deep = "<personList>";
    for (int i = 0; i < 300; ++i) deep += "<a>";
    struct Case {
        bool persons;
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {true, "<personList><person id=\"a\"></personList>", "failed to parse personList XML: "},
        {true, deep, "unsafe OOXML package: xml_depth_limit_exceeded"},
        {true, "<personList/><personList/>", "multiple XML document roots"},
        {false, "<ThreadedComments><threadedComment id=\"1\"><text>&nope;</text></threadedComment></ThreadedComments>",
         "threadedComments text: unknown XML entity: nope"},
        {false, "<ThreadedComments><threadedComment id=\"1\"><text>x</tex", "failed to parse threadedComments XML: "},
        {false, "<ThreadedComments/><ThreadedComments/>", "multiple XML document roots"},
        // A part that ends with a comment still open is an unfinished document.
        {false, "<ThreadedComments><threadedComment id=\"1\"><text>x</text></threadedComment><threadedComment id=\"2\">",
         "incomplete XML document"},
    };
    for (const Case& c : cases) {
        std::string message = c.persons ? parse_person_list(c.xml).error().message : parse_threaded_comments(c.xml).error().message;
        EXPECT_TRUE(message.starts_with(c.message)) << c.xml.substr(0, 60) << " -> " << message;
    }
}

}  // namespace
