#include "base/strict_json.hpp"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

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
    auto e = read_struct(r, "Pair", kFields, positional ? Positional::Exact : Positional::No, [&](std::size_t i) -> Result<void> {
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

// Records with trailing optional fields written as counted arrays.
TEST(StrictJsonTest, CountedPositionalForm) {
    auto read = [](std::string_view text) -> std::string {
        Reader r(text);
        std::vector<std::string> got;
        auto e = read_struct(r, "Pair", kFields, Positional::Counted, [&](std::size_t i) -> Result<void> {
            if (i == 0) {
                auto s = read_string(r);
                if (!s) return std::unexpected(s.error());
                got.push_back(*s);
                return {};
            }
            auto s = read_optional_string(r);
            if (!s) return std::unexpected(s.error());
            got.push_back(s->value_or("-"));
            return {};
        });
        if (!e) return e.error().to_string();
        std::string out;
        for (const auto& g : got) out += g + ";";
        return out;
    };
    EXPECT_EQ(read(R"(["x"])"), "x;");
    EXPECT_EQ(read(R"(["x",null])"), "x;-;");
    EXPECT_EQ(read(R"([])"), "invalid length 0, expected struct Pair with 2 elements at line 1 column 2");
    EXPECT_EQ(read(R"(["x","y",[1,{"k":[]}],3])"),
              "invalid length 4, expected struct Pair with 2 elements at line 1 column 24");
    EXPECT_EQ(read(R"({"b":"y","a":"x"})"), "y;x;");
}

TEST(StrictJsonTest, ArraysOfFixedLength) {
    auto read = [](std::string_view text, Options options = {}) -> std::string {
        Reader r(text, options);
        double sum = 0;
        auto e = read_array(r, "a pair", 2, [&](std::size_t) -> Result<void> {
            auto v = read_f64(r);
            if (!v) return std::unexpected(v.error());
            sum += *v;
            return {};
        });
        return e ? std::to_string(static_cast<int>(sum)) : e.error().to_string();
    };
    EXPECT_EQ(read("[1, 2.5e1]"), "26");
    EXPECT_EQ(read("[1]"), "invalid length 1, expected a pair at line 1 column 3");
    EXPECT_EQ(read("[1,2,3,4]"), "invalid length 4, expected a pair at line 1 column 9");
    EXPECT_EQ(read(R"("s")"), "invalid type: string \"s\", expected a pair at line 1 column 3");
    EXPECT_EQ(read(R"([1,"s"])", {.values_in_messages = false}), "invalid type: string, expected f64 at line 1 column 6");
    EXPECT_EQ(read("[true,1]"), "invalid type: boolean `true`, expected f64 at line 1 column 5");
}

TEST(StrictJsonTest, InternallyTaggedVariants) {
    constexpr std::array<std::string_view, 2> tags{"P", "Q"};
    static constexpr std::array<Field, 1> p_fields{{{"a", false}}};
    static constexpr std::array<Field, 2> q_fields{{{"a", false}, {"b", true}}};
    auto read = [&](std::string_view text) -> std::string {
        Reader r(text);
        std::string got;
        auto v = read_tagged(
            r, "Shape", "t", tags,
            [&](std::size_t v) -> std::span<const Field> {
                if (v == 0) return p_fields;
                return q_fields;
            },
            [&](std::size_t v, std::size_t i) -> Result<void> {
                auto b = read_bool(r);
                if (!b) return std::unexpected(b.error());
                got += fmt::format("{}{}={};", tags[v], i, *b);
                return {};
            });
        if (!v) return v.error().to_string();
        if (auto f = r.finish(); !f) return f.error().to_string();
        return fmt::format("{}:{}", *v, got);
    };
    EXPECT_EQ(read(R"({"t":"P","a":true})"), "0:P0=true;");
    EXPECT_EQ(read(R"({"b":false,"x":{"t":"P"},"a":true,"t":"Q"})"), "1:Q1=false;Q0=true;");
    EXPECT_EQ(read(R"({"a":true})"), "missing field `t` at line 1 column 10");
    EXPECT_EQ(read(R"({"t":"Q","b":true})"), "missing field `a` at line 1 column 18");
    EXPECT_EQ(read(R"({"t":"R"})"), "unknown variant `R`, expected `P` or `Q` at line 1 column 8");
    EXPECT_EQ(read(R"({"t":1})"), "invalid type: integer `1`, expected variant identifier at line 1 column 6");
    EXPECT_EQ(read(R"({"t":"P","a":true,"t":"P"})"), "duplicate field `t` at line 1 column 21");
    EXPECT_EQ(read(R"({"t":"P","a":true,"a":false})"), "duplicate field `a` at line 1 column 21");
    EXPECT_EQ(read(R"([])"), "invalid type: sequence, expected internally tagged enum Shape at line 1 column 1");
}

TEST(StrictJsonTest, MalformedTextIsKnownBeforeReading) {
    EXPECT_FALSE(Reader(R"({"a":[1,2]})").malformed());
    auto e = Reader(R"({"a":[1,2})").malformed();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->syntax);
    EXPECT_EQ(e->line, 1u);
}

}  // namespace
}  // namespace base::strict_json
