#include "pelkxl_rels/markup_compat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mc = pelkxl_rels::markup_compat;
namespace xp = base::xml_pull;

namespace {

constexpr std::string_view kRels = "http://schemas.openxmlformats.org/package/2006/relationships";

bool rels_understood(std::string_view uri) {
    return uri == kRels || uri == "http://purl.oclc.org/ooxml/package/relationships" ||
           uri == mc::kMarkupCompatibilityNamespace;
}

struct Outcome {
    std::string visible;  // names of visible tags and visible texts, in order
    std::string error;
};

// Reads `xml` through a selection; visible start tags as "<name", end tags as
// ">", empty tags as "<name/", text as its content.
Outcome read(std::string_view xml) {
    xp::Options options;
    xp::Reader reader(xml, options);
    mc::McSelection sel(rels_understood, "relationship");
    Outcome out;
    for (;;) {
        auto ev = reader.next();
        if (!ev) {
            out.error = "reader: " + ev.error().message;
            return out;
        }
        if (ev->kind == xp::EventKind::Eof) return out;
        auto visible = sel.event(*ev);
        if (!visible) {
            out.error = visible.error();
            return out;
        }
        if (!*visible) continue;
        switch (ev->kind) {
            case xp::EventKind::Start: out.visible += "<" + std::string(ev->name()) + " "; break;
            case xp::EventKind::Empty: out.visible += "<" + std::string(ev->name()) + "/ "; break;
            case xp::EventKind::End: out.visible += "> "; break;
            case xp::EventKind::Text: out.visible += std::string(ev->content) + " "; break;
            default: break;
        }
    }
}

const std::string kMcDecl = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
const std::string kRDecl = "xmlns:r=\"http://schemas.openxmlformats.org/package/2006/relationships\"";

std::string root(std::string_view body, std::string_view extra = "") {
    return "<root " + kMcDecl + " " + kRDecl + " xmlns:x=\"urn:x\" " + std::string(extra) + ">" + std::string(body) +
           "</root>";
}

}  // namespace

