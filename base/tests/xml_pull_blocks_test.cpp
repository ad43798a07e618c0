// The block-bitmap reader against the plain byte-walk reference: the same
// events, states and errors at every offset relative to the 64-byte blocks,
// the bitmap chunks and the UTF-8 look-ahead, in buffer and stream mode; and
// the batch call against next().
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "support/xml_pull_account.hpp"
#include "support/xml_pull_reference.hpp"
#include "test_support/test_support.hpp"

namespace xp = base::xml_pull;
using test_support::ChunkSource;
using base_test::ReferenceReader;

namespace {

std::vector<xp::Options> option_sets() {
    std::vector<xp::Options> sets(5);
    sets[1].namespaces = true;
    sets[2].check_end_names = false;
    sets[2].allow_unmatched_ends = true;
    sets[2].allow_dangling_amp = true;
    sets[2].check_comments = true;
    sets[2].check_utf8 = false;
    sets[3].max_token_bytes = 40;
    sets[4].max_depth = 2;
    return sets;
}

std::string buffer_account(std::string_view doc, const xp::Options& o) {
    xp::Reader r(doc, o);
    return base_test::xml_pull_account(r, doc);
}

std::string reference_account(std::string_view doc, const xp::Options& o) {
    ReferenceReader r(doc, o);
    return base_test::xml_pull_account(r, doc);
}

std::string stream_account(std::string_view doc, xp::Options o, std::size_t buffer, std::size_t chunk) {
    o.buffer_bytes = buffer;
    ChunkSource src(doc, chunk);
    xp::Reader r(src, o);
    return base_test::xml_pull_account(r, doc);
}

std::string reference_stream_account(std::string_view doc, xp::Options o, std::size_t buffer, std::size_t chunk) {
    o.buffer_bytes = buffer;
    ChunkSource src(doc, chunk);
    ReferenceReader r(src, o);
    return base_test::xml_pull_account(r, doc);
}

// A tag with `n` distinct attributes and then repeats of two of them.
std::string many_attributes(int n) {
    std::string t = "<m";
    for (int i = 0; i < n; ++i) t += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return t + " a" + std::to_string(n - 2) + "=\"x\" a1='y'/>";
}

// Pieces that take different paths through the bitmaps: plain tags, quotes of
// both kinds, '>' and '<' inside values, faults inside tags, names and values
// across block ends, references, the other markup, UTF-8 good and bad.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> p = {
        many_attributes(15),
        many_attributes(16),
        many_attributes(17),
        many_attributes(20),
        "<c r=\"A1\" s=\"1\" t=\"s\"><v>12</v></c>",
        "<a b='1' c=\"2\"/>",
        "<a b=\">\" c='>'>x</a>",
        "<a b=\"<\">y</a>",
        "<a b=\"1\" <c/>",
        "<a b=\"1>",
        "<a b=\"x\"c=\"y\">t</a>",
        "<a b=\"x\" c=\"y\" / >",
        "<row r=\"1\" spans=\"1:12\" ht=\"15\" customHeight=\"1\" x14ac:dyDescent=\"0.25\"><c r=\"B1\"/></row>",
        "<t v=\"" + std::string(150, 'q') + "'" + std::string(30, '>') + "\">" + std::string(130, 'z') + "</t>",
        "<t v='" + std::string(70, '"') + "'/>",
        "<x>" + std::string(100, 'w') + "&amp;" + std::string(70, 'w') + "</x>",
        "<q></r>",
        "<q></q >",
        "<q></q\t>",
        "<q></qq>",
        "<q></q",
        "</q>",
        "<" + std::string(63, 'n') + "></" + std::string(63, 'n') + ">",
        "<" + std::string(65, 'n') + "/>",
        "<" + std::string(64, 'n') + "></" + std::string(65, 'n') + ">",
        "<1a/>",
        "<a=b/>",
        "<a\"b/>",
        "<a\x01/>",
        "< a/>",
        "<a b=c/>",
        "<a b/>",
        "<a b=\"&bad;\" c=\"&#10;\"/>",
        "a > b ' \" = / c",
        "&#65;&amp;&#x1F600;",
        "& x",
        "&;",
        "&" + std::string(80, 'e') + ";",
        "<?pi x?><?xml version=\"1.0\"?><!-- c - d --><![CDATA[<>&]]>",
        "<!DOCTYPE r [<!ENTITY e \"a>b\">]>",
        "<!-- x -- y -->",
        "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>",
        "<a \xC3\xA9=\"\xE2\x82\xAC\"/>",
        "\xC3",
        "\xE2\x82<",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xF0\x80\x80\xAF",
        "\x80",
        "\xFF",
        "<a b=\"\xFE\"/>",
        "</\xC3\xA9>",
        "<",
        "<!",
        "<?",
        "&",
    };
    return p;
}

