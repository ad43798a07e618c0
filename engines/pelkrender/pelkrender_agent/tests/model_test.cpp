#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "model_test_util.hpp"
#include "pelkrender_agent/model.hpp"

namespace {

using namespace model_test;
using nlohmann::json;
using pelkrender_agent::model::escape_name;
using pelkrender_agent::model::GroupKey;
using pelkrender_agent::model::NodeValue;
using pelkrender_agent::model::sibling_groups;
using pelkrender_agent::model::unescape_name;

TEST(ModelBuilder, PositionsNamesAndIdentifiers) {
    ModelBuilder b;
    auto p1 = add(b, {.kind = "paragraph", .seg = "para"});
    add(b, {.kind = "paragraph", .seg = "para"});
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A1", .parent = p1});
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .id_key = "3"});
    add(b, {.kind = "row", .seg = "row", .id_key = "7", .parent = s});
    add(b, {.kind = "row", .seg = "row", .id_key = "7", .parent = s});
    add(b, {.kind = "row", .seg = "row", .name_key = "a/b", .parent = s});
    add(b, {.kind = "row", .seg = "row", .name_key = "#x", .parent = s});
    add(b, {.kind = "row", .seg = "row", .name_key = "a/b", .parent = s});
    Model m = std::move(b).finish();
    EXPECT_EQ(addrs(m), (std::vector<std::string>{"para:@1", "para:@2", "para:@1/cell:A1", "sheet:#3", "sheet:#3/row:#7",
                                                  "sheet:#3/row:@2", "sheet:#3/row:a%2Fb", "sheet:#3/row:%23x",
                                                  "sheet:#3/row:@5"}));
    EXPECT_EQ(m[0].pos(), 1u);
    EXPECT_EQ(m[1].pos(), 2u);
    EXPECT_EQ(m[2].pos(), 1u);
    EXPECT_EQ(m[5].pos(), 2u);
    EXPECT_EQ(m[2].parent(), std::optional<std::size_t>(0));
    EXPECT_FALSE(m[0].parent());
}

TEST(ModelBuilder, DuplicatesFoundAfterTheGroupSpills) {
    ModelBuilder b;
    auto p = add(b, {.kind = "sheet", .seg = "sheet"});
    for (const char* id : {"a", "b", "c", "d", "e", "a", "e", "f"}) add(b, {.kind = "x", .seg = "x", .id_key = id, .parent = p});
    for (const char* n : {"n1", "n2", "n3", "n4", "n5", "n1"}) add(b, {.kind = "y", .seg = "y", .name_key = n, .parent = p});
    Model m = std::move(b).finish();
    auto a = addrs(m);
    EXPECT_EQ(a[5], "sheet:@1/x:#e");
    EXPECT_EQ(a[6], "sheet:@1/x:@6");
    EXPECT_EQ(a[7], "sheet:@1/x:@7");
    EXPECT_EQ(a[8], "sheet:@1/x:#f");
    EXPECT_EQ(a[14], "sheet:@1/y:@6");
    // Names are tested byte for byte whatever name_ci says.
    ModelBuilder c;
    add(c, {.kind = "s", .seg = "s", .name_key = "Sheet", .name_ci = true});
    add(c, {.kind = "s", .seg = "s", .name_key = "SHEET", .name_ci = true});
    EXPECT_EQ(addrs(std::move(c).finish()), (std::vector<std::string>{"s:Sheet", "s:SHEET"}));
}

TEST(ModelBuilder, SingletonsChartsAndFingerprints) {
    ModelBuilder b;
    auto slide = add(b, {.kind = "slide", .seg = "slide", .id_key = "256"});
    add(b, {.kind = "notes", .seg = "notes", .parent = slide});
    add(b, {.kind = "notes", .seg = "notes", .parent = slide});
    add(b, {.kind = "chart", .seg = "chart", .parent = slide});
    auto para = add(b, {.kind = "paragraph", .seg = "para", .fp = "f"});
    add(b, {.kind = "chart", .seg = "chart", .id_key = "c1", .parent = para});
    add(b, {.kind = "paragraph", .seg = "para", .fp = "f"});
    add(b, {.kind = "paragraph", .seg = "para", .id_key = "p9", .fp = "f"});
    add(b, {.kind = "paragraph", .seg = "para", .fp = "f"});
    add(b, {.kind = "paragraph", .seg = "para", .fp = "g"});
    Model m = std::move(b).finish();
    EXPECT_EQ(addrs(m), (std::vector<std::string>{"slide:#256", "slide:#256/notes", "slide:#256/notes:@2",
                                                  "slide:#256/chart", "para:~f", "para:~f/chart:@1", "para:~f.2",
                                                  "para:#p9", "para:~f.4", "para:~g"}));
}

