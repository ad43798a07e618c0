#include "base/strict_json.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace base::strict_json {
namespace {

struct Pair {
    std::string a;
    std::optional<std::string> b;
};

constexpr std::array<Field, 2> kFields{{{"a", false}, {"b", true}}};

Result<Pair> read_pair(std::string_view text, bool positional = true) {
    Reader r(text);
    Pair p;
    auto e = read_struct(r, "Pair", kFields, positional, [&](std::size_t i) -> Result<void> {
        if (i == 0) {
            auto s = read_string(r);
            if (!s) return std::unexpected(s.error());
            p.a = *s;
            return {};
        }
        auto s = read_optional_string(r);
        if (!s) return std::unexpected(s.error());
        p.b = *s;
        return {};
    });
    if (!e) return std::unexpected(e.error());
    if (auto f = r.finish(); !f) return std::unexpected(f.error());
    return p;
}

std::string error_of(std::string_view text, bool positional = true) {
    auto p = read_pair(text, positional);
    return p ? "read" : p.error().to_string();
}

TEST(StrictJsonTest, RecordsAsObjectsAndArrays) {
    auto p = read_pair(R"({"b":"y","a":"x"})");
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->a, "x");
    EXPECT_EQ(p->b, "y");
    auto q = read_pair(R"(["x",null])");
    ASSERT_TRUE(q) << q.error().to_string();
    EXPECT_EQ(q->a, "x");
    EXPECT_FALSE(q->b);
}

TEST(StrictJsonTest, ErrorTextsAndPositions) {
    const struct {
        std::string text;
        bool positional;
        std::string error;
    } cases[] = {
        {R"({"a":"x","c":1})", true, "unknown field `c`, expected `a` or `b` at line 1 column 12"},
        {R"({"b":"y"})", true, "missing field `a` at line 1 column 9"},
        {R"({"a":"x","a":"y"})", true, "duplicate field `a` at line 1 column 12"},
        {R"(["x"])", true, "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
        {R"(["x",null,3])", true, "trailing characters at line 1 column 11"},
        {R"(["x",null])", false, "invalid type: sequence, expected struct Pair at line 1 column 1"},
        {R"({"a":-2e3})", true, "invalid type: floating point `-2e3`, expected a string at line 1 column 9"},
        {R"({"a":{"k":1}})", true, "invalid type: map, expected a string at line 1 column 6"},
        {"{\n\"a\":\"x\"\n}\n\n  ]", true, "trailing characters at line 5 column 3"},
        {"{\"a\":\"x\",\r\n\t\"z\":1}", true, "unknown field `z`, expected `a` or `b` at line 2 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text, c.positional), c.error) << c.text;
}

TEST(StrictJsonTest, SyntaxErrorsComeInDocumentOrder) {
    // The unknown field comes before the broken literal.
    EXPECT_EQ(error_of(R"({"c":tru})"), "unknown field `c`, expected `a` or `b` at line 1 column 4");
    auto e = read_pair(R"({"a":tru})");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().message.find("syntax error"), std::string::npos) << e.error().message;
    EXPECT_EQ(e.error().line, 1u);
    auto unterminated = read_pair("{\"a\":\"x");
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error().line, 1u);
}

TEST(StrictJsonTest, VariantsAsNamesOrUnitObjects) {
    constexpr std::array<std::string_view, 3> names{"x", "y", "z"};
    auto variant = [&](std::string_view text) -> std::string {
        Reader r(text);
        auto v = read_variant(r, names);
        return v ? std::to_string(*v) : v.error().to_string();
    };
    EXPECT_EQ(variant(R"("z")"), "2");
    EXPECT_EQ(variant(R"({"y":null})"), "1");
    EXPECT_EQ(variant(R"("Z")"), "unknown variant `Z`, expected one of `x`, `y`, `z` at line 1 column 3");
    EXPECT_EQ(variant(R"({"y":[]})"), "invalid type: sequence, expected unit at line 1 column 6");
    EXPECT_EQ(variant(R"({"y":null,"x":null})"), "expected value at line 1 column 11");
    EXPECT_EQ(variant("{}"), "expected value at line 1 column 2");
    EXPECT_EQ(variant("null"), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace base::strict_json
