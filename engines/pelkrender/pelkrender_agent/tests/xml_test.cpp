#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "pelkrender_agent/xml.hpp"
#include "test_support/agent_xml_reference.hpp"

namespace xml = pelkrender_agent::xml;
using pelkrender_contract::engine::EngineError;

namespace {

std::string detail_of(std::string_view text) {
    auto d = xml::parse(text, "p.xml");
    if (d) return "ok";
    EXPECT_EQ(d.error().kind(), EngineError::Kind::InvalidInput);
    const std::string& m = d.error().message();
    const std::string prefix = "p.xml: malformed XML (";
    EXPECT_EQ(m.rfind(prefix, 0), 0u) << m;
    EXPECT_EQ(m.back(), ')');
    return m.substr(prefix.size(), m.size() - prefix.size() - 1);
}

std::string str(const base::Bytes& b) { return std::string(b.begin(), b.end()); }

using Pair = std::pair<std::string_view, std::string_view>;

std::vector<std::size_t> ids(xml::Element::Children c) { return {c.begin(), c.end()}; }

xml::Edit edit(std::size_t s, std::size_t e, std::string_view r) { return xml::Edit{s, e, base::to_bytes(r)}; }

}  // namespace

TEST(XmlParse, OffsetsAndDirectText) {
    const std::string text = "<a>x<b>y</b>z</a>";
    ASSERT_EQ(text.size(), 17u);
    auto d = xml::parse(text, "p.xml");
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->elements().size(), 2u);
    const auto& a = d->elements()[0];
    EXPECT_EQ(a.name(), "a");
    EXPECT_EQ(a.text(), "xz");
    EXPECT_EQ(a.start(), 0u);
    EXPECT_EQ(a.open_end(), 3u);
    EXPECT_EQ(a.close_start(), 13u);
    EXPECT_EQ(a.end(), 17u);
    EXPECT_FALSE(a.parent());
    EXPECT_EQ(ids(a.children()), std::vector<std::size_t>{1});
    const auto& b = d->elements()[1];
    EXPECT_EQ(b.text(), "y");
    EXPECT_EQ(b.parent(), 0u);
    EXPECT_EQ(b.start(), 4u);
    EXPECT_EQ(b.open_end(), 7u);
    EXPECT_EQ(b.close_start(), 8u);
    EXPECT_EQ(b.end(), 12u);
}

TEST(XmlParse, EmptyTagAndQuotedGreaterThan) {
    auto d = xml::parse(std::string_view("<a/>"), "p");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->elements().size(), 1u);
    EXPECT_EQ(d->elements()[0].open_end(), 4u);
    EXPECT_EQ(d->elements()[0].close_start(), 4u);
    EXPECT_EQ(d->elements()[0].end(), 4u);

    d = xml::parse(std::string_view(R"(<x:r a="1>2" b='q"/>' c = "&lt;&#65;"/>)"), "p");
    ASSERT_TRUE(d) << d.error().message();
    const auto& r = d->elements()[0];
    EXPECT_EQ(r.name(), "x:r");
    EXPECT_EQ(r.local(), "r");
    ASSERT_EQ(r.attrs().size(), 3u);
    EXPECT_EQ(r.attrs()[0], (Pair{"a", "1>2"}));
    EXPECT_EQ(r.attrs()[1].second, "q\"/>");
    EXPECT_EQ(r.attrs()[2], (Pair{"c", "<A"}));
    EXPECT_EQ(r.attr("b"), "q\"/>");
    EXPECT_FALSE(r.attr("d"));
}

TEST(XmlParse, RepeatedAttributesKeptFirstWins) {
    auto d = xml::parse(std::string_view(R"(<a k="1" k="2"/>)"), "p");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->elements()[0].attrs().size(), 2u);
    EXPECT_EQ(d->elements()[0].attr("k"), "1");
}

TEST(XmlParse, OutsideTextDroppedAndTopLevels) {
    auto d = xml::parse(std::string_view("lead<?xml version='1.0'?><!-- c --><a>1</a>mid<b/>tail"), "p");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->elements().size(), 2u);
    EXPECT_FALSE(d->elements()[0].parent());
    EXPECT_FALSE(d->elements()[1].parent());
    EXPECT_EQ(d->elements()[0].text(), "1");
    EXPECT_EQ(d->elements()[1].text(), "");
}