TEST(ModelBuilder, SealGroupRestartsPositions) {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet"});
    add(b, {.kind = "row", .seg = "row", .parent = s});
    add(b, {.kind = "row", .seg = "row", .parent = s});
    b.seal_group(s, "row");
    add(b, {.kind = "row", .seg = "row", .parent = s});
    // Sealing a stored (not current) group.
    add(b, {.kind = "col", .seg = "col", .parent = s});
    add(b, {.kind = "row", .seg = "row", .parent = s});
    b.seal_group(s, "col");
    b.seal_group(s, "nothing");
    b.seal_group(std::nullopt, "row");
    add(b, {.kind = "col", .seg = "col", .parent = s});
    Model m = std::move(b).finish();
    EXPECT_EQ(addrs(m), (std::vector<std::string>{"sheet:@1", "sheet:@1/row:@1", "sheet:@1/row:@2", "sheet:@1/row:@1",
                                                  "sheet:@1/col:@1", "sheet:@1/row:@2", "sheet:@1/col:@1"}));
}

TEST(ModelBuilder, PushedNodesReadBackBeforeFinish) {
    ModelBuilder b;
    auto slide = add(b, {.kind = "slide", .seg = "slide", .id_key = "256"});
    auto n = b.node(slide);
    add(b, {.kind = "comment", .seg = "comment", .id_key = "1", .parent = slide, .text = "hi"});
    EXPECT_EQ(b.node(1).addr(), "slide:#256/comment:#1");
    EXPECT_EQ(b.node(1).kind().view(), "comment");
    EXPECT_EQ(b.node(1).id_key(), std::optional<std::string_view>("1"));
    EXPECT_EQ(b.node(1).parent(), std::optional<std::size_t>(slide));
    for (int i = 0; i < 5000; ++i) add(b, {.kind = "shape", .seg = "shape", .parent = slide});
    EXPECT_EQ(n.addr(), "slide:#256");  // still valid after the node store grew
    Model m = std::move(b).finish();
    EXPECT_EQ(n.addr(), m[0].addr());
}

TEST(ModelBuilder, SealingAGroupOfNoNodeChangesNothing) {
    ModelBuilder b;
    add(b, {.kind = "row", .seg = "row"});
    b.seal_group(std::size_t(-1), "row");
    b.seal_group(7, "row");
    add(b, {.kind = "row", .seg = "row"});
    EXPECT_EQ(addrs(std::move(b).finish()), (std::vector<std::string>{"row:@1", "row:@2"}));
}

TEST(ModelBuilder, BadParentIsAnInternalError) {
    ModelBuilder b;
    auto r = b.push(Node{.kind = "a", .seg = "a", .parent = 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code.view(), "internal-error");
    EXPECT_EQ(r.error().class_, 70);
    add(b, {.kind = "a", .seg = "a"});
    EXPECT_FALSE(b.push(Node{.kind = "a", .seg = "a", .parent = 1}));
    EXPECT_FALSE(b.push(Node{.kind = "a", .seg = "a", .parent = std::size_t(-1)}));
    EXPECT_EQ(b.size(), 1u);
    Model m = std::move(b).finish();
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].addr(), "a:@1");
}

