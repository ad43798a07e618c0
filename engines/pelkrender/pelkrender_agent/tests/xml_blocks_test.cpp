#include <gtest/gtest.h>

#include <string>

#include "pelkrender_agent/xml_blocks.hpp"

namespace xb = pelkrender_agent::xml_blocks;

namespace {

const std::string kSheet =
    "<?xml version=\"1.0\"?><worksheet><sheetData>"
    "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
    "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
    "</sheetData></worksheet>";

std::string failure(std::string_view text, std::string_view container = "sheetData") {
    auto r = xb::build(text, "xl/worksheets/sheet1.xml", container);
    if (r) return "ok";
    EXPECT_EQ(r.error().kind(), pelkrender_contract::engine::EngineError::Kind::InvalidInput);
    return r.error().message();
}

// Replaces [start, old_end) of `text`, updates the index and checks it against a fresh build.
xb::BlockDelta splice_and_check(xb::BlockIndex& index, std::string& text, std::size_t start, std::size_t old_end,
                                std::string_view repl) {
    const xb::BlockIndex before = index;
    text.replace(start, old_end - start, repl);
    auto delta = xb::apply_splice(index, text, "p", start, old_end, repl.size());
    EXPECT_TRUE(delta) << delta.error().message();
    if (!delta) return {};
    auto fresh = xb::build(text, "p", "sheetData");
    EXPECT_TRUE(fresh);
    EXPECT_EQ(index.blocks, fresh->blocks);
    EXPECT_EQ(index.content_start, fresh->content_start);
    EXPECT_EQ(index.content_end, fresh->content_end);
    // The delta describes the change: kept prefix, replaced run, shifted rest.
    const auto& d = *delta;
    EXPECT_EQ(before.blocks.size() - d.removed + d.inserted, index.blocks.size());
    for (std::size_t i = 0; i < d.first; ++i) EXPECT_EQ(before.blocks[i], index.blocks[i]);
    for (std::size_t i = d.first + d.removed; i < before.blocks.size(); ++i) {
        const auto& o = before.blocks[i];
        const auto& n = index.blocks[i - d.removed + d.inserted];
        EXPECT_EQ(o.name, n.name);
        EXPECT_EQ(static_cast<std::int64_t>(n.start), static_cast<std::int64_t>(o.start) + d.shift);
    }
    return d;
}

}  // namespace

TEST(XmlBlocks, BuildRows) {
    const std::string text = "<worksheet><sheetData><row r=\"1\"/><row r=\"2\"><c/></row></sheetData></worksheet>";
    auto idx = xb::build(text, "s", "sheetData");
    ASSERT_TRUE(idx) << idx.error().message();
    ASSERT_EQ(idx->blocks.size(), 2u);
    EXPECT_EQ(idx->blocks[0], (xb::Block{"row", 22, 34}));
    EXPECT_EQ(text.substr(idx->blocks[1].start, idx->blocks[1].end - idx->blocks[1].start), "<row r=\"2\"><c/></row>");
    EXPECT_EQ(idx->content_start, 22u);
    EXPECT_EQ(idx->content_end, text.find("</sheetData>"));
}

TEST(XmlBlocks, SelfClosingContainer) {
    std::string text = "<worksheet><sheetData/><x/></worksheet>";
    auto idx = xb::build(text, "s", "sheetData");
    ASSERT_TRUE(idx);
    EXPECT_TRUE(idx->blocks.empty());
    EXPECT_EQ(idx->content_start, 23u);
    EXPECT_EQ(idx->content_end, 23u);
    // Any later splice rebuilds.
    text.replace(24, 1, "y");
    auto d = xb::apply_splice(*idx, text, "s", 24, 25, 1);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->rebuilt);
}

TEST(XmlBlocks, OnlyFirstContainerCounts) {
    auto idx = xb::build(std::string_view("<r><sheetData><a/></sheetData><sheetData><b/></sheetData></r>"), "s",
                         "sheetData");
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->blocks.size(), 1u);
    EXPECT_EQ(idx->blocks[0].name, "a");
}

TEST(XmlBlocks, BuildErrors) {
    const std::string p = "xl/worksheets/sheet1.xml: ";
    EXPECT_EQ(failure("<worksheet><data/></worksheet>"), p + "missing sheetData element");
    EXPECT_EQ(failure("<worksheet><x:sheetData/></worksheet>"), p + "missing sheetData element");
    EXPECT_EQ(failure("<a></b>"), p + "malformed XML (mismatched end tag)");
    EXPECT_EQ(failure("</a>"), p + "malformed XML (stray end tag)");
    EXPECT_EQ(failure("<a>"), p + "malformed XML (unclosed element)");
    EXPECT_EQ(failure(""), p + "malformed XML (unclosed element)");
    EXPECT_EQ(failure("text only"), p + "malformed XML (unclosed element)");
    EXPECT_EQ(failure("<sheetData r=1/>"), p + "malformed XML (unquoted attribute)");
    EXPECT_EQ(failure("<sheetData r/>"), p + "malformed XML (attribute without value)");
    EXPECT_EQ(failure("<sheetData><!-- x</sheetData>"), p + "malformed XML (unterminated comment)");
    EXPECT_EQ(failure(std::string("<sheetData>\xc3</sheetData>")), p + "malformed XML (not UTF-8)");
}

