#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelkxl_rels/opc_grammar/media_type.hpp"
#include "pelkxl_rels/opc_grammar/part_name.hpp"

using namespace pelkxl_rels::opc_grammar;
using K = GrammarErrorKind;

namespace {

struct ErrorCase {
    std::string text;
    K kind;
    std::optional<std::size_t> position;
};

}  // namespace

TEST(GrammarErrorKind, CodeTexts) {
    EXPECT_EQ(code(K::MediaTypeEmpty), "media_type_empty");
    EXPECT_EQ(code(K::MediaTypeMalformedParameter), "media_type_malformed_parameter");
    EXPECT_EQ(code(K::PartNameEmpty), "part_name_empty");
    EXPECT_EQ(code(K::PartNameEncodedUnreserved), "part_name_encoded_unreserved");
    EXPECT_EQ(code(K::PartNameNotRelationshipPart), "part_name_not_relationship_part");
    EXPECT_EQ(code(K::UriAbsolute), "uri_absolute");
    EXPECT_EQ(code(K::UriMalformedPercentEncoding), "uri_malformed_percent_encoding");
}

TEST(PartName, Errors) {
    const std::vector<ErrorCase> cases{
        {"", K::PartNameEmpty, std::nullopt},
        {"/", K::PartNameEmpty, std::nullopt},
        {"ftp://x/y", K::PartNameAbsoluteUri, std::nullopt},
        {"a+b-c.d:x", K::PartNameAbsoluteUri, std::nullopt},
        {"xl/a.xml", K::PartNameMissingLeadingSlash, 0},
        {"1a:b", K::PartNameMissingLeadingSlash, 0},  // a scheme starts with a letter
        {":a", K::PartNameMissingLeadingSlash, 0},
        {"/xl/", K::PartNameTrailingSlash, 3},
        {"/xl//a.xml", K::PartNameEmptySegment, 4},
        {"//a", K::PartNameEmptySegment, 1},
        {"/xl/../a.xml", K::PartNameSegmentWithoutNonDot, 4},
        {"/xl/./a.xml", K::PartNameSegmentWithoutNonDot, 4},
        {"/xl/a.xml.", K::PartNameSegmentEndsWithDot, 9},
        {"/xl./a", K::PartNameSegmentEndsWithDot, 3},
        {"/xl/a b.xml", K::PartNameInvalidCharacter, 5},
        {"/xl/[x].xml", K::PartNameInvalidCharacter, 4},
        {"/xl/a?.xml", K::PartNameInvalidCharacter, 5},
        {"/xl/a%41.xml", K::PartNameEncodedUnreserved, 5},
        {"/xl/%2e.xml", K::PartNameEncodedUnreserved, 4},
        {"/xl/%7E.xml", K::PartNameEncodedUnreserved, 4},
        {"/xl%2Fa.xml", K::PartNameEncodedSlash, 3},
        {"/xl/%5C.xml", K::PartNameEncodedSlash, 4},
        {"/xl/%zz.xml", K::PartNameMalformedPercentEncoding, 4},
        {"/xl/a%", K::PartNameMalformedPercentEncoding, 5},
        {"/xl/a%4", K::PartNameMalformedPercentEncoding, 5},
        {"/xl/a%4/b", K::PartNameMalformedPercentEncoding, 5},  // the escape must end inside the segment
        {"/a/x\xef\xbf\xbe", K::PartNameInvalidCharacter, 4},   // U+FFFE
        {"/a/\xf3\xa0\x80\x81", K::PartNameInvalidCharacter, 3},  // U+E0001
        {"/a/\xf0\x9f\xbf\xbf", K::PartNameInvalidCharacter, 3},  // U+1FFFF
        {"/a/\xc3", K::PartNameInvalidCharacter, 3},              // not UTF-8
        {"/a/\x7f", K::PartNameInvalidCharacter, 3},
    };
    for (const auto& c : cases) {
        auto r = PartName::parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), (GrammarError{c.kind, c.position}))
            << c.text << " gave " << code(r.error().kind) << " at " << r.error().position.value_or(999);
    }
}

