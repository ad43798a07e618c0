#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>

#include "model_test_util.hpp"
#include "pelkrender_agent/digest.hpp"
#include "pelkrender_agent/model_diff.hpp"

namespace {

using namespace model_test;
using nlohmann::json;
using pelkrender_agent::digest::canonical_json;
using pelkrender_agent::model::Change;
using pelkrender_agent::model::ChangeCounts;
using pelkrender_agent::model::count_changes;
using pelkrender_agent::model::diff;
using pelkrender_agent::model::diff_json;
using pelkrender_agent::model::NodeValue;
using pelkrender_agent::model::PartNames;

// One line per record: change address [property] before -> after (from).
std::vector<std::string> show(const std::vector<Change>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) {
        std::string s = std::string(c.change.view()) + " " + c.address;
        if (c.property) s += " " + std::string(c.property->view());
        if (c.before) s += " " + canonical_json(*c.before);
        if (c.after) s += " -> " + canonical_json(*c.after);
        if (c.from) s += " (from " + *c.from + ")";
        out.push_back(s);
    }
    return out;
}

using Lines = std::vector<std::string>;

struct Para {
    std::string fp, text;
};
Model paras(const std::vector<Para>& ps) {
    ModelBuilder b;
    auto body = add(b, {.kind = "body", .seg = "body", .id_key = "main"});
    for (const auto& p : ps) add(b, {.kind = "paragraph", .seg = "para", .fp = p.fp, .parent = body, .text = p.text});
    return std::move(b).finish();
}

TEST(Diff, IdenticalModelsGiveNothing) {
    Model m = paras({{"a", "A"}, {"b", "B"}, {"", "C"}});
    EXPECT_TRUE(diff(m, m, {}).empty());
    EXPECT_TRUE(diff(m, paras({{"a", "A"}, {"b", "B"}, {"", "C"}}), {}).empty());
}

TEST(Diff, AddedAndRemovedSubtreesReportTheirRoots) {
    Model m = paras({{"a", "A"}, {"b", "B"}});
    ModelBuilder two;
    add(two, {.kind = "body", .seg = "body", .id_key = "main"});
    add(two, {.kind = "body", .seg = "body", .id_key = "side"});
    Model r = std::move(two).finish();
    EXPECT_EQ(show(diff(Model(), m, {})), (Lines{"added body:#main"}));
    EXPECT_EQ(show(diff(m, Model(), {})), (Lines{"removed body:#main"}));
    EXPECT_EQ(show(diff(m, r, {})), (Lines{"added body:#side", "removed body:#main/para:~a", "removed body:#main/para:~b"}));
}

TEST(Diff, LaterBaseNodeOfASharedAddressIsPaired) {
    // Two base nodes with one address: an identifier that contains "/" composes
    // the same text as a child segment.
    ModelBuilder b;
    auto x = add(b, {.kind = "x", .seg = "x", .id_key = "a"});
    add(b, {.kind = "c", .seg = "chart", .parent = x, .text = "first"});
    add(b, {.kind = "x", .seg = "x", .id_key = "a/chart", .text = "second"});
    Model base = std::move(b).finish();
    ASSERT_EQ(base[1].addr(), base[2].addr());
    ModelBuilder r;
    add(r, {.kind = "x", .seg = "x", .id_key = "a/chart", .text = "second"});
    EXPECT_EQ(show(diff(base, std::move(r).finish(), {})), (Lines{"removed x:#a"}));
    // With the parent kept, the earlier node is reported removed.
    ModelBuilder r2;
    add(r2, {.kind = "x", .seg = "x", .id_key = "a"});
    add(r2, {.kind = "x", .seg = "x", .id_key = "a/chart", .text = "second"});
    EXPECT_EQ(show(diff(base, std::move(r2).finish(), {})), (Lines{"removed x:#a/chart"}));
}

Model cell(Node n) {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "S"});
    n.kind = "cell";
    n.seg = "cell";
    n.name_key = "A1";
    n.parent = s;
    add(b, std::move(n));
    return std::move(b).finish();
}