TEST(XmlParse, LineEndsAndCdata) {
    auto d = xml::parse(std::string_view("<a v=\"1\r\n2\">x\r\ny\rz<![CDATA[&amp;\r\n<]]></a>"), "p");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->elements()[0].text(), "x\ny\nz&amp;\n<");
    EXPECT_EQ(d->elements()[0].attrs()[0].second, "1\r\n2");
}

TEST(XmlParse, EndTagNameTrimmed) {
    auto d = xml::parse(std::string_view("<a>t</ a \t>"), "p");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->elements()[0].close_start(), 4u);
}

TEST(XmlParse, Errors) {
    struct Case {
        std::string text;
        const char* detail;
    } cases[] = {
        {"", "unclosed element"},
        {"just text", "unclosed element"},
        {"<a>", "unclosed element"},
        {"</a>", "stray end tag"},
        {"<a></b>", "mismatched end tag"},
        {"<a><?pi", "unterminated PI"},
        {"<a><!-- c ->", "unterminated comment"},
        {"<a><![CDATA[x]>", "unterminated CDATA"},
        {"<a><!DOCTYPE", "unterminated declaration"},
        {"<a></a", "unterminated end tag"},
        {"<a b='>'", "unterminated start tag"},
        {"<a><", "unterminated start tag"},
        {"<a b/>", "attribute without value"},
        {"<a b= />", "attribute value"},
        {"<a b=1/>", "unquoted attribute"},
        {"<a b=\"1/>", "unterminated start tag"},
        {"<a b=\"1\" c='2/>", "unterminated start tag"},
        {std::string("<a>\xff</a>"), "not UTF-8"},
        {std::string("<a>\xed\xa0\x80</a>"), "not UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail_of(c.text), c.detail) << c.text;
}

TEST(XmlParse, UnterminatedAttributeInsideTag) {
    // The tag closes outside quotes, but the attribute value's quote is never closed.
    EXPECT_EQ(detail_of("<a b'=\"'>"), "unterminated attribute");
}

TEST(XmlParse, NoDtdProcessingOrEntityExpansion) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<r x=\"&b;\">&b;&a;<!ENTITY c SYSTEM \"file:///etc/passwd\">&c;</r>";
    auto d = xml::parse(text, "p");
    ASSERT_TRUE(d) << d.error().message();
    // The DOCTYPE ends at its first '>'; the rest of its subset is text outside any element.
    const auto& r = d->elements().back();
    EXPECT_EQ(r.name(), "r");
    EXPECT_EQ(r.text(), "&b;&a;&c;");
    EXPECT_EQ(r.attr("x"), "&b;");
}

TEST(XmlParse, DeepNestingDoesNotRecurse) {
    const std::size_t depth = 200000;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<d>";
    for (std::size_t i = 0; i < depth; ++i) text += "</d>";
    auto d = xml::parse(text, "p");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->elements().size(), depth);
    EXPECT_EQ(d->elements().back().parent(), depth - 2);
    EXPECT_EQ(d->descendants(0, "d").size(), depth - 1);
    text.pop_back();
    EXPECT_EQ(detail_of(text), "unterminated end tag");
}

