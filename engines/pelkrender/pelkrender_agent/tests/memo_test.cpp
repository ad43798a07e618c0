#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "pelkrender_agent/memo.hpp"

using namespace pelkrender_agent;
using namespace pelkrender_agent::memo;
using readset::ReadSet;
using readset::TrackingReader;

namespace {

// A package held as a map, counting the questions it answers.
class MapSource : public PartSource {
public:
    std::map<std::string, std::string> parts;
    mutable int id_questions = 0;
    mutable int name_questions = 0;
    bool fail_names = false;

    std::expected<std::vector<std::string>, EngineError> names() const override {
        ++name_questions;
        if (fail_names) return std::unexpected(EngineError::internal("names unavailable"));
        std::vector<std::string> out;
        for (const auto& [k, v] : parts) out.push_back(k);
        return out;
    }
    std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const override {
        auto it = parts.find(std::string(name));
        if (it == parts.end()) return std::optional<base::ByteView>();
        return std::optional<base::ByteView>(base::as_bytes(it->second));
    }
    std::expected<std::optional<ContentId>, EngineError> content_id(std::string_view name) const override {
        ++id_questions;
        return PartSource::content_id(name);
    }
};

struct Number final : MemoValue {
    int v;
    explicit Number(int x) : v(x) {}
    std::uint64_t heap_bytes() const override { return 100; }
    bool same(const MemoValue& o) const override {
        auto* n = dynamic_cast<const Number*>(&o);
        return n && n->v == v;
    }
};

struct Other final : MemoValue {
    std::uint64_t heap_bytes() const override { return 1; }
    bool same(const MemoValue&) const override { return false; }
};

using NumberBuild = std::function<std::expected<std::shared_ptr<const Number>, EngineError>(TrackingReader&)>;

// A builder that reads one part and returns its length; counts its runs.
NumberBuild length_of(std::string part, int* runs) {
    return [part, runs](TrackingReader& r) -> std::expected<std::shared_ptr<const Number>, EngineError> {
        ++*runs;
        auto bytes = r.part(part);
        if (!bytes) return std::unexpected(bytes.error());
        return std::make_shared<const Number>(*bytes ? static_cast<int>((*bytes)->size()) : -1);
    };
}

MemoKey key(const char* inputs, std::uint32_t version = 1) {
    return MemoKey::make("test.builder", version, nlohmann::json::parse(inputs));
}

}  // namespace

TEST(ReadSet, HoldsFollowsContentIdentities) {
    MapSource src;
    src.parts = {{"a.xml", "A"}, {"b.xml", "B"}};
    TrackingReader r(src);
    ASSERT_TRUE(r.content_id("a.xml").has_value());
    ASSERT_TRUE(r.content_id("missing.xml").has_value());
    ReadSet rs = std::move(r).take_read_set();
    EXPECT_TRUE(*rs.holds(src));

    src.parts["b.xml"] = "changed";  // unrelated part
    EXPECT_TRUE(*rs.holds(src));
    src.parts["c.xml"] = "new";  // no name list recorded: adding parts is harmless
    EXPECT_TRUE(*rs.holds(src));
    src.parts["missing.xml"] = "now here";  // recorded absence no longer holds
    EXPECT_FALSE(*rs.holds(src));
    src.parts.erase("missing.xml");
    src.parts["a.xml"] = "A2";
    EXPECT_FALSE(*rs.holds(src));
}

TEST(ReadSet, NameListRecordedOnceAndChecked) {
    MapSource src;
    src.parts = {{"a.xml", "A"}};
    src.fail_names = true;
    TrackingReader r(src);
    EXPECT_FALSE(r.names().has_value());
    EXPECT_FALSE(r.read_set().name_list.has_value());  // a failure records nothing
    src.fail_names = false;
    ASSERT_TRUE(r.names().has_value());
    ASSERT_TRUE(r.read_set().name_list.has_value());
    ReadSet rs = r.read_set();
    EXPECT_TRUE(*rs.holds(src));
    src.parts["z.xml"] = "Z";
    EXPECT_FALSE(*rs.holds(src));
}

TEST(TrackingReader, FirstAnswerStays) {
    MapSource src;
    src.parts = {{"a.xml", "A"}};
    TrackingReader r(src);
    auto first = *r.content_id("a.xml");
    src.parts["a.xml"] = "changed";
    auto second = *r.content_id("a.xml");
    EXPECT_EQ(first, second);
    EXPECT_EQ(src.id_questions, 1);
}