TEST(XmlBlocks, CheckAttributeText) {
    EXPECT_FALSE(xb::check_attribute_text(""));
    EXPECT_FALSE(xb::check_attribute_text(" a=\"1\" b = '2'\xe3\x80\x80"));
    EXPECT_EQ(xb::check_attribute_text(" a"), "attribute without value");
    EXPECT_EQ(xb::check_attribute_text("a= "), "attribute value");
    EXPECT_EQ(xb::check_attribute_text("a=b"), "unquoted attribute");
    EXPECT_EQ(xb::check_attribute_text("a='b"), "unterminated attribute");
}

TEST(XmlBlocks, EditInsideSecondRow) {
    std::string text = kSheet;
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    const std::size_t at = text.find("<v>2</v>") + 3;
    auto d = splice_and_check(*idx, text, at, at + 1, "222");
    EXPECT_EQ(d, (xb::BlockDelta{1, 1, 1, 2, false}));
}

TEST(XmlBlocks, InsertRowBetweenRows) {
    std::string text = kSheet;
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    const std::size_t at = idx->blocks[1].end;
    const std::string row = "<row r=\"9\"/>";
    auto d = splice_and_check(*idx, text, at, at, row);
    EXPECT_EQ(d, (xb::BlockDelta{2, 0, 1, static_cast<std::int64_t>(row.size()), false}));
}

TEST(XmlBlocks, UnclosedRegionRebuildsAndMalformedKeepsIndex) {
    std::string text = kSheet;
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    // Split one row into two rows across the boundary: the region rescan fails, the rebuild stands.
    const std::size_t at = text.find("</row>");
    auto d = splice_and_check(*idx, text, at, at, "</row><row r=\"1b\">");
    EXPECT_FALSE(d.rebuilt);  // the touched region still stands alone
    EXPECT_EQ(d.inserted, 2u);

    const xb::BlockIndex before = *idx;
    std::string broken = text;
    const std::size_t cut = broken.find("</c></row>");
    broken.erase(cut, 4);  // drops "</c>": the region and the whole text are malformed
    auto r = xb::apply_splice(*idx, broken, "p", cut, cut + 4, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "p: malformed XML (mismatched end tag)");
    EXPECT_EQ(idx->blocks, before.blocks);
    EXPECT_EQ(idx->content_end, before.content_end);
}

TEST(XmlBlocks, RebuildOutsideContainer) {
    std::string text = kSheet;
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    // A change before the container moves every block.
    const std::size_t at = text.find("<worksheet>") + 10;
    auto d = splice_and_check(*idx, text, at, at, " a=\"1\"");
    // Every block moved by exactly the shift: all of them form the unchanged suffix.
    EXPECT_EQ(d, (xb::BlockDelta{0, 0, 0, 6, true}));
}

TEST(XmlBlocks, RandomSplicesAgreeWithFreshBuild) {
    std::uint32_t seed = 7;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const char* pieces[] = {"<row r=\"5\"/>", "<row><c><v>7</v></c></row>", "x", "<!--c-->", "</row>", "<row>",
                            "", "<c/>", "\xc3\xa9"};
    std::string text = kSheet;
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    int ok = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t lo = idx->content_start - 2;
        const std::size_t hi = std::min(text.size(), idx->content_end + 2);
        std::size_t s = lo + rnd(static_cast<std::uint32_t>(hi - lo));
        std::size_t e = std::min(hi, s + rnd(12));
        const std::string repl = pieces[rnd(std::size(pieces))];
        std::string candidate = text;
        candidate.replace(s, e - s, repl);
        auto fresh = xb::build(candidate, "p", "sheetData");
        if (!fresh) {
            xb::BlockIndex copy = *idx;
            EXPECT_FALSE(xb::apply_splice(copy, candidate, "p", s, e, repl.size()));
            continue;
        }
        splice_and_check(*idx, text, s, e, repl);
        if (::testing::Test::HasFailure()) FAIL() << "round " << round;
        ++ok;
    }
    EXPECT_GT(ok, 100);
}

TEST(XmlBlocks, DeepNestingInsideABlock) {
    const std::size_t depth = 100000;
    std::string text = "<w><sheetData><row>";
    for (std::size_t i = 0; i < depth; ++i) text += "<d>";
    for (std::size_t i = 0; i < depth; ++i) text += "</d>";
    text += "</row></sheetData></w>";
    auto idx = xb::build(text, "p", "sheetData");
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->blocks.size(), 1u);
    // An edit deep inside rescans the one row.
    const std::size_t at = text.find("</d>");
    text.insert(at, "x");
    auto d = xb::apply_splice(*idx, text, "p", at, at, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (xb::BlockDelta{0, 1, 1, 1, false}));
}
