#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "pelkrender_agent/model.hpp"

namespace {

using namespace model_test;
using pelkrender_agent::model::AddressError;
using pelkrender_agent::model::AtNode;
using pelkrender_agent::model::Derived;
using pelkrender_agent::model::escape_name;
using pelkrender_agent::model::ResolveFallback;
using pelkrender_agent::model::Segment;
using pelkrender_agent::model::segments;
using pelkrender_agent::model::Target;
using pelkrender_agent::model::unescape_name;

const ResolveFallback kNoFallback = [](const Model&, std::optional<std::size_t>, const Segment&,
                                       std::span<const Segment>) { return std::optional<std::string>(); };

TEST(UnescapeName, Table) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"%2f", "/"},  {"%2F", "/"},   {"%zz", "%zz"}, {"a%", "a%"},   {"a%4", "a%4"},
        {"%E2%82%AC", "\xe2\x82\xac"}, {"%FF", "\xef\xbf\xbd"},      {"%25", "%"},
        {"%2", "%2"},  {"%%41", "%A"}, {"plain", "plain"},            {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unescape_name(c.in), c.out) << c.in;
}

TEST(EscapeName, RoundTripsEveryAsciiByte) {
    for (int c = 1; c < 128; ++c) {
        std::string name = std::string(1, char(c)) + "x" + std::string(1, char(c));
        EXPECT_EQ(unescape_name(escape_name(name)), name) << c;
        EXPECT_EQ(escape_name(name).find('/'), std::string::npos);
    }
}

TEST(Segments, Split) {
    using V = std::vector<Segment>;
    EXPECT_EQ(segments("sheet:#3/cell:A1"), (V{{"sheet", "#3"}, {"cell", "A1"}}));
    EXPECT_EQ(segments("para:#12/span:3/9"), (V{{"para", "#12"}, {"span", "3/9"}}));
    EXPECT_EQ(segments("a:1/span:x/span:y"), (V{{"a", "1"}, {"span", "x/span:y"}}));
    EXPECT_EQ(segments("slide:#256/notes"), (V{{"slide", "#256"}, {"notes", ""}}));
    EXPECT_EQ(segments("a:b/"), (V{{"a", "b"}, {"", ""}}));
    EXPECT_EQ(segments(""), (V{{"", ""}}));
    EXPECT_EQ(segments("a//b"), (V{{"a", ""}, {"", ""}, {"b", ""}}));
    EXPECT_EQ(segments("x:a:b"), (V{{"x", "a:b"}}));
}

// sheet "Data" (name_ci) with cells, rows with ids, fingerprinted paragraphs.
Model fixture() {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "Data", .name_ci = true});  // 0
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A1", .name_ci = true, .parent = s});    // 1
    add(b, {.kind = "cell", .seg = "cell", .name_key = "B\xc2\xa0" "1", .parent = s});         // 2
    add(b, {.kind = "cell", .seg = "cell", .name_key = "a/b", .parent = s});                   // 3
    add(b, {.kind = "x", .seg = "x", .fp = "f", .parent = s});                                 // 4
    add(b, {.kind = "x", .seg = "x", .fp = "f", .parent = s});                                 // 5
    add(b, {.kind = "x", .seg = "x", .fp = "f", .parent = s});                                 // 6
    add(b, {.kind = "row", .seg = "row", .id_key = "7", .parent = s});                         // 7
    add(b, {.kind = "row", .seg = "row", .id_key = "7", .parent = s});                         // 8
    add(b, {.kind = "notes", .seg = "notes", .parent = s});                                    // 9
    auto s2 = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "Other"});                 // 10
    add(b, {.kind = "notes", .seg = "notes", .parent = s2});                                   // 11
    add(b, {.kind = "notes", .seg = "notes", .parent = s2});                                   // 12
    add(b, {.kind = "cell", .seg = "cell", .name_key = "B 1", .parent = s2});                  // 13
    add(b, {.kind = "cell", .seg = "cell", .name_key = "B\xc2\xa0" "1", .parent = s2});        // 14
    return std::move(b).finish();
}

std::string show(const std::expected<Target, AddressError>& r) {
    if (!r) return std::string(r.error().code.view()) + " " + r.error().address;
    if (auto* at = std::get_if<AtNode>(&*r)) return "@" + std::to_string(at->index);
    return "derived " + std::get<Derived>(*r).address;
}