TEST(ReadSet, MergeConflictsLeaveSelfUnchanged) {
    ReadSet a, b;
    a.parts["x"] = ContentId::of(std::string_view("1"));
    a.parts["keep"] = std::nullopt;
    b.parts["new"] = ContentId::of(std::string_view("n"));
    b.parts["x"] = std::nullopt;
    ReadSet before = a;
    auto m = a.merge(b);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind(), EngineError::Kind::Internal);
    EXPECT_EQ(m.error().message(), "reactor-readset-conflict: part x recorded as " +
                                       ContentId::of(std::string_view("1")).to_hex() + " and absent");
    EXPECT_EQ(a, before);

    ReadSet c, d;
    c.name_list = ContentId::of(std::string_view("l1"));
    d.name_list = ContentId::of(std::string_view("l2"));
    auto n = c.merge(d);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().message().rfind("reactor-readset-conflict: part-name list recorded as ", 0), 0u);

    ReadSet e, f;
    e.parts["x"] = ContentId::of(std::string_view("1"));
    f.parts["x"] = ContentId::of(std::string_view("1"));
    f.parts["y"] = std::nullopt;
    f.name_list = ContentId::of(std::string_view("l"));
    ASSERT_TRUE(e.merge(f).has_value());
    EXPECT_EQ(e.parts.size(), 2u);
    EXPECT_EQ(e.name_list, f.name_list);
    EXPECT_EQ(e.heap_bytes(), (1 + 57) + (1 + 57));
}

TEST(Memo, HitsAndMissesFollowReadSets) {
    MapSource src;
    src.parts = {{"sheet.xml", "abc"}, {"other.xml", "zz"}};
    Memo memo;
    int runs = 0;
    auto build = length_of("sheet.xml", &runs);
    auto k = key(R"({"sheet":1})");

    TrackingReader outer1(src);
    auto v1 = memo.get_or_build<Number>(k, outer1, build, MemoMode::Normal);
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ((*v1)->v, 3);
    EXPECT_EQ(runs, 1);
    // The nested read set reaches the caller's reader.
    EXPECT_EQ(outer1.read_set().parts.count("sheet.xml"), 1u);

    TrackingReader outer2(src);
    auto v2 = memo.get_or_build<Number>(k, outer2, build, MemoMode::Normal);
    EXPECT_EQ(runs, 1);  // hit
    EXPECT_EQ(v2->get(), v1->get());
    EXPECT_EQ(outer2.read_set().parts.count("sheet.xml"), 1u);

    src.parts["other.xml"] = "unrelated change";
    TrackingReader outer3(src);
    memo.get_or_build<Number>(k, outer3, build, MemoMode::Normal);
    EXPECT_EQ(runs, 1);

    src.parts["sheet.xml"] = "abcdef";
    TrackingReader outer4(src);
    auto v4 = memo.get_or_build<Number>(k, outer4, build, MemoMode::Normal);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ((*v4)->v, 6);
    EXPECT_EQ(memo.variants(k)->size(), 2u);

    // Flipping back finds the older variant.
    src.parts["sheet.xml"] = "abc";
    TrackingReader outer5(src);
    auto v5 = memo.get_or_build<Number>(k, outer5, build, MemoMode::Normal);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ((*v5)->v, 3);
    EXPECT_EQ(memo.counters().hits, 3u);
    EXPECT_EQ(memo.counters().misses, 2u);
    // Charged bytes: value + read set + the value's own record.
    EXPECT_EQ(memo.variants(k)->back().heap_bytes, 100 + (9 + 57) + sizeof(Number));
}