TEST(Diff, PropertyChanges) {
    auto I = [](std::int64_t v) { return NodeValue(NodeValue::Int{v}); };
    auto U = [](std::uint64_t v) { return NodeValue(NodeValue::UInt{v}); };
    auto F = [](double v) { return NodeValue(NodeValue::Float{v}); };
    struct Case {
        Node before, after;
        Lines expect;
    };
    const std::string a = "modified sheet:S/cell:A1 ";
    const Case cases[] = {
        {{.value = I(1)}, {.value = I(1)}, {}},
        {{.value = I(7)}, {.value = U(7)}, {}},
        {{.value = I(1)}, {.value = F(1.0)}, {a + R"(value {"number":1} -> {"number":1.0})"}},
        {{}, {.value = U(3)}, {a + R"(value {"empty":true} -> {"number":3})"}},
        {{.value = NodeValue::string("x")}, {}, {a + R"(value {"string":"x"} -> {"empty":true})"}},
        {{}, {.text = ""}, {a + R"(text {"empty":true} -> {"text":""})"}},
        {{.text = "a"}, {.text = "b"}, {a + R"(text {"text":"a"} -> {"text":"b"})"}},
        {{.formula = "1+1"}, {.formula = "1+2"}, {a + R"(formula {"formula":"1+1"} -> {"formula":"1+2"})"}},
        // A formula that appears gives no formula record; the value reports it.
        {{.value = U(2)}, {.value = U(3), .formula = "1+2"}, {a + R"(value {"number":2} -> {"number":3})"}},
        {{.text = "2", .value = U(2), .formula = "A2"},
         {.text = "3", .value = U(3), .formula = "A3"},
         {a + R"(formula {"formula":"A2"} -> {"formula":"A3"})", a + R"(value {"number":2} -> {"number":3})",
          a + R"(text {"text":"2"} -> {"text":"3"})"}},
        // Other fields alone give nothing.
        {{.label = "x", .a1 = "A1"},
         {.label = "y", .array = "A1:B2", .hidden = base::StaticText("hidden-row"), .channel = base::StaticText("x"),
          .parts = {"p"}, .error = "e"},
         {}},
    };
    for (const auto& c : cases) {
        Node before = c.before, after = c.after;
        EXPECT_EQ(show(diff(cell(before), cell(after), {})), c.expect);
    }
    // Changed records keep the node's kind and no cause.
    auto ch = diff(cell({.text = "a"}), cell({.text = "b"}), {});
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].kind.view(), "cell");
    EXPECT_FALSE(ch[0].cause);
    EXPECT_FALSE(ch[0].from);
}

TEST(Diff, PartsOfRecords) {
    auto set = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"b.xml", "a.xml", "b.xml"});
    auto parts = [&](Node n, const PartNames& written) {
        Node before = n;
        before.text = "old";
        n.text = "new";
        auto ch = diff(cell(before), cell(n), written);
        EXPECT_EQ(ch.size(), 1u);
        return ch.empty() ? std::vector<std::string>{} : ch[0].parts;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(parts({.part_set = set}, {}), (V{"a.xml", "b.xml"}));
    EXPECT_EQ(parts({.part_set = set}, {"b.xml"}), (V{"b.xml"}));
    EXPECT_EQ(parts({.part_set = set}, {"c.xml"}), (V{"a.xml", "b.xml"}));
    EXPECT_EQ(parts({.parts = {"z.xml", "y.xml"}, .part_set = set}, {}), (V{"y.xml", "z.xml"}));
    EXPECT_EQ(parts({}, {"a.xml"}), V{});
}

// Sheet with keyed rows (identifier = row letter) and cells carrying a1.
Model sheet(const std::vector<std::string>& row_ids, const std::vector<std::vector<std::string>>& a1s = {}) {
    ModelBuilder b;
    auto s = add(b, {.kind = "sheet", .seg = "sheet", .name_key = "S"});
    for (std::size_t i = 0; i < row_ids.size(); ++i) {
        auto r = add(b, {.kind = "row", .seg = "row", .id_key = row_ids[i], .parent = s});
        if (i < a1s.size())
            for (const auto& a1 : a1s[i]) add(b, {.kind = "cell", .seg = "cell", .name_key = a1.substr(0, 1), .parent = r, .a1 = a1});
    }
    return std::move(b).finish();
}

