#include "pelkxl_rels/rels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pr = pelkxl_rels;
using pr::RelId;
using pr::RelsGraph;
using pr::TargetMode;

namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view kWs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

std::string part(std::string_view body) { return std::string(kHead) + std::string(body) + "</Relationships>"; }

RelsGraph parsed(std::string_view xml) {
    auto g = RelsGraph::parse(xml);
    EXPECT_TRUE(g.has_value()) << (g ? "" : g.error());
    return g ? *g : RelsGraph();
}

}  // namespace

TEST(RelsGraph, SerializeGoldenBytes) {
    struct Case {
        const char* what;
        std::vector<pr::Relationship> rels;
        std::string body;
    };
    const std::vector<Case> cases{
        {"empty", {}, ""},
        {"external target with an ampersand",
         {{RelId("rId1"), "t", "a&b", TargetMode::External}},
         R"(<Relationship Id="rId1" Type="t" Target="a&amp;b" TargetMode="External"/>)"},
        {"internal has no mode", {{RelId("rId1"), "t", "a&b", TargetMode::Internal}},
         R"(<Relationship Id="rId1" Type="t" Target="a&amp;b"/>)"},
        {"the five escapes", {{RelId("r\"'"), "<t>", "&\"'<>", TargetMode::Internal}},
         R"(<Relationship Id="r&quot;&apos;" Type="&lt;t&gt;" Target="&amp;&quot;&apos;&lt;&gt;"/>)"},
        {"tab, LF and CR as references", {{RelId("rId2"), "a\tb", "x\ny\rz", TargetMode::Internal}},
         R"(<Relationship Id="rId2" Type="a&#9;b" Target="x&#10;y&#13;z"/>)"},
        {"order kept, non-ASCII unchanged",
         {{RelId("rId9"), "t", "é.xml", TargetMode::Internal}, {RelId("rId1"), "u", "http://x/", TargetMode::External}},
         "<Relationship Id=\"rId9\" Type=\"t\" Target=\"\xC3\xA9.xml\"/>"
         "<Relationship Id=\"rId1\" Type=\"u\" Target=\"http://x/\" TargetMode=\"External\"/>"},
    };
    for (const auto& c : cases) {
        RelsGraph g;
        for (const auto& r : c.rels) ASSERT_TRUE(g.add_with_id(r.id, r.rel_type, r.target, r.target_mode));
        auto out = g.serialize();
        ASSERT_TRUE(out.has_value()) << c.what;
        EXPECT_EQ(*out, part(c.body)) << c.what;
        // Written parts read back as the same relationships.
        EXPECT_EQ(parsed(*out).rels(), g.rels()) << c.what;
    }
}

TEST(RelsGraph, SerializeRefusesWhatXmlCannotCarry) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string("a\x01" "b"), "relationship rId1: Target holds U+0001, which XML 1.0 cannot carry"},
        {std::string("\x1F"), "relationship rId1: Target holds U+001F, which XML 1.0 cannot carry"},
        {std::string(1, '\0'), "relationship rId1: Target holds U+0000, which XML 1.0 cannot carry"},
        {"a\xEF\xBF\xBE", "relationship rId1: Target holds U+FFFE, which XML 1.0 cannot carry"},
        {"\xEF\xBF\xBF", "relationship rId1: Target holds U+FFFF, which XML 1.0 cannot carry"},
        {"a\xFF", "relationship rId1: Target is not UTF-8"},
    };
    for (const auto& [target, message] : cases) {
        RelsGraph g;
        ASSERT_TRUE(g.add("t", target, TargetMode::External));
        auto out = g.serialize();
        ASSERT_FALSE(out.has_value()) << message;
        EXPECT_EQ(out.error(), message);
    }
    RelsGraph g;
    ASSERT_TRUE(g.add(std::string("t\x02"), "x", TargetMode::Internal));
    EXPECT_EQ(g.serialize().error(), "relationship rId1: Type holds U+0002, which XML 1.0 cannot carry");
}