TEST(ModelBuilder, FieldsReadBack) {
    auto set = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"xl/b.xml", "xl/a.xml"});
    ModelBuilder b;
    b.reserve_exact(4);
    add(b, {.kind = "cell",
            .seg = "cell",
            .name_key = "B2",
            .name_ci = true,
            .fp = "fp1",
            .label = "label",
            .text = "",
            .value = NodeValue::string("v"),
            .formula = "=1+1",
            .array = "B2:C3",
            .a1 = "B2",
            .hidden = base::StaticText("hidden-row"),
            .channel = base::StaticText("body"),
            .parts = {"xl/sheet1.xml"},
            .error = "#DIV/0!"});
    add(b, {.kind = "cell", .seg = "cell", .part_set = set});
    Model m = std::move(b).finish();
    auto n = m[0];
    EXPECT_EQ(n.kind().view(), "cell");
    EXPECT_EQ(n.seg().view(), "cell");
    EXPECT_FALSE(n.id_key());
    EXPECT_EQ(n.name_key(), std::optional<std::string_view>("B2"));
    EXPECT_TRUE(n.name_ci());
    EXPECT_EQ(n.fp(), "fp1");
    EXPECT_EQ(n.label(), std::optional<std::string_view>("label"));
    EXPECT_EQ(n.text(), std::optional<std::string_view>(""));
    ASSERT_NE(n.value(), nullptr);
    EXPECT_EQ(n.value()->as_str(), std::optional<std::string_view>("v"));
    EXPECT_EQ(n.formula(), std::optional<std::string_view>("=1+1"));
    EXPECT_EQ(n.array(), std::optional<std::string_view>("B2:C3"));
    EXPECT_EQ(n.a1(), std::optional<std::string_view>("B2"));
    EXPECT_EQ(n.hidden()->view(), "hidden-row");
    EXPECT_EQ(n.channel()->view(), "body");
    ASSERT_EQ(n.parts().size(), 1u);
    EXPECT_EQ(n.parts()[0], "xl/sheet1.xml");
    EXPECT_EQ(n.part_set(), nullptr);
    EXPECT_EQ(n.error(), std::optional<std::string_view>("#DIV/0!"));
    auto e = m[1];
    EXPECT_FALSE(e.text());
    EXPECT_FALSE(e.label());
    EXPECT_EQ(e.value(), nullptr);
    EXPECT_FALSE(e.hidden());
    EXPECT_FALSE(e.channel());
    EXPECT_FALSE(e.name_ci());
    EXPECT_TRUE(e.parts().empty());
    EXPECT_EQ(e.part_set(), set);
    EXPECT_EQ(e.fp(), "");
}

TEST(ModelBuilder, LongTextsAndDeepChains) {
    ModelBuilder b;
    std::string big(3 << 20, 'x');
    add(b, {.kind = "p", .seg = "p", .text = big});
    std::size_t parent = 0;
    for (int i = 0; i < 20000; ++i) parent = add(b, {.kind = "d", .seg = "d", .parent = parent});
    Model m = std::move(b).finish();
    EXPECT_EQ(m[0].text()->size(), big.size());
    std::string deepest = m[parent].addr();
    EXPECT_EQ(deepest.size(), 4 + 20000 * 5);
    EXPECT_EQ(m.find(deepest), std::optional<std::size_t>(parent));
}

TEST(EscapeName, Table) {
    struct Case {
        std::string name, escaped;
    };
    const Case cases[] = {
        {"a%b/c", "a%25b%2Fc"}, {"#1", "%231"},     {"@x", "%40x"},     {"~x", "%7Ex"},     {"a#1", "a#1"},
        {"a@~", "a@~"},         {"\t", "%09"},       {"a\x1f", "a%1F"},  {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"", ""},               {"Sheet 1", "Sheet 1"}, {"a:b", "a:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_name(c.name), c.escaped) << c.name;
        EXPECT_EQ(unescape_name(c.escaped), c.name) << c.escaped;
    }
}

TEST(ModelFind, ExactBytes) {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "Data"});
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A1", .parent = s});
    add(b, {.kind = "cell", .seg = "cell", .name_key = "A1", .parent = s});
    Model m = std::move(b).finish();
    EXPECT_EQ(m.find("sheet:Data/cell:A1"), std::optional<std::size_t>(1));
    EXPECT_EQ(m.find("sheet:Data/cell:@2"), std::optional<std::size_t>(2));
    EXPECT_FALSE(m.find("sheet:data/cell:A1"));
    EXPECT_FALSE(m.find("sheet:Data/cell:a1"));
    EXPECT_FALSE(m.find("sheet:Data/"));
    EXPECT_FALSE(m.find(""));
    EXPECT_FALSE(m.find("cell:A1"));
}

