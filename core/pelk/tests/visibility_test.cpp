// Hidden-content summaries, PDF text strings and content-stream tokens.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelk/visibility.hpp"
#include "pelkrender_agent/digest.hpp"

using namespace pelk::visibility;
using pelkrender_agent::digest::canonical_json;

TEST(HiddenContent, SummaryAndReceiptForm) {
    HiddenContentSummary none;
    none.add({"p1", "page-text", "visible", Reason::Rendered});
    EXPECT_EQ(canonical_json(none.to_receipt_json()),
              R"({"channels":1,"hidden_channels":0,"hidden_chars":0,"reasons":{}})");
    HiddenContentSummary s;
    s.add({"w:p[3]", "body", "secret", Reason::HiddenText});
    s.add({"c1", "comment", "Zürich", Reason::Comment});
    s.add({"w:p[9]", "body", "ab", Reason::HiddenText});
    s.add({"w:p[1]", "body", "shown", Reason::Rendered});
    EXPECT_EQ(s.hidden_channels, 3u);
    EXPECT_EQ(s.hidden_chars, 14u);
    EXPECT_EQ(canonical_json(s.to_receipt_json()),
              R"({"channels":4,"hidden_channels":3,"hidden_chars":14,)"
              R"("reasons":{"comment":{"channels":1,"chars":6},"hidden_text":{"channels":2,"chars":8}}})");
}

TEST(HiddenContent, PdfTextStrings) {
    EXPECT_EQ(decode_pdf_text_string("Notes"), "Notes");
    EXPECT_EQ(decode_pdf_text_string(std::string("a\x01\tb\nc\x7f\x9f\xa0\xe9", 10)), "a\tb\nc\xC2\xA0\xC3\xA9");
    EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\x00H\x00i\xD8\x3D\xDE\x00", 10)), "Hi\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\xD8\x3D\x00x\xDC\x00", 8)), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\x00", 3)), "");
}

TEST(ContentTokens, Syntax) {
    ContentReader r("% comment\n/OC /L#31 BDC (a\\(b\\)\\101\\\nc) Tj [<48 65 6>(x) -12.5] TJ << /K [1 2] /V true >> null EMC ) }");
    auto name = [](const Token& t) { return std::get<Name>(t.value).bytes; };
    EXPECT_EQ(name(r.next()), "OC");
    EXPECT_EQ(name(r.next()), "L1");
    EXPECT_EQ(std::get<Operator>(r.next().value).bytes, "BDC");
    EXPECT_EQ(std::get<PdfString>(r.next().value).bytes, "a(b)Ac");
    EXPECT_EQ(std::get<Operator>(r.next().value).bytes, "Tj");
    Token array = r.next();
    const auto& items = *std::get<Array>(array.value).items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(std::get<PdfString>(items[0].value).bytes, "He`");
    EXPECT_EQ(std::get<double>(items[2].value), -12.5);
    std::string text;
    string_operand_text(array, text);
    EXPECT_EQ(text, "He`x");
    EXPECT_EQ(std::get<Operator>(r.next().value).bytes, "TJ");
    Token dict = r.next();
    const auto& entries = *std::get<Dict>(dict.value).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "K");
    EXPECT_EQ(std::get<bool>(entries[1].second.value), true);
    EXPECT_TRUE(std::holds_alternative<Null>(r.next().value));
    EXPECT_EQ(std::get<Operator>(r.next().value).bytes, "EMC");
    EXPECT_TRUE(std::holds_alternative<EndOfStream>(r.next().value));  // stray ) and } skipped
}

TEST(ContentTokens, NestingIsBounded) {
    // 10,000 nested arrays: the reader stops nesting at its limit and keeps going flat.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    ContentReader r(deep);
    std::size_t tokens = 0;
    while (!std::holds_alternative<EndOfStream>(r.next().value)) ++tokens;
    EXPECT_GT(tokens, 0u);
    const std::string dicts = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "<</A ";
        s += "1";
        for (int i = 0; i < 100; ++i) s += ">>";
        return s + " Q";
    }();
    ContentReader d(dicts);
    Token t = d.next();
    ASSERT_TRUE(std::holds_alternative<Dict>(t.value));
    EXPECT_EQ(std::get<Operator>(d.next().value).bytes, "Q");
}

TEST(ContentTokens, InlineImagesAreSkipped) {
    ContentReader r("BI /W 1 /H 1 ID \x01\x02EI\x03 EI Q");
    while (true) {
        Token t = r.next();
        if (auto* op = std::get_if<Operator>(&t.value); op && op->bytes == "ID") break;
    }
    r.skip_inline_image();
    EXPECT_EQ(std::get<Operator>(r.next().value).bytes, "Q");
}