TEST(XmlParse, ReadsAsTheReference) {
    // Every case also runs through the quick path's fallbacks: white space other
    // than ASCII, names holding '/', '<' or quotes, attributes without spaces
    // between them, references, carriage returns, CDATA and comments in mixed content.
    std::vector<std::string> cases = {
        "<a>x<b>y</b>z</a>",
        "<r a='1'b=\"2\"c = '3' >t</r>",
        "<r\ta\v=\"1\"/>",
        "<r a\xC2\xA0" "=\"1\" \xE3\x80\x80" "b='2'/>",
        "<r a b=\"1\"/>",
        "<a/b>x</a/b>",
        "<a<b>x</a<b>",
        "<a\"x>y\"b>t</a\"x>y\"b>",
        "<a \"q\"=\"1\"/>",
        "<r v=\"&lt;&amp;&#65;&bogus;\">&lt;x&gt;&#x1F600;</r>",
        "<r>1\r\n2\r3<![CDATA[4\r\n&amp;]]><!--c-->5<?p?>6</r>",
        "<r>\n  <c>1</c>\n  <c/>\n  <c>&amp;</c>\n</r>",
        "<r><!--c-->only</r>",
        "<r><![CDATA[only]]></r>",
        "<r>a<x/>b<y>c</y>d</r>",
        "<r></ r\t>",
        "<r/ >",
        "<>x</>",
        "<r a='1'/><s b=\"&quot;\">t</s>tail",
        "<r a=\"1\"/ >",
        "<r a=\"1\"x/>",
        "<r a=\"1>\"/>",
        "<r a=>",
        "<r>x</s>",
        "<r \xC2\x85/>",
        "<\xE2\x80\x82>x</\xE2\x80\x82>",
        "<\va\v>x</\va\v>",
        "<a\v>x</a\v>",
    };
    // Random documents from fragments, some of them ill-formed.
    const char* pieces[] = {"<a>", "</a>", "<b x='1'>", "</b>", "<c/>", "t", "&amp;", "\r\n", "<![CDATA[d]]>",
                            "<!--m-->", " ", "<e y=\"&lt;\"z='2'/>", "\xC2\xA0", "<a\tq = \"v\" >", "&#65;", "\r"};
    std::uint32_t seed = 7;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string doc = "<r>";
        const int count = static_cast<int>(rnd(14));
        for (int i = 0; i < count; ++i) doc += pieces[rnd(std::size(pieces))];
        doc += "</r>";
        cases.push_back(doc);
    }
    for (const std::string& text : cases) {
        const auto [ref, detail] = agent_test::reference_parse(text);
        auto d = xml::parse(text, "p");
        if (!detail.empty()) {
            ASSERT_FALSE(d) << text;
            EXPECT_EQ(d.error().message(), "p: malformed XML (" + detail + ")") << text;
            continue;
        }
        ASSERT_TRUE(d) << text << ": " << d.error().message();
        EXPECT_EQ(agent_test::compare_with_reference(text, *d, ref), "") << text;
    }
    // The block index reads the same parts the same way.
    for (const std::string& text : cases) {
        for (std::string_view container : {"r", "a", "b", "e"}) {
            EXPECT_EQ(agent_test::compare_blocks_with_document(text, container), "") << container << " in " << text;
        }
    }
}

TEST(XmlParse, TablesStayWithinTheBudget) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "<a k=\"v\"/>";
    auto d = xml::parse(many, "big.xml");
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->elements().size(), 100000u);
    EXPECT_EQ(d->elements()[99999].attr("k"), "v");
    for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{1} << 20}) {
        auto over = xml::parse(many, "big.xml", budget);
        ASSERT_FALSE(over) << budget;
        EXPECT_EQ(over.error().kind(), EngineError::Kind::InvalidInput);
        EXPECT_EQ(over.error().message(),
                  "big.xml: XML document too large (its tables need more than " + std::to_string(budget) + " bytes)");
    }
    // Room enough for what the parse finds.
    EXPECT_TRUE(xml::parse(many, "big.xml", std::uint64_t{8} << 20));
}

TEST(XmlDoc, CopiesAndMovesOutliveTheOriginal) {
    // Enough elements to fill more than one chunk of the tables.
    std::string text = "<r>";
    for (int i = 0; i < 600000; ++i) text += (i % 2 ? "<a k=\"&amp;\"/>" : "<b>t</b>");
    text += "</r>";
    std::optional<xml::Doc> copy, moved;
    {
        auto d = xml::parse(text, "p");
        ASSERT_TRUE(d) << d.error().message();
        copy = *d;
        moved = std::move(*d);
    }
    for (const xml::Doc* doc : {&*copy, &*moved}) {
        ASSERT_EQ(doc->elements().size(), 600001u);
        const xml::Element last = doc->elements().back();
        EXPECT_EQ(last.name(), "a");
        EXPECT_EQ(last.attr("k"), "&");
        EXPECT_EQ(last.parent(), 0u);
        EXPECT_EQ(doc->element(599999).text(), "t");
        EXPECT_EQ(doc->element(0).children().size(), 600000u);
    }
}

TEST(XmlDoc, Accessors) {
    auto d = xml::parse(std::string_view("<r><si><t>a</t><x><t>b</t></x></si><si><t>c</t></si><t>d</t></r>"), "p");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->descendants(0, "t"), (std::vector<std::size_t>{2, 4, 6, 7}));
    EXPECT_EQ(d->children_named(0, "si"), (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(d->child(0, "t"), 7u);
    EXPECT_FALSE(d->child(0, "zz"));
    EXPECT_EQ(d->first("r"), 0u);
    EXPECT_EQ(d->first("t"), 2u);
    EXPECT_FALSE(d->first("q"));
    EXPECT_EQ(d->text_of(1, "t"), "ab");
    EXPECT_EQ(d->text_of(0, "t"), "abcd");
    EXPECT_EQ(d->text_of(2, "t"), "");
}

TEST(XmlDecode, References) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#65;&#x41;&#+65;&#x+41;&#X41;", "AAAA&#X41;"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&nbsp;&#xD800;&#4294967296;&#x110000;&#;&#x;&#+;", "&nbsp;&#xD800;&#4294967296;&#x110000;&#;&#x;&#+;"},
        {"a & b &lt c", "a & b &lt c"},
        {"&amp;amp;", "&amp;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#4294967295;", "&#4294967295;"},
        {"&#-1;", "&#-1;"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml::decode(c.in), c.out) << c.in;
}