TEST(Diff, KeyedRowsReordered) {
    auto ch = diff(sheet({"a", "b", "c"}), sheet({"b", "c", "a"}), {});
    EXPECT_EQ(show(ch), (Lines{R"(moved sheet:S/row:#b {"number":2} -> {"number":1} (from sheet:S/row:#b))",
                               R"(moved sheet:S/row:#c {"number":3} -> {"number":2} (from sheet:S/row:#c))",
                               R"(moved sheet:S/row:#a {"number":1} -> {"number":3} (from sheet:S/row:#a))"}));
    EXPECT_EQ(count_changes(ch), (ChangeCounts{0, 0, 0, 3}));
    // In order again: nothing moved.
    EXPECT_TRUE(diff(sheet({"a", "b", "c"}), sheet({"a", "c"}), {}).size() == 1);
}

TEST(Diff, MovedRowLocationsFromCellReferences) {
    Model base = sheet({"x", "y", "z"}, {{"A1"}, {"A5", "B5", "C5", "D5"}, {"B7"}});
    Model result = sheet({"y", "x", "z"}, {{"A2", "B2", "C2", "D2"}, {"A1"}, {"B7"}});
    EXPECT_EQ(show(diff(base, result, {})),
              (Lines{R"(moved sheet:S/row:#y {"string":"A5:D5"} -> {"string":"A2:D2"} (from sheet:S/row:#y))",
                     R"(moved sheet:S/row:#x {"string":"A1"} -> {"string":"A1"} (from sheet:S/row:#x))"}));
}

TEST(Diff, FingerprintedSiblingsRepaired) {
    // s:~a (A1), s:~a.2 (A2)  ->  s:~c (C), s:~a (A2)
    Model base = paras({{"a", "A1"}, {"a", "A2"}});
    Model result = paras({{"c", "C"}, {"a", "A2"}});
    EXPECT_EQ(show(diff(base, result, {})),
              (Lines{R"(modified body:#main/para:~c text {"text":"A1"} -> {"text":"C"} (from body:#main/para:~a))"}));
}

TEST(Diff, InsertedBeforePositionalSiblings) {
    Model base = paras({{"", "A"}, {"", "B"}});
    Model result = paras({{"", "X"}, {"", "A"}, {"", "B"}});
    EXPECT_EQ(show(diff(base, result, {})), (Lines{R"(modified body:#main/para:@1 text {"text":"A"} -> {"text":"X"})",
                                                   R"(modified body:#main/para:@2 text {"text":"B"} -> {"text":"A"})",
                                                   "added body:#main/para:@3"}));
}

TEST(Diff, RealisticParagraphEdits) {
    // Paragraphs fingerprinted by their text: one inserted, one deleted, one edited.
    Model base = paras({{"t1", "Intro text"}, {"t2", "Second para"}, {"t3", "Third one here"}, {"t4", "Fourth"},
                        {"t5", "Closing words"}});
    Model result = paras({{"t1", "Intro text"}, {"n1", "A new paragraph"}, {"t2", "Second para"},
                          {"t3x", "Third one changed here"}, {"t5", "Closing words"}});
    auto ch = diff(base, result, {});
    EXPECT_EQ(show(ch), (Lines{"added body:#main/para:~n1",
                               R"(modified body:#main/para:~t3x text {"text":"Third one here"} -> )"
                               R"({"text":"Third one changed here"} (from body:#main/para:~t3))",
                               "removed body:#main/para:~t4"}));
    EXPECT_EQ(count_changes(ch), (ChangeCounts{1, 1, 1, 0}));
    auto doc = diff_json(ch);
    EXPECT_EQ(canonical_json(doc["counts"]), R"({"added":1,"modified":1,"moved":0,"removed":1})");
    // "from" of a modified record stays out of the JSON.
    EXPECT_FALSE(doc["changes"][1].contains("from"));
}

TEST(Diff, ChildrenFollowTheirRepairedParents) {
    // Tables addressed by fingerprint; the second table's fingerprint changes and
    // its cells (positional) must pair with the cells of that table.
    auto doc = [](const char* fp2, const char* cell_text) {
        ModelBuilder b;
        auto t1 = add(b, {.kind = "table", .seg = "tbl", .fp = "t1", .text = "one"});
        add(b, {.kind = "cell", .seg = "tc", .parent = t1, .text = "x"});
        auto t2 = add(b, {.kind = "table", .seg = "tbl", .fp = fp2, .text = "two"});
        add(b, {.kind = "cell", .seg = "tc", .parent = t2, .text = cell_text});
        return std::move(b).finish();
    };
    EXPECT_EQ(show(diff(doc("t2", "y"), doc("t9", "z"), {})),
              (Lines{R"(modified tbl:~t9/tc:@1 text {"text":"y"} -> {"text":"z"} (from tbl:~t2/tc:@1))"}));
}