TEST(McSelection, Rules) {
    struct Case {
        std::string what;
        std::string xml;
        std::string visible;
    };
    const std::vector<Case> cases{
        {"unsatisfied choice, then fallback",
         root("<mc:AlternateContent><mc:Choice Requires=\"x\">c</mc:Choice><mc:Fallback>f</mc:Fallback>"
              "</mc:AlternateContent>"),
         "<root f > "},
        {"two satisfied choices and a fallback",
         root("<mc:AlternateContent><mc:Choice Requires=\"r\">c1</mc:Choice><mc:Choice Requires=\"r mc\">c2"
              "</mc:Choice><mc:Fallback>f</mc:Fallback></mc:AlternateContent>"),
         "<root c1 > "},
        {"fallback before a satisfied choice",
         root("<mc:AlternateContent><mc:Fallback>f</mc:Fallback><mc:Choice Requires=\"r\">c</mc:Choice>"
              "</mc:AlternateContent>"),
         "<root f > "},
        {"choice without Requires or with an empty one",
         root("<mc:AlternateContent><mc:Choice>a</mc:Choice><mc:Choice Requires=\" \">b</mc:Choice>"
              "<mc:Choice Requires=\"r undeclared\">c</mc:Choice><mc:Choice mc:Requires=\"r\">d</mc:Choice>"
              "</mc:AlternateContent>"),
         "<root > "},
        {"choice outside AlternateContent", root("<mc:Choice Requires=\"r\">c<r:a/></mc:Choice>t"), "<root t > "},
        {"fallback inside a choice", root("<mc:AlternateContent><mc:Choice Requires=\"r\"><mc:Fallback>f"
                                          "</mc:Fallback>c</mc:Choice></mc:AlternateContent>"),
         "<root c > "},
        {"content of the chosen branch keeps its tags",
         root("<mc:AlternateContent><mc:Fallback><r:a>t</r:a><r:b/></mc:Fallback></mc:AlternateContent>"),
         "<root <r:a t > <r:b/ > "},
        {"hidden AlternateContent hides its branches",
         root("<mc:AlternateContent><mc:Choice Requires=\"x\"><mc:AlternateContent><mc:Fallback>in</mc:Fallback>"
              "</mc:AlternateContent></mc:Choice><mc:Fallback>out</mc:Fallback></mc:AlternateContent>"),
         "<root out > "},
        {"ignorable element hidden with content", root("<x:e>t<r:a/></x:e><r:b/>", "mc:Ignorable=\"x\""),
         "<root <r:b/ > "},
        {"ignorable element with ProcessContent keeps its children",
         root("<x:e>t<r:a/><x:f>u</x:f></x:e>", "mc:Ignorable=\"x\" mc:ProcessContent=\"x:e\""),
         "<root t <r:a/ > "},
        {"ProcessContent takes no wildcard", root("<x:e>t</x:e>", "mc:Ignorable=\"x\" mc:ProcessContent=\"x:*\""),
         "<root > "},
        {"ignorable understood namespace stays visible", root("<r:a/>", "mc:Ignorable=\"r\""), "<root <r:a/ > "},
        {"unknown namespace not ignorable stays visible", root("<x:e>t</x:e>"), "<root <x:e t > > "},
        {"element ignoring its own namespace",
         "<x:e xmlns:x=\"urn:x\" " + kMcDecl + " mc:Ignorable=\"x\">t</x:e><after/>", "<after/ "},
        {"Ignorable ends with its element",
         root("<r:a mc:Ignorable=\"x\"><x:e/></r:a><x:e/>"), "<root <r:a > <x:e/ > "},
        {"other markup-compatibility element hidden", root("<mc:Other>t</mc:Other>"), "<root > "},
        {"attribute prefix bound elsewhere is not a compatibility attribute",
         root("<x:e>t</x:e>", "x:Ignorable=\"x\""), "<root <x:e t > > "},
        {"namespace declared on the element applies to its own name",
         "<m:AlternateContent xmlns:m=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
         "<m:Fallback>f</m:Fallback></m:AlternateContent><m:Fallback/>",
         "f <m:Fallback/ "},
        {"declaration ends with its element",
         "<a><b xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"/>"
         "<mc:Choice/></a>",
         "<a <b/ <mc:Choice/ > "},
        {"default namespace binding", "<AlternateContent xmlns=\"http://schemas.openxmlformats.org/markup-"
                                      "compatibility/2006\"><Fallback>f</Fallback></AlternateContent>",
         "f "},
        {"MustUnderstand of an understood namespace", root("<r:a/>", "mc:MustUnderstand=\"r\""), "<root <r:a/ > "},
        {"text outside any element", "t<a/>", "t <a/ "},
    };
    for (const auto& c : cases) {
        auto got = read(c.xml);
        EXPECT_EQ(got.error, "") << c.what;
        EXPECT_EQ(got.visible, c.visible) << c.what;
    }
}

TEST(McSelection, ErrorTexts) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {root("", "mc:Ignorable=\"x y\""), "unbound relationship MC namespace: y"},
        {root("", "mc:ProcessContent=\"q:e\""), "unbound relationship MC namespace: q:e"},
        {root("", "mc:ProcessContent=\"e\""), "unbound relationship MC namespace: e"},
        {root("", "mc:MustUnderstand=\"x\""), "unsupported relationship MC MustUnderstand namespace: urn:x"},
        {root("", "mc:Ignorable=\"&bad;\""), "relationship MC attribute: unknown XML entity: bad"},
        {"<a xmlns:q=\"&bad;\"/>", "relationship MC namespace: unknown XML entity: bad"},
        // A namespace declaration is read even where the element is hidden.
        {root("<mc:Choice><z xmlns:q=\"&bad;\"/></mc:Choice>"), "relationship MC namespace: unknown XML entity: bad"},
    };
    for (const auto& [xml, error] : cases) EXPECT_EQ(read(xml).error, error) << xml;
    // Compatibility attributes of hidden elements are not processed.
    EXPECT_EQ(read(root("<mc:Choice><z mc:Ignorable=\"nope\"/></mc:Choice>")).error, "");
}

TEST(McSelection, EndWithoutScopeAndOtherEvents) {
    mc::McSelection sel(rels_understood, "worksheet");
    xp::Options options;
    options.allow_unmatched_ends = true;
    options.check_end_names = false;
    xp::Reader reader(std::string_view("</x>t<!--c-->"), options);
    auto end = reader.next();
    ASSERT_TRUE(end && end->is_end());
    EXPECT_EQ(sel.event(*end), true == false);
    auto text = reader.next();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(sel.event(*text), true);
    EXPECT_TRUE(sel.scopes().empty());
}
