#include <gtest/gtest.h>

#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/persons_xml.hpp"
#include "pelkxl_writer/emit/threaded_comments_xml.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace wb = pelkxl_writer::model::workbook;
namespace tc = pelkxl_writer::emit::threaded_comments_xml;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const std::string kCommentsHead = kDecl + "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

std::string one_comment(mw::LegacyComment c) {
    mw::Worksheet s("S");
    s.comments["A1"] = std::move(c);
    wb::CommentAuthors authors;
    authors.intern("me");
    const std::string xml = pelkxl_writer::emit::comments_xml::emit(s, authors);
    const auto a = xml.find("<text>"), b = xml.rfind("</text>");
    return xml.substr(a + 6, b - a - 6);
}

}  // namespace

TEST(CommentsXml, OrderAuthorsAndTexts) {
    wb::CommentAuthors authors;
    mw::Worksheet s("S");
    EXPECT_EQ(pelkxl_writer::emit::comments_xml::emit(s, authors), "");
    s.comments["A2"] = {.text = " lead", .author_id = authors.intern("Ann <A>")};
    s.comments["A10"] = {.text = "plain", .author_id = authors.intern("Bob")};
    s.comments["B1"] = {.text = "", .author_id = 0};
    authors.intern("Other sheet's author");
    EXPECT_EQ(pelkxl_writer::emit::comments_xml::emit(s, authors),
              kCommentsHead +
                  "<authors><author>Ann &lt;A&gt;</author><author>Bob</author><author>Other sheet's author</author></authors>"
                  "<commentList><comment ref=\"A10\" authorId=\"1\"><text><t>plain</t></text></comment>"
                  "<comment ref=\"A2\" authorId=\"0\"><text><t xml:space=\"preserve\"> lead</t></text></comment>"
                  "<comment ref=\"B1\" authorId=\"0\"><text><t></t></text></comment></commentList></comments>");
}

TEST(CommentsXml, Bodies) {
    using F = mw::CommentRunFont;
    using C = mw::CommentRunColor;
    struct Case {
        mw::LegacyComment comment;
        const char* body;
    };
    const Case cases[] = {
        {{.text = "a\rb"}, "<t>a&#13;b</t>"},
        {{.text = "tail\xE2\x80\x83"}, "<t xml:space=\"preserve\">tail\xE2\x80\x83</t>"},
        {{.text = "ignored", .runs = std::vector<mw::CommentRun>{}}, ""},
        {{.runs = std::vector<mw::CommentRun>{{"x", {}}, {"y", F{.bold = false}}}},
         "<r><t>x</t></r><r><rPr><b val=\"0\"/></rPr><t>y</t></r>"},
        {{.runs = std::vector<mw::CommentRun>{{"z", F{.bold = true, .italic = true, .strike = false, .outline = true, .shadow = true,
                                                     .condense = false, .extend = true,
                                                     .color = C{.rgb = "FF0000", .theme = 1, .tint = -0.25},
                                                     .size = 12, .underline = "single", .vertical_align = "superscript",
                                                     .font_name = "Tahoma", .family = 2, .charset = -1, .scheme = "minor"}}}},
         "<r><rPr><b/><i/><strike val=\"0\"/><outline/><shadow/><condense val=\"0\"/><extend/><color rgb=\"FF0000\" "
         "tint=\"-0.25\"/><sz val=\"12\"/><u/><vertAlign val=\"superscript\"/><rFont val=\"Tahoma\"/><family val=\"2\"/>"
         "<charset val=\"-1\"/><scheme val=\"minor\"/></rPr><t>z</t></r>"},
        {{.runs = std::vector<mw::CommentRun>{{"", F{.color = C{.tint = 0.5}, .size = 10.5, .underline = ""}}}},
         "<r><rPr><color tint=\"0.5\"/><sz val=\"10.5\"/><u/></rPr><t></t></r>"},
        {{.runs = std::vector<mw::CommentRun>{{"", F{.color = C{.indexed = 81, .theme = 3}, .underline = "double"}},
                                              {"", F{.color = C{.theme = 3}}},
                                              {"", F{.color = C{.auto_color = false}}}}},
         "<r><rPr><color indexed=\"81\"/><u val=\"double\"/></rPr><t></t></r><r><rPr><color theme=\"3\"/></rPr><t></t></r>"
         "<r><rPr><color auto=\"0\"/></rPr><t></t></r>"},
    };
    for (const auto& c : cases) EXPECT_EQ(one_comment(c.comment), c.body);
}