TEST(Diff, ChildPairingsThatContradictARepairedParentAreRedone) {
    // para:~a, para:~a.2  ->  para:~c, para:~a, each with one positional run.
    // Re-pairing moves result para:~a to base para:~a.2; its run, paired by
    // address with the run of base para:~a, is withdrawn and paired again.
    auto doc = [](std::vector<std::array<const char*, 3>> ps) {
        ModelBuilder b;
        auto body = add(b, {.kind = "body", .seg = "body", .id_key = "main"});
        for (const auto& [fp, text, run] : ps) {
            auto p = add(b, {.kind = "paragraph", .seg = "para", .fp = fp, .parent = body, .text = text});
            add(b, {.kind = "run", .seg = "run", .parent = p, .text = run});
        }
        return std::move(b).finish();
    };
    Model base = doc({{"a", "A1", "r1"}, {"a", "A2", "r2"}});
    Model result = doc({{"c", "C", "r1"}, {"a", "A2", "r2"}});
    EXPECT_EQ(show(diff(base, result, {})),
              (Lines{R"(modified body:#main/para:~c text {"text":"A1"} -> {"text":"C"} (from body:#main/para:~a))"}));
}

TEST(Diff, BlockWithoutCandidatesStaysAdded) {
    // The only free base member is keyed.
    ModelBuilder b;
    auto body = add(b, {.kind = "body", .seg = "body"});
    add(b, {.kind = "p", .seg = "para", .fp = "a", .parent = body, .text = "A"});
    add(b, {.kind = "p", .seg = "para", .id_key = "k", .parent = body, .text = "K"});
    ModelBuilder r;
    auto body2 = add(r, {.kind = "body", .seg = "body"});
    add(r, {.kind = "p", .seg = "para", .fp = "a", .parent = body2, .text = "A"});
    add(r, {.kind = "p", .seg = "para", .fp = "z", .parent = body2, .text = "K"});
    EXPECT_EQ(show(diff(std::move(b).finish(), std::move(r).finish(), {})),
              (Lines{"added body:@1/para:~z", "removed body:@1/para:#k"}));
}

// Base texts w0..w{n-1} under fingerprints b*, result under fingerprints r*,
// result i holding base text i + shift (new texts past the end).
std::vector<Change> shifted(int n, int shift) {
    std::vector<Para> base, result;
    for (int i = 0; i < n; ++i) {
        base.push_back({fmt::format("b{}", i), fmt::format("w{}", i)});
        result.push_back({fmt::format("r{}", i), i + shift < n ? fmt::format("w{}", i + shift) : fmt::format("new{}", i)});
    }
    return diff(paras(base), paras(result), {});
}

TEST(Diff, ShiftedSiblingsAlignByWords) {
    // 1000 x 1000 fits the full table: the shift of 600 is found.
    EXPECT_EQ(count_changes(shifted(1000, 600)), (ChangeCounts{600, 600, 0, 0}));
    // 2000 x 2000 is banded at 524 columns either side of the diagonal: a shift
    // of 500 is found, one of 600 is not and the siblings pair in order.
    EXPECT_EQ(count_changes(shifted(2000, 500)), (ChangeCounts{500, 500, 0, 0}));
    auto far = shifted(2000, 600);
    EXPECT_EQ(count_changes(far), (ChangeCounts{0, 0, 2000, 0}));
    EXPECT_EQ(show({far[0]})[0], R"(modified body:#main/para:~r0 text {"text":"w0"} -> {"text":"w600"} (from body:#main/para:~b0))");
}

TEST(Diff, AlignmentTieBreaks) {
    // Two pending nodes, one candidate: the one with more common words wins.
    EXPECT_EQ(show(diff(paras({{"b", "red green"}}), paras({{"x", "red"}, {"y", "red green"}}), {})),
              (Lines{"added body:#main/para:~x"}));
    // One pending node, two equally similar candidates: the earlier is taken.
    EXPECT_EQ(show(diff(paras({{"a", "q"}, {"b", "q"}}), paras({{"x", "q"}}), {})), (Lines{"removed body:#main/para:~b"}));
    // One pending node, one candidate: paired whatever the words.
    EXPECT_EQ(show(diff(paras({{"a", "foo"}}), paras({{"x", "bar"}}), {})),
              (Lines{R"(modified body:#main/para:~x text {"text":"foo"} -> {"text":"bar"} (from body:#main/para:~a))"}));
}