TEST(XmlPullBlocks, SameAccountAsReferenceAtEveryBlockOffset) {
    const auto sets = option_sets();
    for (const std::string& piece : pieces()) {
        for (std::size_t shift = 0; shift <= 140; ++shift) {
            // Inside an element, or ending the input with the piece's last byte.
            const std::string doc = shift % 2 ? "<r>" + std::string(shift, ' ') + piece + "</r>"
                                              : std::string(shift, ' ') + piece;
            for (std::size_t s = 0; s < sets.size(); ++s) {
                const std::string want = reference_account(doc, sets[s]);
                ASSERT_EQ(buffer_account(doc, sets[s]), want) << "options " << s << ", shift " << shift << ": " << doc;
                if (shift % 13 < 2) {
                    ASSERT_EQ(stream_account(doc, sets[s], 16, 7), want) << "options " << s << ": " << doc;
                }
            }
        }
    }
}

// Documents beyond one bitmap chunk (4 KiB) and the UTF-8 look-ahead (64 KiB):
// many-byte characters everywhere and one fault near a boundary.
TEST(XmlPullBlocks, SameAccountAsReferenceAcrossChunksAndLookAhead) {
    std::string body;
    for (int i = 0; body.size() < 70000; ++i) {
        body += "<c r=\"A" + std::to_string(i) + "\" t='s'><v>" + std::to_string(i * 7) + "</v><t>\xC3\xA9t\xE2\x82\xAC " +
                std::string(std::size_t(i % 70), 'x') + "</t></c>";
    }
    const std::string good = "<r>" + body + "</r>";
    const std::vector<std::size_t> at = {4095, 4096, 65535, 65536, 65537};
    std::vector<std::string> docs = {good};
    for (std::size_t p : at) {
        for (const char* fault : {"\xFF", "\xC3", "<"}) {
            std::string d = good;
            d.insert(p, fault);
            docs.push_back(std::move(d));
        }
    }
    const auto sets = option_sets();
    for (const std::string& doc : docs) {
        for (std::size_t s : {0, 3}) {
            const std::string want = reference_account(doc, sets[s]);
            ASSERT_EQ(buffer_account(doc, sets[s]), want) << "options " << s;
            ASSERT_EQ(stream_account(doc, sets[s], 1000, 333), want) << "options " << s;
            ASSERT_EQ(reference_stream_account(doc, sets[s], 1000, 333), want) << "options " << s;
        }
    }
}