TEST(ThreadedCommentsXml, PartAndPersons) {
    EXPECT_EQ(tc::emit({}), "");
    const std::vector<mw::ThreadedComment> comments = {
        {.id = "{1}", .cell_ref = "C3", .person_id = "{P}", .date_time = "2024-01-02T03:04:05.00", .text = "a<b",
         .mentions = {{.person_id = "{Q}", .mention_id = "{M}", .start_index = 2, .length = 4}}},
        {.id = "{2}", .cell_ref = "C3", .person_id = "{P}", .date_time = "x", .text = "reply", .parent_id = "{1}", .done = true},
    };
    EXPECT_EQ(tc::emit(comments),
              kDecl + "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
                      "<threadedComment ref=\"C3\" dT=\"2024-01-02T03:04:05.00\" personId=\"{P}\" id=\"{1}\"><text>a&lt;b</text>"
                      "<mentions><mention mentionpersonId=\"{Q}\" mentionId=\"{M}\" startIndex=\"2\" length=\"4\"/></mentions>"
                      "</threadedComment><threadedComment ref=\"C3\" dT=\"x\" personId=\"{P}\" id=\"{2}\" parentId=\"{1}\" "
                      "done=\"1\"><text>reply</text></threadedComment></ThreadedComments>");
    EXPECT_EQ(pelkxl_writer::emit::persons_xml::emit({}), "");
    EXPECT_EQ(pelkxl_writer::emit::persons_xml::emit({{"Ann \"A\"", "{P}", "ann@x", "AD"}, {}}),
              kDecl + "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
                      "<person displayName=\"Ann &quot;A&quot;\" id=\"{P}\" userId=\"ann@x\" providerId=\"AD\"/>"
                      "<person displayName=\"\" id=\"\" userId=\"\" providerId=\"\"/></personList>");
}

TEST(ThreadedCommentsXml, PlaceholdersForThreadRootsOnce) {
    wb::Workbook w;
    w.comment_authors.intern("Ann");
    w.sheets.emplace_back("A");
    w.sheets.emplace_back("B");
    w.sheets[0].comments["B2"] = {.text = "kept", .author_id = 0, .visible = true};
    w.sheets[0].threaded_comments = {{.id = "{r1}", .cell_ref = "C3"},
                                     {.id = "{x}", .cell_ref = "C3", .parent_id = "{r1}"},
                                     {.id = "{r2}", .cell_ref = "C3"},
                                     {.id = "{r3}", .cell_ref = "B2"},
                                     {.id = "{r4}", .cell_ref = "D4", .parent_id = "{gone}"}};
    w.sheets[1].threaded_comments = {{.id = "{r1}", .cell_ref = "A1"}};
    for (int pass = 0; pass < 2; ++pass) {
        tc::synthesize_legacy_placeholders(w);
        EXPECT_EQ(w.comment_authors.names(), (std::vector<std::string>{"Ann", "tc={r1}"}));
        ASSERT_EQ(w.sheets[0].comments.size(), 2u);
        EXPECT_EQ(w.sheets[0].comments.at("B2").text, "kept");
        const auto& p = w.sheets[0].comments.at("C3");
        EXPECT_EQ(p.text, "[Threaded comment]");
        EXPECT_EQ(p.author_id, 1u);
        EXPECT_FALSE(p.visible || p.runs || p.fill_picture || p.shape);
        EXPECT_EQ(w.sheets[1].comments.at("A1").author_id, 1u);
    }
}