TEST(TextWords, SortedAlphanumericRuns) {
    ModelBuilder b;
    add(b, {.kind = "p", .seg = "p", .text = "Net-profit 2024, net profit"});
    add(b, {.kind = "p", .seg = "p", .text = "Größe·ünd 12½ Ⅻ日本"});
    add(b, {.kind = "p", .seg = "p"});
    Model m = std::move(b).finish();
    using V = std::vector<std::string>;
    EXPECT_EQ(text_words(m[0]), (V{"2024", "Net", "net", "profit", "profit"}));
    EXPECT_EQ(text_words(m[1]), (V{"12½", "Größe", "ünd", "Ⅻ日本"}));
    EXPECT_EQ(text_words(m[2]), V{});
}

TEST(ChangeJson, Members) {
    Change modified{.address = "a", .change = "modified", .kind = "cell", .property = base::StaticText("value"),
                    .before = json::object({{"number", 1}}), .after = json::object({{"number", 2}}), .from = "b",
                    .cause = 4, .parts = {"x.xml"}};
    EXPECT_EQ(canonical_json(modified.to_json()),
              R"({"address":"a","after":{"number":2},"before":{"number":1},"cause":4,"change":"modified","kind":"cell","parts":["x.xml"],"property":"value"})");
    Change moved{.address = "a", .change = "moved", .kind = "row", .from = "b"};
    EXPECT_EQ(canonical_json(moved.to_json()), R"({"address":"a","change":"moved","from":"b","kind":"row","parts":[]})");
    Change bare{.address = "a", .change = "added", .kind = "row"};
    EXPECT_EQ(canonical_json(bare.to_json()), R"({"address":"a","change":"added","kind":"row","parts":[]})");
    EXPECT_EQ(canonical_json(Change(bare).into_json()), canonical_json(bare.to_json()));
}

TEST(DiffJson, EnvelopeCountsAndIdentity) {
    auto empty = diff_json({});
    EXPECT_EQ(canonical_json(empty["counts"]), R"({"added":0,"modified":0,"moved":0,"removed":0})");
    EXPECT_EQ(empty["changes"], json::array());
    EXPECT_EQ(empty["identity"], "sha256:" + pelkrender_agent::digest::sha256_hex(std::string_view("[]")));
    std::string text = canonical_json(empty);
    EXPECT_LT(text.find("\"changes\""), text.find("\"counts\""));
    EXPECT_LT(text.find("\"counts\""), text.find("\"identity\""));

    std::vector<Change> batch = {{.address = "a", .change = "added", .kind = "k"},
                                 {.address = "b", .change = "renamed", .kind = "k"},
                                 {.address = "c", .change = "moved", .kind = "k"}};
    auto doc = diff_json(batch);
    EXPECT_EQ(canonical_json(doc["counts"]), R"({"added":1,"modified":0,"moved":1,"removed":0})");
    EXPECT_EQ(doc["changes"].size(), 3u);
    EXPECT_EQ(doc["identity"], pelkrender_agent::digest::identity(doc["changes"]));
}

TEST(DiffJson, Causes) {
    auto batch = [] {
        return std::vector<Change>{{.address = "a", .change = "added", .kind = "k"},
                                   {.address = "b", .change = "removed", .kind = "k"},
                                   {.address = "c", .change = "modified", .kind = "k"}};
    };
    std::vector<std::vector<std::uint64_t>> causes = {{}, {3}, {1, 4}};
    auto doc = pelkrender_agent::model::into_diff_json_with_causes(batch(), causes);
    EXPECT_FALSE(doc["changes"][0].contains("causes"));
    EXPECT_FALSE(doc["changes"][1].contains("causes"));
    EXPECT_EQ(doc["changes"][2]["causes"], json::array({1, 4}));
    EXPECT_EQ(canonical_json(doc["counts"]), R"({"added":1,"modified":1,"moved":0,"removed":1})");
    std::vector<std::vector<std::uint64_t>> shorter = {{}, {2, 5}};
    auto doc2 = pelkrender_agent::model::into_diff_json_with_causes(batch(), shorter);
    EXPECT_EQ(doc2["changes"][1]["causes"], json::array({2, 5}));
    EXPECT_FALSE(doc2["changes"][2].contains("causes"));
    EXPECT_NE(doc["identity"], doc2["identity"]);
    EXPECT_EQ(pelkrender_agent::model::into_diff_json_with_causes(batch(), {})["identity"], diff_json(batch())["identity"]);
}

}  // namespace