TEST(XmlEscape, FourCharacters) {
    EXPECT_EQ(xml::escape("&<>\"'"), "&amp;&lt;&gt;&quot;'");
    EXPECT_EQ(xml::escape("a\x01z"), "a\x01z");
}

TEST(XmlNextToken, Tokens) {
    const std::string_view text = "hi<a b='1'/><!--c--><![CDATA[x]]></ a >";
    auto t = xml::next_token(text, 0, "p");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<xml::TextRun>(t->token).text, "hi");
    t = xml::next_token(text, t->end, "p");
    ASSERT_TRUE(t);
    const auto& st = std::get<xml::StartTag>(t->token);
    EXPECT_EQ(st.name, "a");
    EXPECT_EQ(st.attrs, " b='1'");
    EXPECT_TRUE(st.self_closing);
    t = xml::next_token(text, t->end, "p");
    ASSERT_TRUE(t);
    EXPECT_TRUE(std::holds_alternative<xml::Skipped>(t->token));
    t = xml::next_token(text, t->end, "p");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<xml::CData>(t->token).content, "x");
    t = xml::next_token(text, t->end, "p");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<xml::EndTag>(t->token).name, "a");
    EXPECT_EQ(t->end, text.size());
    auto bad = xml::next_token("<!-- x", 0, "q.xml");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "q.xml: malformed XML (unterminated comment)");
    // No token begins at or past the end.
    for (std::size_t at : {text.size(), text.size() + 5}) {
        auto none = xml::next_token(text, at, "p");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().kind(), EngineError::Kind::Internal);
    }
    EXPECT_FALSE(xml::next_token("", 0, "p"));
}

TEST(XmlSplice, Ordering) {
    const std::string text = "0123456789";
    auto r = xml::splice(text, {edit(0, 0, "A"), edit(0, 0, "B")});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), "BA0123456789");

    r = xml::splice(text, {edit(2, 5, "R"), edit(2, 2, "I")});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), "01IR56789");
    // Listed the other way round, the replacement eats the inserted byte.
    r = xml::splice(text, {edit(2, 2, "I"), edit(2, 5, "R")});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), "01R456789");

    auto up = xml::splice(text, {edit(1, 2, "x"), edit(6, 8, "yy")});
    auto down = xml::splice(text, {edit(6, 8, "yy"), edit(1, 2, "x")});
    ASSERT_TRUE(up && down);
    EXPECT_EQ(str(*up), "0x2345yy89");
    EXPECT_EQ(*up, *down);

    r = xml::splice(text, {edit(0, 10, "")});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    r = xml::splice(text, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), text);
    r = xml::splice(text, {edit(10, 10, "!")});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), text + "!");
}

TEST(XmlSplice, OverlappingEditsActOnEachOther) {
    // [5, 8) first (largest start), then [2, 6) against the shortened buffer "01234Z89".
    auto r = xml::splice(std::string_view("0123456789"), {edit(2, 6, "y"), edit(5, 8, "Z")});
    ASSERT_TRUE(r);
    EXPECT_EQ(str(*r), "01y89");
}

TEST(XmlSplice, MatchesOneAtATimeOnRandomLists) {
    // The single pass must equal repeated application; compare against a naive model.
    std::uint32_t seed = 12345;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    for (int round = 0; round < 2000; ++round) {
        std::vector<xml::Edit> edits;
        const int count = static_cast<int>(rnd(5));
        for (int i = 0; i < count; ++i) {
            std::size_t s = rnd(27);
            std::size_t e = s + rnd(4);
            if (e > 26) e = 26;
            if (rnd(2)) e = s;
            edits.push_back(edit(s, e, std::string(rnd(3), static_cast<char>('A' + i))));
        }
        std::vector<xml::Edit> sorted = edits;
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.start > b.start; });
        std::string model = text;
        bool in_range = true;
        for (const auto& e : sorted) {
            if (e.end > model.size()) {
                in_range = false;
                break;
            }
            model.replace(e.start, e.end - e.start, str(e.replacement));
        }
        auto r = xml::splice(text, edits);
        if (!in_range) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(str(*r), model) << round;
    }
}