TEST(RelsGraph, ParseReadsRelationshipElements) {
    const auto g = parsed(
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="t1" Target="a.xml"/>)"
        R"(<p:Relationship Id="rId2" Type="t2" Target="b.xml" TargetMode="External"></p:Relationship>)"
        R"(<Relationship p:Id="rId3" Type="t3" Target="c.xml"/>)"
        R"(<Relationship Id="rId4" Type="t4"/>)"
        R"(<Other Id="rId5" Type="t5" Target="e.xml"/>)"
        R"(<x><Relationship Id="rId6" Type="" Target="" TargetMode="Internal"/></x>)"
        R"(<Relationship Id="rId7" Id="rId8" Type="t&amp;&#x41;" Target="a&#9;b	c&bogus;"/>)"
        R"(<Relationship Id="rId1" Type="dup" Target="d.xml"/>)"
        R"(</Relationships>)");
    const std::vector<pr::Relationship> want{
        {RelId("rId1"), "t1", "a.xml", TargetMode::Internal},
        {RelId("rId2"), "t2", "b.xml", TargetMode::External},
        {RelId("rId6"), "", "", TargetMode::Internal},
        // last attribute wins; references resolved, white space made a space,
        // a value that does not normalise kept raw
        {RelId("rId8"), "t&A", "a&#9;b\tc&bogus;", TargetMode::Internal},
        {RelId("rId1"), "dup", "d.xml", TargetMode::Internal},
    };
    EXPECT_EQ(g.rels(), want);
    EXPECT_EQ(g.next_id(), 9u);
}

TEST(RelsGraph, ParseErrors) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(<R><Relationship Id="a" Type="t" Target="x" TargetMode="external"/></R>)",
         "invalid relationship TargetMode"},
        // a bad mode fails even on an element that is otherwise skipped
        {R"(<R><Relationship Id="a" TargetMode="Externals"/></R>)", "invalid relationship TargetMode"},
        {R"(<R xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="q"/>)",
         "unbound relationship MC namespace: q"},
    };
    for (const auto& [xml, message] : cases) {
        auto g = RelsGraph::parse(xml);
        ASSERT_FALSE(g.has_value()) << xml;
        EXPECT_EQ(g.error(), message) << xml;
    }
    for (std::string_view xml : {"<R><Relationship Id=\"a\"", "<R></Q>", "<R>&amp</R>"}) {
        auto g = RelsGraph::parse(xml);
        ASSERT_FALSE(g.has_value()) << xml;
        EXPECT_TRUE(g.error().starts_with("XML parse error: ")) << g.error();
    }
}

TEST(RelsGraph, MarkupCompatibilitySelection) {
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    // An ignorable namespace: its elements are dropped, content of ours kept.
    auto g = parsed("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\" "
                    "xmlns:mc=\"" + mc + "\" xmlns:q=\"urn:q\" mc:Ignorable=\"q\">"
                    "<q:Relationship Id=\"rId1\" Type=\"t\" Target=\"hidden\"/>"
                    "<mc:AlternateContent><mc:Choice Requires=\"q\"><Relationship Id=\"rId2\" Type=\"t\" Target=\"c\"/></mc:Choice>"
                    "<mc:Fallback><Relationship Id=\"rId3\" Type=\"t\" Target=\"f\"/></mc:Fallback></mc:AlternateContent>"
                    "</Relationships>");
    ASSERT_EQ(g.rels().size(), 1u);
    EXPECT_EQ(g.rels()[0].target, "f");
    // Mentioned only in a comment: the same graph as without the comment.
    const std::string body = R"(<R><Relationship Id="rId3" Type="t" Target="x"/></R>)";
    EXPECT_EQ(parsed("<!-- " + mc + " -->" + body), parsed(body));
    // A namespace that must be understood and is not.
    auto refused = RelsGraph::parse("<R xmlns:mc=\"" + mc + "\" xmlns:q=\"urn:q\" mc:MustUnderstand=\"q\"/>");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "unsupported relationship MC MustUnderstand namespace: urn:q");
    // The namespace is found wherever it starts; a near miss is not it.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string head = "<R" + std::string(pad, ' ') + " xmlns:mc=\"";
        auto g = RelsGraph::parse(head + mc + "\" mc:Ignorable=\"q\"/>");
        ASSERT_FALSE(g.has_value()) << pad;
        EXPECT_EQ(g.error(), "unbound relationship MC namespace: q") << pad;
        std::string near = mc;
        char& c = near[near.size() - 1 - pad];
        c = c == 'x' ? 'y' : 'x';
        EXPECT_TRUE(RelsGraph::parse(head + near + "\" mc:Ignorable=\"q\"/>").has_value()) << pad;
    }
}

TEST(RelsGraph, NextIdFromParsedIds) {
    const std::vector<std::pair<std::vector<std::string>, std::uint32_t>> cases{
        {{"rId3", "x7", "rId10"}, 11},
        {{"a", "rIdx", "RID4"}, 1},
        {{}, 1},
        {{"rId4294967294"}, 4294967295u},
        {{"rId4294967295", "rId2"}, 4294967295u},
        {{"rId999999999"}, 1000000000u},
        {{"rId+0000000041"}, 42},
        {{"rId4294967296"}, 1},
        {{"rId12a", "rId-3", "rId+", "rId"}, 1},
    };
    for (const auto& [ids, next] : cases) {
        std::string body;
        for (const auto& id : ids) body += "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"x\"/>";
        EXPECT_EQ(parsed("<R>" + body + "</R>").next_id(), next) << body;
    }
    auto g = parsed(R"(<R><Relationship Id="rId3" Type="t" Target="a"/><Relationship Id="x7" Type="t" Target="a"/>)"
                    R"(<Relationship Id="rId10" Type="t" Target="a"/></R>)");
    EXPECT_EQ(g.add("t", "b", TargetMode::Internal)->text(), "rId11");
}