// Random documents from tag, text and markup pieces, then the same with one
// byte changed, cut short or with a piece of fault put in.
TEST(XmlPullBlocks, SameAccountAsReferenceForRandomDocuments) {
    std::mt19937 rng(20261217);
    auto pick = [&](const std::vector<std::string>& l) -> const std::string& { return l[rng() % l.size()]; };
    const std::vector<std::string> names = {"a", "p:b", "row", "c", "xmlns:q", std::string(70, 'm')};
    const std::vector<std::string> values = {"\"A1\"", "'1'", "\"a&amp;b\"", "'x&#10;y'", "\"urn:q\"", "\"\"", "'>'",
                                             "\"" + std::string(90, 'v') + "\"", "\"<\""};
    const std::vector<std::string> texts = {"12", " text ", "\r\n", "\xC3\xA9t\xC3\xA9", std::string(100, 'y'),
                                            "&amp;", "&#65;", "<!-- n -->", "<![CDATA[x]]>", "<?p d?>"};
    const auto sets = option_sets();
    for (int round = 0; round < 300; ++round) {
        std::string d;
        std::vector<std::string> open;
        for (int k = 0, steps = 3 + int(rng() % 60); k < steps; ++k) {
            switch (rng() % 4) {
                case 0: {
                    const std::string& name = pick(names);
                    d += "<" + name;
                    for (int a = 0, n = int(rng() % 5); a < n; ++a) d += " " + pick(names) + "=" + pick(values);
                    if (rng() % 3 == 0) {
                        d += "/>";
                    } else {
                        d += ">";
                        open.push_back(name);
                    }
                    break;
                }
                case 1:
                    if (!open.empty()) {
                        d += "</" + open.back() + ">";
                        open.pop_back();
                    }
                    break;
                default: d += pick(texts);
            }
        }
        while (!open.empty()) {
            d += "</" + open.back() + ">";
            open.pop_back();
        }
        std::string bad = d;
        switch (rng() % 3) {
            case 0: bad.insert(rng() % (bad.size() + 1), pick({"<", ">", "&", "\"", "'", "\xFF", "\xE2\x82", "</z>"})); break;
            case 1: bad.resize(rng() % (bad.size() + 1)); break;
            default:
                if (!bad.empty()) bad[rng() % bad.size()] = "<>&'\"/!?= \x80"[rng() % 11];
        }
        for (const std::string& doc : {d, bad}) {
            const auto& o = sets[rng() % sets.size()];
            const std::string want = reference_account(doc, o);
            ASSERT_EQ(buffer_account(doc, o), want) << doc;
            const std::size_t buffer = 1 + rng() % 200, chunk = 1 + rng() % 100;
            ASSERT_EQ(stream_account(doc, o, buffer, chunk), reference_stream_account(doc, o, buffer, chunk)) << doc;
        }
    }
}

// Batches give the events of next(), stay valid until the next call (stream
// mode ends a batch before the buffer moves) and end before an error.
TEST(XmlPullBlocks, BatchesGiveTheEventsOfNext) {
    std::vector<std::string> docs = {
        "",
        "<r><c r=\"A1\"><v>1</v></c>" + std::string(300, 't') + "<c r=\"A2\"><v>2</v></c></r>",
        "<r><a>x</a><b></r>",
        "<r>\xC3\xA9</r>\xFF",
        "<r>&amp;&bad;</r>",
        "<r><x/>",
    };
    for (const std::string& piece : pieces()) docs.push_back("<r>" + piece + "</r>");
    const auto sets = option_sets();
    for (const std::string& doc : docs) {
        for (std::size_t s = 0; s < sets.size(); ++s) {
            std::string want;
            {
                xp::Reader r(doc, sets[s]);
                want = base_test::xml_pull_event_account(r, doc);
            }
            for (std::size_t batch : {1, 3, 64}) {
                xp::Reader r(doc, sets[s]);
                EXPECT_EQ(base_test::xml_pull_batch_account(r, doc, batch), want) << "options " << s << ": " << doc;
                xp::Options o = sets[s];
                o.buffer_bytes = 8;
                ChunkSource src(doc, 5);
                xp::Reader rs(src, o);
                EXPECT_EQ(base_test::xml_pull_batch_account(rs, doc, batch), want) << "stream, options " << s << ": " << doc;
            }
        }
    }
}

TEST(XmlPullBlocks, BatchReportsTheStateAfterItsLastEvent) {
    const std::string doc = "<r><a><b>x</b>";
    xp::Reader r(doc);
    std::vector<xp::Event> buf(3);
    auto n = r.next_batch(buf);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 3u);
    EXPECT_EQ(buf[2].name(), "b");
    EXPECT_EQ(r.depth(), 3u);
    EXPECT_EQ(r.position(), 9u);
    EXPECT_EQ(r.next_batch(std::span<xp::Event>()).value_or(99), 0u);
    n = r.next_batch(buf);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 3u);
    EXPECT_EQ(buf[2].kind, xp::EventKind::Eof);
    EXPECT_EQ(r.depth(), 2u);
}

}  // namespace