TEST(XmlSplice, EditOutsideBufferRefusesWholeSplice) {
    const std::string text = "<a>x</a>";
    for (auto bad : {edit(3, 99, "z"), edit(9, 9, "z"), edit(5, 4, "z")}) {
        auto r = xml::splice(text, {edit(0, 0, "keep"), std::move(bad)});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), EngineError::Kind::Internal);
        EXPECT_NE(r.error().message().find("does not lie within"), std::string::npos) << r.error().message();
    }
    // In range against the original text, beyond the buffer once an earlier edit shrank it.
    auto r = xml::splice(text, {edit(6, 8, ""), edit(5, 8, "")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), EngineError::Kind::Internal);
}

TEST(XmlShared, CacheSharesSmallPartsOnly) {
    std::thread([] {
        const std::string small = "<a>1</a>";
        auto a = xml::parse_shared(small, "s.xml");
        auto b = xml::parse_shared(small, "s.xml");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->get(), b->get());
        auto c = xml::parse_shared(std::string_view("<a>2</a>"), "s.xml");
        ASSERT_TRUE(c);
        EXPECT_NE(a->get(), c->get());
        EXPECT_EQ((*a)->elements()[0].text(), "1");  // an old handle stays valid

        std::string at_limit = "<a>" + std::string(65536 - 7, 'x') + "</a>";
        ASSERT_EQ(at_limit.size(), 65536u);
        auto l1 = xml::parse_shared(at_limit, "l.xml");
        auto l2 = xml::parse_shared(at_limit, "l.xml");
        EXPECT_EQ(l1->get(), l2->get());
        std::string over = at_limit + " ";
        auto o1 = xml::parse_shared(over, "o.xml");
        auto o2 = xml::parse_shared(over, "o.xml");
        EXPECT_NE(o1->get(), o2->get());

        auto bad = xml::parse_shared(std::string_view("<a>"), "s.xml");
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().message(), "s.xml: malformed XML (unclosed element)");
        EXPECT_EQ(xml::parse_shared(std::string_view("<a>2</a>"), "s.xml")->get(), c->get());
    }).join();
}

TEST(XmlShared, LongPartNamesBypassTheCache) {
    std::thread([] {
        const std::string text = "<a/>";
        const std::string at_limit(1024, 'n');
        EXPECT_EQ(xml::parse_shared(text, at_limit)->get(), xml::parse_shared(text, at_limit)->get());
        const std::string over(1025, 'n');
        EXPECT_NE(xml::parse_shared(text, over)->get(), xml::parse_shared(text, over)->get());
        // The bypass leaves the cached entry alone.
        auto kept = *xml::parse_shared(text, at_limit);
        (void)xml::parse_shared(text, over);
        EXPECT_EQ(xml::parse_shared(text, at_limit)->get(), kept.get());
    }).join();
}

TEST(XmlShared, WholesaleEmptyingAt128Entries) {
    std::thread([] {
        const std::string text = "<a/>";
        std::vector<xml::SharedDoc> docs;
        for (int i = 0; i < 128; ++i) docs.push_back(*xml::parse_shared(text, "p" + std::to_string(i)));
        // All 128 are cached.
        for (int i = 0; i < 128; ++i) {
            EXPECT_EQ(xml::parse_shared(text, "p" + std::to_string(i))->get(), docs[i].get()) << i;
        }
        // The 129th empties the cache before entering.
        auto extra = *xml::parse_shared(text, "p128");
        EXPECT_EQ(xml::parse_shared(text, "p128")->get(), extra.get());
        EXPECT_NE(xml::parse_shared(text, "p0")->get(), docs[0].get());
    }).join();
}

TEST(XmlShared, ByteBudgetEmptiesCache) {
    std::thread([] {
        const std::string big = "<a>" + std::string(60000, 'x') + "</a>";
        std::vector<xml::SharedDoc> docs;
        for (int i = 0; i < 4; ++i) docs.push_back(*xml::parse_shared(big, "b" + std::to_string(i)));
        EXPECT_EQ(xml::parse_shared(big, "b0")->get(), docs[0].get());
        // 4 * 60007 + 60007 > 262144: the fifth empties the cache.
        auto fifth = *xml::parse_shared(big, "b4");
        EXPECT_NE(xml::parse_shared(big, "b0")->get(), docs[0].get());
    }).join();
}