TEST(RelsGraph, AddAndAddWithId) {
    RelsGraph g;
    EXPECT_EQ(g.next_id(), 1u);
    EXPECT_EQ(g.add("t", "a", TargetMode::Internal)->text(), "rId1");
    EXPECT_EQ(g.add("t", "b", TargetMode::Internal)->text(), "rId2");
    ASSERT_TRUE(g.add("t", "c", TargetMode::Internal));
    EXPECT_EQ(g.next_id(), 4u);
    ASSERT_TRUE(g.add_with_id(RelId("rId9"), "t", "d", TargetMode::Internal));
    EXPECT_EQ(g.next_id(), 10u);
    ASSERT_TRUE(g.add_with_id(RelId("custom"), "t", "e", TargetMode::Internal));
    EXPECT_EQ(g.next_id(), 10u);
    auto dup = g.add_with_id(RelId("rId2"), "t", "f", TargetMode::Internal);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error(), "RelsGraph::add_with_id: id rId2 already present");
    EXPECT_EQ(g.rels().size(), 5u);
    EXPECT_EQ(g.get("rId2")->target, "b");
    EXPECT_EQ(g.add("t", "g", TargetMode::Internal)->text(), "rId10");

    // The counter at its end refuses instead of repeating or wrapping.
    RelsGraph full;
    ASSERT_TRUE(full.add_with_id(RelId("rId4294967295"), "t", "x", TargetMode::Internal));
    EXPECT_EQ(full.next_id(), 4294967295u);
    auto r = full.add("t", "y", TargetMode::Internal);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "RelsGraph::add: relationship ids exhausted");
    EXPECT_EQ(full.rels().size(), 1u);
}

TEST(RelsGraph, Lookups) {
    auto g = parsed(part(std::string(R"(<Relationship Id="rId1" Type=")") + std::string(kWs) +
                         R"(" Target="a"/><Relationship Id="rId2" Type="other" Target="b"/>)"
                         R"(<Relationship Id="rId2" Type=")" + std::string(kWs) + R"(" Target="c"/>)"));
    EXPECT_EQ(g.get("rId2")->target, "b");
    EXPECT_EQ(g.get("RID2"), nullptr);
    EXPECT_EQ(g.get("rId3"), nullptr);
    auto ws = g.find_by_type(kWs);
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0]->target, "a");
    EXPECT_EQ(ws[1]->target, "c");
    std::string upper(kWs);
    upper[upper.size() - 1] = 'T';
    EXPECT_TRUE(g.find_by_type(upper).empty());
}

TEST(RelId, NumericSuffix) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {"rId007", 7},           {"rId+7", 7},         {"rId4294967295", 4294967295u}, {"rId0", 0},
        {"rId", std::nullopt},   {"rId+", std::nullopt}, {"rId-3", std::nullopt},     {"rId1a", std::nullopt},
        {"rID1", std::nullopt},  {"rId4294967296", std::nullopt}, {"rId++1", std::nullopt}, {" rId1", std::nullopt},
        {"rId99999999999999999999", std::nullopt},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(RelId(id).numeric_suffix(), want) << id;
}

TEST(RelsPath, NamesOfRelationshipsParts) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels"},
        {"workbook.xml", "_rels/workbook.xml.rels"},
        {"/xl/workbook.xml", "/xl/_rels/workbook.xml.rels"},
        {"xl/", "xl/_rels/.rels"},
        {"", std::nullopt},
        {"[Content_Types].xml", std::nullopt},
        {"a/[Content_Types].xml", "a/_rels/[Content_Types].xml.rels"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(pr::rels_path_for(name), want) << name;
}