TEST(PartName, ValidNamesInUriForm) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/xl/workbook.xml", "/xl/workbook.xml"},
        {"/xl/%C3%A9t%C3%A9.xml", "/xl/%C3%A9t%C3%A9.xml"},
        {"/xl/été.xml", "/xl/%C3%A9t%C3%A9.xml"},
        {"/a:b.xml", "/a:b.xml"},
        {"/xl/%20.xml", "/xl/%20.xml"},
        {"/a/.b", "/a/.b"},
        {"/-._~!$&'()*+,;=:@", "/-._~!$&'()*+,;=:@"},
        {"/\xf0\x90\x80\x80", "/%F0%90%80%80"},      // U+10000
        {"/\xf3\xa1\x80\x80", "/%F3%A1%80%80"},      // U+E1000
        {"/\xc2\xa0", "/%C2%A0"},
    };
    for (const auto& [text, uri] : cases) {
        auto r = PartName::parse(text);
        ASSERT_TRUE(r.has_value()) << text << ": " << code(r.error().kind);
        EXPECT_EQ(r->uri(), uri);
    }
}

TEST(MediaType, Errors) {
    const std::vector<ErrorCase> cases{
        {"", K::MediaTypeEmpty, std::nullopt},
        {"text/xml; charset=utf-8", K::MediaTypeWhitespace, 9},
        {"(x) text/xml", K::MediaTypeWhitespace, 3},  // white space before everything else
        {"text/x\x7f", K::MediaTypeInvalidCharacter, 6},
        {"text/\xc3\xa9", K::MediaTypeInvalidCharacter, 5},
        {"text", K::MediaTypeMissingSubtype, std::nullopt},
        {"text/", K::MediaTypeMissingSubtype, std::nullopt},
        {"/xml", K::MediaTypeInvalidToken, 0},
        {"(x)text/xml", K::MediaTypeComment, 0},
        {"text(x)/xml", K::MediaTypeComment, 4},
        {"text@/xml", K::MediaTypeInvalidToken, 4},
        {"text/@", K::MediaTypeInvalidToken, 5},
        {"text/(x)", K::MediaTypeComment, 5},
        {"application/xml(comment)", K::MediaTypeComment, 15},
        {"text/xml@", K::MediaTypeInvalidToken, 8},
        {"text/xml;", K::MediaTypeMalformedParameter, std::nullopt},
        {"text/xml;a", K::MediaTypeMalformedParameter, std::nullopt},
        {"text/xml;=b", K::MediaTypeMalformedParameter, 9},
        {"text/xml;(c)=b", K::MediaTypeComment, 9},
        {"text/xml;a@b", K::MediaTypeMalformedParameter, 10},
        {"text/xml;a(b", K::MediaTypeComment, 10},
        {"text/xml;a=", K::MediaTypeMalformedParameter, std::nullopt},
        {"text/xml;a=@", K::MediaTypeMalformedParameter, 11},
        {"text/xml;a=(c)", K::MediaTypeComment, 11},
        {"text/xml;a=\"b", K::MediaTypeMalformedParameter, 11},
        {"text/xml;a=\"b\\", K::MediaTypeMalformedParameter, std::nullopt},
        {"text/xml;a=\"b\"c", K::MediaTypeInvalidToken, 14},
        {"text/xml;a=b;", K::MediaTypeMalformedParameter, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = MediaType::parse(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), (GrammarError{c.kind, c.position}))
            << c.text << " gave " << code(r.error().kind) << " at " << r.error().position.value_or(999);
    }
}

TEST(MediaType, SplitsTypeSubtypeAndParameters) {
    auto rels = MediaType::parse("application/vnd.openxmlformats-package.relationships+xml");
    ASSERT_TRUE(rels.has_value());
    EXPECT_EQ(rels->type(), "application");
    EXPECT_EQ(rels->subtype(), "vnd.openxmlformats-package.relationships+xml");
    EXPECT_TRUE(rels->parameters.empty());

    auto quoted = MediaType::parse("Text/Plain;charset=\"utf-8\";q=1;x=\"a\\\"b\\\\\"");
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(quoted->text, "Text/Plain;charset=\"utf-8\";q=1;x=\"a\\\"b\\\\\"");
    EXPECT_EQ(quoted->type(), "Text");
    EXPECT_EQ(quoted->subtype(), "Plain");
    EXPECT_EQ(quoted->type_end, 4u);
    EXPECT_EQ(quoted->subtype_end, 10u);
    const std::vector<MediaTypeParameter> want{
        {"charset", "\"utf-8\"", "utf-8"},
        {"q", "1", "1"},
        {"x", "\"a\\\"b\\\\\"", "a\"b\\"},
    };
    EXPECT_EQ(quoted->parameters, want);
}
