#include <gtest/gtest.h>

#include <limits>

#include "model_test_util.hpp"
#include "pelkrender_agent/digest.hpp"
#include "pelkrender_agent/model_view.hpp"

namespace {

using namespace model_test;
using nlohmann::json;
using pelkrender_agent::digest::canonical_json;
using pelkrender_agent::model::NodeValue;

const auto kAll = [](std::size_t) { return true; };

Model sample() {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "S", .hidden = base::StaticText("hidden-sheet")});
    add(b, {.kind = "cell",
            .seg = "cell",
            .name_key = "A1",
            .parent = s,
            .label = "L",
            .text = "3",
            .value = NodeValue(NodeValue::UInt{3}),
            .formula = "1+2",
            .array = "A1:A2",
            .a1 = "A1",
            .channel = base::StaticText("body"),
            .parts = {"xl/worksheets/sheet1.xml"},
            .error = "e"});
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A2", .parent = s,
            .value = NodeValue(NodeValue::Json(json::array({1, 2})))});
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A3", .parent = s,
            .value = NodeValue(NodeValue::Float{std::numeric_limits<double>::quiet_NaN()})});
    return std::move(b).finish();
}

TEST(ViewJson, Document) {
    auto v = sample().view_json("xlsx", "abc", std::nullopt, kAll);
    EXPECT_EQ(v.emitted, 4u);
    EXPECT_FALSE(v.truncated);
    EXPECT_EQ(
        canonical_json(v.doc),
        R"({"contract":"agent-api.v1.view","format":"xlsx","nodes":[)"
        R"({"children":3,"hidden_reason":"hidden-sheet","id":"sheet:S","kind":"sheet","parent":null,"visible":false},)"
        R"({"a1":"A1","array":"A1:A2","channel":"body","children":0,"formula":"1+2","id":"sheet:S/cell:A1","kind":"cell",)"
        R"("label":"L","parent":"sheet:S","text":"3","value":{"number":3},"visible":true},)"
        R"({"children":0,"id":"sheet:S/cell:A2","kind":"cell","parent":"sheet:S","value":[1,2],"visible":true},)"
        R"({"children":0,"id":"sheet:S/cell:A3","kind":"cell","parent":"sheet:S","value":{"number":null},"visible":true}],)"
        R"("source_sha256":"abc","truncated":false})");
    // Member order of the written text is byte order of the keys.
    EXPECT_EQ(v.doc.dump().substr(0, 12), R"({"contract":)");
}

TEST(ViewJson, LimitsAndFilters) {
    Model m = sample();
    struct Case {
        std::optional<std::size_t> limit;
        bool (*filter)(std::size_t);
        std::size_t emitted;
        bool truncated;
    };
    const Case cases[] = {
        {0, [](std::size_t) { return true; }, 0, true},
        {0, [](std::size_t) { return false; }, 0, false},
        {4, [](std::size_t) { return true; }, 4, false},
        {3, [](std::size_t) { return true; }, 3, true},
        {2, [](std::size_t i) { return i != 0; }, 2, true},
        {3, [](std::size_t i) { return i != 0; }, 3, false},
    };
    for (const auto& c : cases) {
        auto v = m.view_json("xlsx", "", c.limit, c.filter);
        EXPECT_EQ(v.emitted, c.emitted);
        EXPECT_EQ(v.truncated, c.truncated);
        EXPECT_EQ(v.doc["truncated"], c.truncated);
        EXPECT_EQ(v.doc["nodes"].size(), c.emitted);
    }
    // The filter is not asked about nodes after the stop.
    std::vector<std::size_t> asked;
    m.view_json("xlsx", "", 1, [&](std::size_t i) {
        asked.push_back(i);
        return true;
    });
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
    // A filtered-out parent is still named.
    auto v = m.view_json("xlsx", "", std::nullopt, [](std::size_t i) { return i == 2; });
    EXPECT_EQ(v.doc["nodes"][0]["parent"], "sheet:S");
}

TEST(ViewJson, EmptyModel) {
    auto v = Model().view_json("pdf", "", std::nullopt, kAll);
    EXPECT_EQ(canonical_json(v.doc),
              R"({"contract":"agent-api.v1.view","format":"pdf","nodes":[],"source_sha256":"","truncated":false})");
}

}  // namespace
