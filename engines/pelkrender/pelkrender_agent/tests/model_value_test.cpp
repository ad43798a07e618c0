#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "pelkrender_agent/model.hpp"

namespace {

using nlohmann::json;
using pelkrender_agent::is_typed_value;
using pelkrender_agent::model::json_equal;
using pelkrender_agent::model::NodeValue;

NodeValue I(std::int64_t v) { return NodeValue(NodeValue::Int{v}); }
NodeValue U(std::uint64_t v) { return NodeValue(NodeValue::UInt{v}); }
NodeValue F(double v) { return NodeValue(NodeValue::Float{v}); }
NodeValue B(bool v) { return NodeValue(NodeValue::Bool{v}); }
NodeValue J(json v) { return NodeValue(NodeValue::Json(std::move(v))); }

TEST(NodeValue, TypedMemberFormsAndJsonText) {
    struct Case {
        NodeValue value;
        std::string text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {I(-5), R"({"number":-5})"},
        {I(7), R"({"number":7})"},
        {U(18446744073709551615ull), R"({"number":18446744073709551615})"},
        {F(nan), R"({"number":null})"},
        {F(std::numeric_limits<double>::infinity()), R"({"number":null})"},
        {F(2.0), R"({"number":2.0})"},
        {F(1e21), R"({"number":1e21})"},
        {F(0.1), R"({"number":0.1})"},
        {B(true), R"({"boolean":true})"},
        {B(false), R"({"boolean":false})"},
        {NodeValue::string("a\"b"), R"({"string":"a\"b"})"},
        {NodeValue::string("x\\/\x01\t\n\b\f\r\x1f\xc3\xa9"), R"({"string":"x\\/\u0001\t\n\b\f\r\u001fé"})"},
        {J(json::array({1, 2})), "[1,2]"},
        {J(json::parse(R"({"unit":"pt","number":3})")), R"({"number":3,"unit":"pt"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.json_string(), c.text);
        // json_string is the compact text of to_json
        EXPECT_EQ(c.value.to_json().dump(), json::parse(c.text).dump()) << c.text;
    }
    EXPECT_TRUE(I(-5).to_json()["number"].is_number_integer());
    EXPECT_TRUE(F(2.0).to_json()["number"].is_number_float());
}

TEST(NodeValue, AsF64) {
    EXPECT_EQ(I(-5).as_f64(), -5.0);
    EXPECT_EQ(U(18446744073709551615ull).as_f64(), 1.8446744073709552e19);
    EXPECT_TRUE(std::isnan(*F(std::nan("")).as_f64()));
    EXPECT_EQ(F(2.5).as_f64(), 2.5);
    EXPECT_FALSE(NodeValue::string("12").as_f64());
    EXPECT_FALSE(B(true).as_f64());
    EXPECT_FALSE(J(json::array({1, 2})).as_f64());
    EXPECT_EQ(J(json::parse(R"({"number":3,"unit":"pt"})")).as_f64(), 3.0);
    EXPECT_EQ(J(json::parse(R"({"number":-4})")).as_f64(), -4.0);
    EXPECT_EQ(J(json::parse(R"({"number":1.5})")).as_f64(), 1.5);
    EXPECT_FALSE(J(json::parse(R"({"number":"3"})")).as_f64());
    EXPECT_FALSE(J(json(3)).as_f64());
}

TEST(NodeValue, AsStrAndGet) {
    NodeValue s = NodeValue::string("a\"b");
    EXPECT_EQ(s.as_str(), std::optional<std::string_view>("a\"b"));
    ASSERT_NE(s.get("string"), nullptr);
    EXPECT_EQ(*s.get("string"), json("a\"b"));
    EXPECT_EQ(s.get("number"), nullptr);
    EXPECT_EQ(s.get("String"), nullptr);

    NodeValue obj = J(json::parse(R"({"string":"t","number":1,"x":[1]})"));
    EXPECT_EQ(obj.as_str(), std::optional<std::string_view>("t"));
    ASSERT_NE(obj.get("x"), nullptr);
    EXPECT_EQ(*obj.get("x"), json::array({1}));
    EXPECT_EQ(obj.get("X"), nullptr);

    NodeValue arr = J(json::array({1, 2}));
    EXPECT_FALSE(arr.as_str());
    EXPECT_EQ(arr.get("string"), nullptr);
    EXPECT_FALSE(J(json::parse(R"({"string":5})")).as_str());

    // Numeric and boolean variants hold no JSON value.
    EXPECT_EQ(I(1).get("number"), nullptr);
    EXPECT_EQ(F(1).get("number"), nullptr);
    EXPECT_EQ(B(true).get("boolean"), nullptr);
    EXPECT_FALSE(I(1).as_str());
}

TEST(NodeValue, CopyingSharesStringText) {
    NodeValue a = NodeValue::string("shared");
    NodeValue b = a;
    EXPECT_EQ(std::get<NodeValue::String>(a.variant()).value.get(),
              std::get<NodeValue::String>(b.variant()).value.get());
    NodeValue j = J(json::array({1}));
    NodeValue k = j;  // boxed JSON is deep-copied
    EXPECT_NE(std::get<NodeValue::Json>(j.variant()).value.get(), std::get<NodeValue::Json>(k.variant()).value.get());
    EXPECT_EQ(j, k);
}

TEST(NodeValue, FromJson) {
    auto v = [](const char* text) { return NodeValue::from(json::parse(text)).variant().index(); };
    enum { kInt, kUInt, kFloat, kString, kBool, kJson };
    EXPECT_EQ(v(R"({"number":5})"), kUInt);
    EXPECT_EQ(v(R"({"number":0})"), kUInt);
    EXPECT_EQ(v(R"({"number":-5})"), kInt);
    EXPECT_EQ(v(R"({"number":5.5})"), kFloat);
    EXPECT_EQ(v(R"({"number":5.0})"), kFloat);
    EXPECT_EQ(v(R"({"number":1e3})"), kFloat);
    EXPECT_EQ(v(R"({"number":"5"})"), kJson);
    EXPECT_EQ(v(R"({"number":null})"), kJson);
    EXPECT_EQ(v(R"({"string":"x"})"), kString);
    EXPECT_EQ(v(R"({"string":"x","y":1})"), kJson);
    EXPECT_EQ(v(R"({"string":1})"), kJson);
    EXPECT_EQ(v(R"({"boolean":true})"), kBool);
    EXPECT_EQ(v(R"({"boolean":0})"), kJson);
    EXPECT_EQ(v(R"({"Number":1})"), kJson);
    EXPECT_EQ(v("[1]"), kJson);
    EXPECT_EQ(v("5"), kJson);
    EXPECT_EQ(v("null"), kJson);
    // A signed JSON integer that is not negative is a UInt too.
    EXPECT_EQ(NodeValue::from(json::object({{"number", std::int64_t{3}}})).variant().index(), std::size_t(kUInt));
    EXPECT_EQ(NodeValue::from(json::parse(R"({"boolean":true})")), B(true));
}

TEST(NodeValue, RoundTripThroughTypedForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reads back as the same variant.
    for (const NodeValue& v : {I(-5), U(5), F(2.0), F(-0.5), NodeValue::string("t"), B(false), J(json::array({1}))}) {
        NodeValue back = NodeValue::from(v.to_json());
        EXPECT_EQ(back.variant().index(), v.variant().index()) << v.json_string();
        EXPECT_EQ(back, v) << v.json_string();
    }
    // A non-negative Int reads back as UInt; a NaN as the JSON {"number":null}.
    EXPECT_EQ(NodeValue::from(I(5).to_json()).variant().index(), 1u);
    NodeValue n = NodeValue::from(F(nan).to_json());
    EXPECT_EQ(n.variant().index(), 5u);
    EXPECT_EQ(n.json_string(), R"({"number":null})");
}

TEST(NodeValue, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        NodeValue a, b;
        bool equal;
    };
    const Case cases[] = {
        {I(7), U(7), true},
        {U(7), I(7), true},
        {I(-1), U(18446744073709551615ull), false},
        {I(1), F(1.0), false},
        {F(1.0), I(1), false},
        {NodeValue::string("1"), I(1), false},
        {B(true), I(1), false},
        {F(0.0), F(-0.0), true},
        {F(nan), F(nan), false},
        {NodeValue::string("a"), NodeValue::string("a"), true},
        {NodeValue::string("a"), NodeValue::string("b"), false},
        {I(5), J(json::parse(R"({"number":5})")), true},
        {J(json::parse(R"({"number":5})")), U(5), true},
        {I(5), J(json::parse(R"({"number":5.0})")), false},
        {F(5.0), J(json::parse(R"({"number":5.0})")), true},
        {NodeValue::string("a"), J(json::parse(R"({"string":"a"})")), true},
        {F(nan), J(json::parse(R"({"number":null})")), true},
        {J(json::parse("[1,2]")), J(json::parse("[1,2]")), true},
        {J(json::parse("[1,2]")), J(json::parse("[1,2.0]")), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.json_string() << " vs " << c.b.json_string();
}

TEST(JsonEqual, DistinguishesIntegerAndFloat) {
    EXPECT_FALSE(json_equal(json::parse("5"), json::parse("5.0")));
    EXPECT_TRUE(json_equal(json(std::int64_t{5}), json(std::uint64_t{5})));
    EXPECT_FALSE(json_equal(json(std::int64_t{-5}), json(-5.0)));
    EXPECT_TRUE(json_equal(json(0.0), json(-0.0)));
    EXPECT_TRUE(json_equal(json::parse(R"({"a":[1,{"b":null}]})"), json::parse(R"({"a":[1,{"b":null}]})")));
    EXPECT_FALSE(json_equal(json::parse(R"({"a":[1,{"b":1}]})"), json::parse(R"({"a":[1,{"b":1.0}]})")));
    EXPECT_FALSE(json_equal(json::parse(R"({"a":1})"), json::parse(R"({"b":1})")));
    EXPECT_FALSE(json_equal(json::parse("[1]"), json::parse("[1,1]")));
    EXPECT_FALSE(json_equal(json::parse("null"), json::parse("false")));
    // Deep nesting is compared without recursion.
    auto nest = [] {
        json v = json::array();
        json* at = &v;
        for (int i = 0; i < 100000; ++i) {
            at->push_back(json::array());
            at = &(*at)[0];
        }
        return v;
    };
    json deep = nest();
    json copy = nest();
    EXPECT_TRUE(json_equal(deep, copy));
    // Release the deep values iteratively so their destructor does not recurse.
    for (json* v : {&deep, &copy}) {
        std::vector<json> hold;
        hold.push_back(std::move(*v));
        while (!hold.empty()) {
            json top = std::move(hold.back());
            hold.pop_back();
            if (top.is_array())
                for (auto& e : top) hold.push_back(std::move(e));
        }
    }
}

TEST(IsTypedValue, Shapes) {
    struct Case {
        const char* text;
        bool typed;
    };
    const Case cases[] = {
        {R"({"text":5})", true},        {R"({"formula":null})", true}, {R"({"empty":true})", true},
        {R"({"instruction":"x"})", true}, {R"({"number":1})", true},   {R"({"string":1})", true},
        {R"({"boolean":1})", true},     {R"({"Text":"a"})", false},    {R"({"text":"a","x":1})", false},
        {"{}", false},                  {"[]", false},                 {R"("text")", false},
        {R"({"value":1})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_typed_value(json::parse(c.text)), c.typed) << c.text;
}

}  // namespace