TEST(ResolveTarget, Table) {
    struct Case {
        std::string base, target, want;
    };
    const std::vector<Case> cases{
        {"xl/worksheets", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
        {"xl", "/xl/styles.xml", "xl/styles.xml"},
        {"", "../../a.xml", "a.xml"},
        {"xl", "./media//image1.png", "xl/media/image1.png"},
        {"xl", "", "xl"},
        {"xl", "media/image%201.png", "xl/media/image 1.png"},
        {"xl", "a%zz.xml", "xl/a%zz.xml"},
        {"xl", "a%FF.xml", "xl/a%FF.xml"},
        {"xl", "a%2541.xml", "xl/aA.xml"},
        {"xl", "a%2F..%2Fb", "xl/a/../b"},
        {"/xl//a/", "b/", "xl/a/b"},
        {"xl", "//x/../../y", "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(pr::resolve_target(c.base, c.target), c.want) << c.base << " " << c.target;
    // 17 nested encodings do not settle within 16 passes: left undecoded.
    std::string deep = "%41";
    for (int i = 0; i < 16; ++i) deep.insert(1, "25");
    EXPECT_EQ(pr::resolve_target("xl", deep), "xl/" + deep);
    deep.erase(1, 2);
    EXPECT_EQ(pr::resolve_target("xl", deep), "xl/A");
}

TEST(RelsGraph, HostileNesting) {
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    // Thousands of nested compatibility blocks, each declaring prefixes: the
    // relationship at the bottom of the chosen branches is read.
    std::string xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\" "
                      "xmlns:mc=\"" + mc + "\">";
    constexpr int kDepth = 5000;
    for (int i = 0; i < kDepth; ++i) {
        xml += "<mc:AlternateContent xmlns:q" + std::to_string(i) + "=\"urn:q\" mc:Ignorable=\"q" +
               std::to_string(i) + "\"><mc:Fallback>";
    }
    xml += R"(<Relationship Id="rId1" Type="t" Target="deep.xml"/>)";
    for (int i = 0; i < kDepth; ++i) xml += "</mc:Fallback></mc:AlternateContent>";
    xml += "</Relationships>";
    auto g = RelsGraph::parse(xml);
    ASSERT_TRUE(g.has_value()) << g.error();
    ASSERT_EQ(g->rels().size(), 1u);
    EXPECT_EQ(g->rels()[0].target, "deep.xml");

    // Nesting beyond the reader's depth limit is a parse error, not a crash.
    std::string deep = "<!-- " + mc + " -->";
    for (int i = 0; i < 70000; ++i) deep += "<a>";
    auto refused = RelsGraph::parse(deep);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("XML parse error: ")) << refused.error();
}

// The graph holds its relationships' texts: they outlive the input, and
// copies and moves keep them, across many relationships, many distinct
// types and a target longer than the graph's storage blocks.
// Empty types and targets have no bytes to keep or compare (UBSan checks the
// comparison of the second empty type against the first).
TEST(RelsGraph, EmptyTypesAndTargets) {
    auto g = parsed(R"(<R><Relationship Id="rId1" Type="" Target=""/><Relationship Id="rId2" Type="" Target=""/></R>)");
    ASSERT_EQ(g.rels().size(), 2u);
    EXPECT_EQ(g.rels()[1].rel_type, "");
    EXPECT_EQ(g.rels()[1].target, "");
    ASSERT_TRUE(g.add("", "", TargetMode::Internal));
    EXPECT_EQ(g.rels().size(), 3u);
    EXPECT_EQ(g.rels()[2].rel_type, "");
    EXPECT_EQ(RelsGraph(g), g);
}

TEST(RelsGraph, TextsOutliveInputAndSurviveCopiesAndMoves) {
    const std::string long_target(100000, 'a');
    std::vector<std::string> types, targets;
    std::string body;
    for (int i = 1; i <= 3000; ++i) {
        types.push_back("http://x/type" + std::to_string(i % 40));
        targets.push_back(i == 1500 ? long_target : "sheets/s" + std::to_string(i) + ".xml");
        body += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + types.back() + "\" Target=\"" +
                targets.back() + "\"/>";
    }
    std::optional<std::string> xml = part(body);
    std::optional<RelsGraph> original = parsed(*xml);
    xml.reset();
    const auto check = [&](const RelsGraph& g) {
        ASSERT_EQ(g.rels().size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(g.rels()[i].rel_type, types[i]);
            EXPECT_EQ(g.rels()[i].target, targets[i]);
        }
    };
    RelsGraph copy = *original;
    RelsGraph moved = std::move(*original);
    original.reset();
    check(copy);
    check(moved);
    EXPECT_EQ(copy, moved);
    RelsGraph assigned;
    ASSERT_TRUE(assigned.add("t", "x", TargetMode::Internal));
    assigned = copy;
    copy = RelsGraph();
    check(assigned);
    // Values taken from the graph itself can be added to it.
    ASSERT_TRUE(assigned.add(assigned.rels()[0].rel_type, assigned.rels()[1499].target, TargetMode::External));
    EXPECT_EQ(assigned.rels().back().target, long_target);
    EXPECT_EQ(assigned.rels().back().rel_type, types[0]);
}