namespace {

// A chain of nested nodes; the leaf text and a side branch vary.
Model chain(int depth, const char* leaf, bool side, std::optional<std::string> root_id = std::nullopt) {
    ModelBuilder b;
    std::size_t at = add(b, {.kind = "d", .seg = "d", .id_key = root_id});
    std::size_t mid = at;
    for (int i = 1; i < depth; ++i) {
        at = add(b, {.kind = "d", .seg = "d", .parent = at});
        if (i == depth / 2) mid = at;
    }
    add(b, {.kind = "leaf", .seg = "leaf", .parent = at, .text = leaf});
    if (side) add(b, {.kind = "side", .seg = "side", .parent = mid, .text = "s"});
    return std::move(b).finish();
}

TEST(Diff, DeepModelsWithoutRecursion) {
    const int depth = 100000;
    auto ch = diff(chain(depth, "a", true), chain(depth, "b", false), {});
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].change.view(), "modified");
    EXPECT_EQ(ch[0].address.size(), 4 + (depth - 1) * 5 + 8);  // d:@1, /d:@1 ..., /leaf:@1
    EXPECT_EQ(ch[0].after, json::object({{"text", "b"}}));
    EXPECT_EQ(ch[1].change.view(), "removed");
    EXPECT_EQ(ch[1].address.substr(ch[1].address.size() - 8), "/side:@1");
    // An identifier holding "/" at the top of the chain keeps the work linear.
    auto slashed = diff(chain(depth, "a", true, "r/x"), chain(depth, "b", false, "r/x"), {});
    ASSERT_EQ(slashed.size(), 2u);
    EXPECT_EQ(slashed[0].address.substr(0, 11), "d:#r/x/d:@1");
}

}  // namespace

namespace {

TEST(ModelHelpers, LocationsNodePartsAndEmptyValues) {
    Model m = sheet({"x", "y", "z"}, {{"A1", "B1"}, {}, {"C3"}});
    // rows are nodes 1, 4 and 5; the row with cells A1, B1 spans them, the empty row keeps its rank
    auto loc = pelkrender_agent::model::locations(m, {{1, 1}, {4, 2}, {5, 3}});
    ASSERT_EQ(loc.size(), 3u);
    EXPECT_EQ(canonical_json(loc.at(1)), R"({"string":"A1:B1"})");
    EXPECT_EQ(canonical_json(loc.at(4)), R"({"number":2})");
    EXPECT_EQ(canonical_json(loc.at(5)), R"({"string":"C3"})");
    EXPECT_EQ(canonical_json(pelkrender_agent::model::locations(m, {{2, 7}}).at(2)), R"({"string":"A1"})");

    ModelBuilder b;
    auto set = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"b", "a", "a"});
    add(b, {.kind = "k", .seg = "k", .part_set = set});
    add(b, {.kind = "k", .seg = "k", .parts = {"c", "c"}, .part_set = set});
    add(b, {.kind = "k", .seg = "k"});
    Model p = std::move(b).finish();
    using V = std::vector<std::string>;
    EXPECT_EQ(pelkrender_agent::model::node_parts(p[0], {}), (V{"a", "b"}));
    EXPECT_EQ(pelkrender_agent::model::node_parts(p[0], {"b", "q"}), (V{"b"}));
    EXPECT_EQ(pelkrender_agent::model::node_parts(p[1], {"a"}), (V{"c"}));
    EXPECT_EQ(pelkrender_agent::model::node_parts(p[2], {"a"}), V{});

    EXPECT_EQ(pelkrender_agent::model::value_or_empty(std::nullopt), json::object({{"empty", true}}));
    EXPECT_EQ(pelkrender_agent::model::value_or_empty(json(3)), json(3));
}

}  // namespace