TEST(SiblingGroups, OrderedByParentThenSeg) {
    ModelBuilder b;
    auto r0 = add(b, {.kind = "s", .seg = "sheet"});
    add(b, {.kind = "c", .seg = "row", .parent = r0});
    add(b, {.kind = "c", .seg = "col", .parent = r0});
    add(b, {.kind = "c", .seg = "row", .parent = r0});
    add(b, {.kind = "s", .seg = "chart"});
    add(b, {.kind = "s", .seg = "sheet"});
    auto g = sibling_groups(std::move(b).finish());
    std::vector<std::pair<GroupKey, std::vector<std::size_t>>> got(g.begin(), g.end());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, (GroupKey{std::nullopt, "chart"}));
    EXPECT_EQ(got[0].second, (std::vector<std::size_t>{4}));
    EXPECT_EQ(got[1].first, (GroupKey{std::nullopt, "sheet"}));
    EXPECT_EQ(got[1].second, (std::vector<std::size_t>{0, 5}));
    EXPECT_EQ(got[2].first, (GroupKey{0, "col"}));
    EXPECT_EQ(got[3].first, (GroupKey{0, "row"}));
    EXPECT_EQ(got[3].second, (std::vector<std::size_t>{1, 3}));
}

Model one_value(std::optional<NodeValue> v) {
    ModelBuilder b;
    add(b, {.kind = "cell", .seg = "cell", .value = std::move(v)});
    return std::move(b).finish();
}

TEST(ModelSame, FieldByField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto F = [](double d) { return NodeValue(NodeValue::Float{d}); };
    EXPECT_FALSE(one_value(F(0.0)).same(one_value(F(-0.0))));
    EXPECT_TRUE(one_value(F(nan)).same(one_value(F(nan))));
    EXPECT_TRUE(one_value(F(1.5)).same(one_value(F(1.5))));
    EXPECT_FALSE(one_value(NodeValue(NodeValue::Int{5})).same(one_value(NodeValue(NodeValue::UInt{5}))));
    EXPECT_TRUE(one_value(NodeValue::string("a")).same(one_value(NodeValue::string("a"))));
    EXPECT_FALSE(one_value(std::nullopt).same(one_value(NodeValue::string(""))));
    EXPECT_FALSE(one_value(NodeValue(NodeValue::Json(json::parse("[5]"))))
                     .same(one_value(NodeValue(NodeValue::Json(json::parse("[5.0]"))))));

    auto with = [](Node n) {
        ModelBuilder b;
        add(b, {.kind = "sheet", .seg = "sheet"});
        add(b, std::move(n));
        return std::move(b).finish();
    };
    Node base{.kind = "cell", .seg = "cell", .parent = 0, .text = "t"};
    Model m0 = with(base);
    EXPECT_TRUE(m0.same(with(base)));
    const pelkrender_agent::memo::MemoValue& mv = m0;
    EXPECT_TRUE(mv.same(static_cast<const pelkrender_agent::memo::MemoValue&>(with(base))));
    std::vector<Node> variants;
    for (int k = 0; k < 8; ++k) variants.push_back(base);
    variants[0].text = std::nullopt;
    variants[1].text = "u";
    variants[2].label = "";
    variants[3].hidden = base::StaticText("hidden-row");
    variants[4].kind = "other";
    variants[5].parts = {"a.xml"};
    variants[6].part_set = std::make_shared<const std::vector<std::string>>();
    variants[7].name_ci = true;
    for (auto& v : variants) EXPECT_FALSE(m0.same(with(v)));
    // A part_set compares by content, not by identity.
    Node s1 = base, s2 = base;
    s1.part_set = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"x"});
    s2.part_set = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"x"});
    EXPECT_TRUE(with(s1).same(with(s2)));
}

TEST(ModelHeapBytes, CountsSharedTextsOnce) {
    auto build = [](bool shared, std::size_t n) {
        ModelBuilder b;
        NodeValue v = NodeValue::string(std::string(1000, 's'));
        for (std::size_t i = 0; i < n; ++i)
            add(b, {.kind = "cell", .seg = "cell", .value = shared ? v : NodeValue::string(std::string(1000, 's'))});
        return std::move(b).finish();
    };
    auto shared = build(true, 100).heap_bytes();
    auto separate = build(false, 100).heap_bytes();
    EXPECT_GT(shared, 1000u);
    EXPECT_GE(separate, shared + 99 * 1000);
    EXPECT_LT(Model().heap_bytes(), 1000u);
}

TEST(ModelCopy, SharesData) {
    ModelBuilder b;
    add(b, {.kind = "a", .seg = "a", .text = "x"});
    Model m = std::move(b).finish();
    Model c = m;
    EXPECT_TRUE(c.same(m));
    EXPECT_EQ(c[0].text(), std::optional<std::string_view>("x"));
    Model moved = std::move(m);
    EXPECT_EQ(moved.size(), 1u);
}

}  // namespace