TEST(Resolve, Table) {
    Model m = fixture();
    struct Case {
        std::string address, expect;
    };
    const Case cases[] = {
        {"sheet:Data", "@0"},
        {"sheet:data", "@0"},  // name_ci
        {"sheet:Data/cell:a1", "@1"},
        {"sheet:Data/cell:A1", "@1"},
        {"sheet:Data/cell:B 1", "@2"},  // no-break space matched in the second pass
        {"sheet:Other/cell:B 1", "@13"},  // exact match wins over the no-break space pass
        {"sheet:Other/cell:B\xc2\xa0" "1", "@14"},
        {"sheet:Data/cell:a%2Fb", "@3"},
        {"sheet:Data/cell:a%2fb", "@3"},
        {"sheet:Data/cell:a/b", "address-unresolved sheet:Data/cell:a/b"},
        {"sheet:Data/x:~f", "@4"},
        {"sheet:Data/x:~f.2", "@5"},
        {"sheet:Data/x:~f.3", "@6"},
        {"sheet:Data/x:~f.+3", "@6"},
        {"sheet:Data/x:~f.4", "address-unresolved sheet:Data/x:~f.4"},
        {"sheet:Data/x:~f.0", "address-unresolved sheet:Data/x:~f.0"},
        {"sheet:Data/x:~f.zz", "@4"},
        {"sheet:Data/x:~f.", "@4"},
        {"sheet:Data/x:~f.-", "@4"},
        {"sheet:Data/x:~f.+", "@4"},
        {"sheet:Data/x:~f.-2", "@4"},
        {"sheet:Data/x:~f.99999999999999999999", "address-unresolved sheet:Data/x:~f.99999999999999999999"},
        {"sheet:Data/x:~g", "address-unresolved sheet:Data/x:~g"},
        {"sheet:Data/x:@+2", "@5"},
        {"sheet:Data/x:@02", "@5"},
        {"sheet:Data/x:@", "address-unresolved sheet:Data/x:@"},
        {"sheet:Data/x:@-", "address-unresolved sheet:Data/x:@-"},
        {"sheet:Data/x:@+", "address-unresolved sheet:Data/x:@+"},
        {"sheet:Data/x:@2a", "address-unresolved sheet:Data/x:@2a"},
        {"sheet:Data/row:#7", "address-ambiguous sheet:Data/row:#7"},
        {"sheet:Data/row:@2", "@8"},
        {"sheet:Data/row:#8", "address-unresolved sheet:Data/row:#8"},
        {"sheet:Data/notes", "@9"},
        {"sheet:Other/notes", "address-ambiguous sheet:Other/notes"},
        {"sheet:Other/notes:@2", "@12"},
        {"sheet:Data/", "address-unresolved sheet:Data/"},
        {"cell:A1", "address-unresolved cell:A1"},  // roots only at the first segment
        {"sheet:@1", "@0"},
        {"sheet:@2", "@10"},
        {"sheet", "address-ambiguous sheet"},
        {"", "address-unresolved "},
    };
    for (const auto& c : cases) EXPECT_EQ(show(m.resolve(c.address, kNoFallback)), c.expect) << c.address;
}

TEST(Resolve, FallbackGetsTheRestOfTheAddress) {
    Model m = fixture();
    std::vector<std::string> seen;
    ResolveFallback fb = [&](const Model& model, std::optional<std::size_t> at, const Segment& seg,
                             std::span<const Segment> rest) -> std::optional<std::string> {
        EXPECT_EQ(&model, &m);
        seen.push_back((at ? std::to_string(*at) : std::string("-")) + "|" + seg.kind + "|" + seg.selector + "|" +
                       std::to_string(rest.size()));
        if (seg.kind == "span") return model[*at].addr() + "/span:" + seg.selector;
        return std::nullopt;
    };
    EXPECT_EQ(show(m.resolve("sheet:Data/cell:A1/span:3/9", fb)), "derived sheet:Data/cell:A1/span:3/9");
    EXPECT_EQ(show(m.resolve("sheet:Nope/cell:A1", fb)), "address-unresolved sheet:Nope/cell:A1");
    EXPECT_EQ(seen, (std::vector<std::string>{"1|span|3/9|0", "-|sheet|Nope|1"}));
    // An ambiguous segment ends resolution without asking the fallback.
    seen.clear();
    EXPECT_EQ(show(m.resolve("sheet:Data/row:#7/span:1", fb)), "address-ambiguous sheet:Data/row:#7/span:1");
    EXPECT_TRUE(seen.empty());
}

TEST(Resolve, EveryComposedAddressResolvesToItsNode) {
    Model m = fixture();
    for (std::size_t i = 0; i < m.size(); ++i) {
        // These share their identifier or their bare singleton segment with a later sibling.
        if (i == 7 || i == 11) continue;
        auto r = m.resolve(m[i].addr(), kNoFallback);
        ASSERT_TRUE(r) << m[i].addr();
        EXPECT_EQ(std::get<AtNode>(*r).index, i) << m[i].addr();
        EXPECT_EQ(m.find(m[i].addr()), std::optional<std::size_t>(i));
    }
}

TEST(Resolve, NamesWithReservedCharactersRoundTrip) {
    ModelBuilder b;
    const std::vector<std::string> names = {"#1", "@2", "~3", "a/b", "50%", "tab\there", "x:y", "Über", "a.b"};
    for (const auto& n : names) add(b, {.kind = "sheet", .seg = "sheet", .name_key = n});
    Model m = std::move(b).finish();
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(m[i].addr(), "sheet:" + escape_name(names[i]));
        auto r = m.resolve(m[i].addr(), kNoFallback);
        ASSERT_TRUE(r) << names[i];
        EXPECT_EQ(std::get<AtNode>(*r).index, i);
        EXPECT_EQ(unescape_name(segments(m[i].addr())[0].selector), names[i]);
    }
}

TEST(NodeMatches, Selectors) {
    Model m = fixture();
    EXPECT_TRUE(m[5].matches("~f.9"));  // occurrences are ignored here
    EXPECT_TRUE(m[5].matches("@2"));
    EXPECT_FALSE(m[5].matches("@18446744073709551617"));
    EXPECT_TRUE(m[7].matches("#7"));
    EXPECT_FALSE(m[7].matches("7"));
    EXPECT_TRUE(m[1].matches("a1"));
    EXPECT_FALSE(m[2].matches("b\xc2\xa0" "1"));  // not case-insensitive
    EXPECT_FALSE(m[4].matches(""));  // no name
    std::vector<std::size_t> all = {4, 5, 6, 7};
    EXPECT_EQ(m.named(all, ""), all);
    EXPECT_EQ(m.named(all, "~f"), (std::vector<std::size_t>{4, 5, 6}));
}

}  // namespace