TEST(Memo, TypeMismatchAndDivergence) {
    MapSource src;
    src.parts = {{"p", "x"}};
    Memo memo;
    auto k = key("[1]", 7);
    TrackingReader r(src);
    memo.insert(k, ReadSet{}, std::make_shared<const Other>(), 1);
    int runs = 0;
    auto got = memo.get_or_build<Number>(k, r, length_of("p", &runs), MemoMode::Normal);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "reactor-memo-type-mismatch: builder test.builder v7");

    Memo m2;
    int counter = 0;
    NumberBuild drifting = [&counter](TrackingReader&) -> std::expected<std::shared_ptr<const Number>, EngineError> {
        return std::make_shared<const Number>(++counter);
    };
    TrackingReader r2(src);
    ASSERT_TRUE(m2.get_or_build<Number>(k, r2, drifting, MemoMode::Paranoid).has_value());
    auto again = m2.get_or_build<Number>(k, r2, drifting, MemoMode::Paranoid);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "reactor-memo-divergence: builder test.builder v7");
    EXPECT_EQ(m2.counters().divergences, 1u);
    EXPECT_EQ(m2.counters().paranoid_rebuilds, 1u);
    EXPECT_EQ(m2.variants(k)->size(), 1u);  // the cached variant stays

    // A stable builder passes the paranoid check.
    Memo m3;
    TrackingReader r3(src);
    int runs3 = 0;
    ASSERT_TRUE(m3.get_or_build<Number>(k, r3, length_of("p", &runs3), MemoMode::Paranoid).has_value());
    ASSERT_TRUE(m3.get_or_build<Number>(k, r3, length_of("p", &runs3), MemoMode::Paranoid).has_value());
    EXPECT_EQ(runs3, 2);
    EXPECT_EQ(m3.counters().divergences, 0u);
}

TEST(Memo, FourVariantsPerKeyAndGlobalLru) {
    Memo memo;
    std::vector<std::tuple<std::string, std::uint64_t, RemovalReason>> log;
    memo.set_listener([&](std::string_view name, std::uint64_t bytes, RemovalReason why, std::uint64_t, std::uint64_t) {
        log.emplace_back(std::string(name), bytes, why);
    });
    auto a = key(R"("a")"), b = key(R"("b")");
    memo.insert(b, ReadSet{}, std::make_shared<const Number>(0), 5);  // oldest of all, other key
    for (int i = 1; i <= 4; ++i) memo.insert(a, ReadSet{}, std::make_shared<const Number>(i), 10 * i);
    EXPECT_TRUE(log.empty());
    memo.insert(a, ReadSet{}, std::make_shared<const Number>(5), 50);
    // The fifth variant pushes out a's least recently used one, not b's.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::get<1>(log[0]), 10u);
    EXPECT_EQ(std::get<2>(log[0]), RemovalReason::PushedOut);
    EXPECT_EQ(memo.variants(a)->size(), 4u);
    EXPECT_EQ(memo.variants(b)->size(), 1u);
    EXPECT_EQ(memo.live_bytes(), 5u + 20 + 30 + 40 + 50);

    EXPECT_EQ(memo.evict_lru(0), 0u);
    // 5 (b) then 20: stops once the budget is met.
    EXPECT_EQ(memo.evict_lru(6), 25u);
    EXPECT_EQ(memo.variants(b), nullptr);
    EXPECT_EQ(memo.evict_lru(1000), 30u + 40 + 50);
    EXPECT_EQ(memo.live_bytes(), 0u);
    EXPECT_EQ(memo.counters().live_variants, 0u);
    EXPECT_EQ(memo.counters().removed_bytes, 10u + 5 + 20 + 30 + 40 + 50);

    memo.insert(a, ReadSet{}, std::make_shared<const Number>(1), 3);
    memo.clear();
    EXPECT_EQ(std::get<2>(log.back()), RemovalReason::Cleared);
    EXPECT_EQ(memo.live_bytes(), 0u);
}

TEST(MemoKey, OrderAndDigest) {
    auto k1 = MemoKey::make("b", 1, nlohmann::json::parse(R"({"x":1,"y":2})"));
    auto k2 = MemoKey::make("b", 1, nlohmann::json::parse(R"({"y":2,"x":1})"));
    EXPECT_EQ(k1, k2);
    EXPECT_LT(MemoKey::make("a", 9, 1), k1);
    EXPECT_LT(k1, MemoKey::make("b", 2, 0));
    EXPECT_NE(MemoKey::make("b", 1, nlohmann::json::parse("5")), MemoKey::make("b", 1, nlohmann::json::parse("5.0")));
}

TEST(MemoMode, FromEnvironment) {
    struct Case {
        const char* value;
        MemoMode mode;
    } cases[] = {{"1", MemoMode::Paranoid}, {"true", MemoMode::Normal}, {"01", MemoMode::Normal},
                 {"1 ", MemoMode::Normal},  {"", MemoMode::Normal}};
    for (const auto& c : cases) {
        setenv("PELK_REACTOR_PARANOID", c.value, 1);
        EXPECT_EQ(memo_mode_from_env(MemoMode::Normal), c.mode) << '"' << c.value << '"';
    }
    unsetenv("PELK_REACTOR_PARANOID");
    EXPECT_EQ(memo_mode_from_env(MemoMode::Normal), MemoMode::Normal);
}
