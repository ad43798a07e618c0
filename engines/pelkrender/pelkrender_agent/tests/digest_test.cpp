#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelkrender_agent/content_id.hpp"
#include "pelkrender_agent/digest.hpp"

using nlohmann::json;
namespace dg = pelkrender_agent::digest;
using pelkrender_agent::ContentId;

TEST(Digest, Sha256Hex) {
    EXPECT_EQ(dg::sha256_hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto h = dg::sha256_hex(std::string_view("\x00\xff", 2));
    EXPECT_EQ(h.size(), 64u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(CanonicalJson, Golden) {
    json obj = json::object();
    obj["b"] = 1;
    obj["a"] = json::array({true, nullptr});
    EXPECT_EQ(dg::canonical_json(obj), R"({"a":[true,null],"b":1})");

    struct Case {
        json v;
        const char* text;
    } cases[] = {
        {json::object(), "{}"},
        {json::array(), "[]"},
        {json(100.0), "100.0"},
        {json(100), "100"},
        {json(-7), "-7"},
        {json(18446744073709551615ULL), "18446744073709551615"},
        {json(-0.0), "-0.0"},
        {json(1e30), "1e30"},
        {json(1.5e-7), "1.5e-7"},
        {json(0.001234), "0.001234"},
        {json(1e16), "1e16"},
        {json(1e15), "1000000000000000.0"},
        {json("line\nfeed\ttab\x1f"), R"("line\nfeed\ttab\u001f")"},
        {json("caf\xC3\xA9 a/b \x7f"), "\"caf\xC3\xA9 a/b \x7f\""},
        {json("q\"b\\s\b\f\r"), R"("q\"b\\s\b\f\r")"},
        {json(nullptr), "null"},
        {json(false), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(dg::canonical_json(c.v), c.text) << c.text;
}

TEST(CanonicalJson, KeyOrderIsByteOrder) {
    json obj = json::parse(R"({"b":0,"ab":0,"a":0,"Z":0,"\u00e9":0,"B":0})");
    EXPECT_EQ(dg::canonical_json(obj), "{\"B\":0,\"Z\":0,\"a\":0,\"ab\":0,\"b\":0,\"\xC3\xA9\":0}");
}

TEST(CanonicalJson, ParsedTextKeepsIntegerAndFloatApart) {
    EXPECT_EQ(dg::canonical_json(json::parse("[5,5.0,-0.0,1E2]")), "[5,5.0,-0.0,100.0]");
    EXPECT_NE(dg::identity(json::parse("5")), dg::identity(json::parse("5.0")));
}

TEST(CanonicalJson, DeepNestingDoesNotRecurse) {
    json v = json::array();
    for (int i = 0; i < 100000; ++i) v = json::array({std::move(v)});
    std::string text = dg::canonical_json(v);
    EXPECT_EQ(text.size(), 2u * 100001u);
}

TEST(Identity, IndependentOfInsertionOrder) {
    json a = json::object(), b = json::object();
    a["x"] = 1;
    a["y"] = json::array({1, 2});
    b["y"] = json::array({1, 2});
    b["x"] = 1;
    std::string id = dg::identity(a);
    EXPECT_EQ(id, dg::identity(b));
    ASSERT_EQ(id.size(), 7u + 64u);
    EXPECT_EQ(id.substr(0, 7), "sha256:");
}

TEST(ContentId, HexAndNameLists) {
    ContentId zero;
    EXPECT_EQ(zero.to_hex(), std::string(64, '0'));
    ContentId ab;
    ab.bytes[0] = 0xAB;
    EXPECT_EQ(ab.to_hex().substr(0, 4), "ab00");

    std::vector<std::string> a_b{"a", "b"}, b_a{"b", "a"}, joined{"ab"}, one{"a"}, none{};
    auto id = pelkrender_agent::name_list_id(a_b);
    EXPECT_NE(id, pelkrender_agent::name_list_id(b_a));
    EXPECT_NE(id, pelkrender_agent::name_list_id(joined));
    // ["a"] hashes the nine bytes 01 00 00 00 00 00 00 00 61; [] hashes nothing.
    const char nine[] = {1, 0, 0, 0, 0, 0, 0, 0, 'a'};
    EXPECT_EQ(pelkrender_agent::name_list_id(one), ContentId::of(std::string_view(nine, 9)));
    EXPECT_EQ(pelkrender_agent::name_list_id(none), ContentId::of(std::string_view()));
}
