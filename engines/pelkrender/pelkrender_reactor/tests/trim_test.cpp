#include <gtest/gtest.h>

#include <cstdlib>

#include "reactor_test_util.hpp"
#include "test_support/zip_bomb.hpp"

namespace {

using namespace reactor_test;
using RevisionId = doc::RevisionId;

constexpr std::string_view kReleasedRecovery =
    "recovery: revisions older than the oldest kept one were released; reopen a saved copy of an earlier revision, "
    "or set PELK_REACTOR_HISTORY_BYTES higher before opening the document to keep more history";

const Body kNothing = [](DocState&) -> std::expected<void, OpError> { return {}; };

base::Bytes three_parts() {
    return zip_of({{"[Content_Types].xml", "<Types/>"}, {"a.bin", "a"}, {"b.bin", "b"}, {"c.xml", "<c/>"}});
}

struct Fixture {
    Reactor r;
    DocId id;
    DocState* d = nullptr;

    explicit Fixture(std::uint64_t history) : r(roomy_reactor(history)) {
        auto opened = r.open("t.docx", 1, three_parts());
        EXPECT_TRUE(opened.has_value());
        id = *opened;
        d = &r.documents.at(id);
    }
    // An edit whose revision costs 64 + `bytes`.
    void edit_bytes(const std::string& part, std::size_t bytes, char fill) {
        edit(*d, overlay_with(part, std::string(bytes, fill)));
    }
};

TEST(HistoryBudgetTest, ParsesTheVariable) {
    struct Case {
        std::optional<std::string_view> value;
        std::uint64_t want;
    };
    const Case cases[] = {
        {std::nullopt, 536'870'912},
        {" \t1048576\n ", 1'048'576},
        {"\u00a01048576\u3000", 1'048'576},
        {"+5", 5},
        {"-5", 536'870'912},
        {"5k", 536'870'912},
        {"+", 536'870'912},
        {"-", 536'870'912},
        {"", 536'870'912},
        {"   ", 536'870'912},
        {"++5", 536'870'912},
        {"18446744073709551615", 18'446'744'073'709'551'615u},
        {"18446744073709551616", 536'870'912},
        {"0", 0},
        {"\xff", 536'870'912},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryBudget::parse(c.value), c.want) << (c.value ? *c.value : "(unset)");
    }
}

TEST(HistoryBudgetTest, ReactorDocumentsTakeTheVariable) {
    ::setenv("PELK_REACTOR_HISTORY_BYTES", " 1000 ", 1);
    Reactor r(HostBudget{1u << 30, 4}, DocBudget{1u << 30}, HistoryBudget::from_env());
    ::unsetenv("PELK_REACTOR_HISTORY_BYTES");
    EXPECT_EQ(HistoryBudget::from_env().held_bytes, 536'870'912u);
    auto id = r.open("t.docx", 1, three_parts());
    ASSERT_TRUE(id.has_value());
    DocState& d = r.documents.at(*id);
    EXPECT_EQ(d.history_budget(), 1000u);
    edit(d, overlay_with("a.bin", std::string(2000, 'x')));
    edit(d, overlay_with("b.bin", std::string(10, 'y')));
    ASSERT_TRUE(run_call(r, *id, "edit", kNothing).has_value());
    EXPECT_EQ(d.released_revisions(), 1u);
}

// Costs [64, 600, 600, 64] against a budget of 1000: the cut is at index 2.
TEST(Trim, CutsToHalfTheBudget) {
    Fixture f(1000);
    DocState& d = *f.d;
    f.edit_bytes("a.bin", 536, 'a');
    f.edit_bytes("b.bin", 536, 'b');
    edit(d, overlay_deleting("c.xml"));
    const std::vector<RevisionId> chain = d.retained();
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(d.revision_cost(chain[1]), 600u);
    EXPECT_EQ(d.revision_cost(chain[3]), 64u);
    const std::string current_digest = d.sha256();
    const std::string cut_digest = d.recorded().at(chain[2]);

    std::uint64_t depth_in_call = 0;
    std::uint64_t settled = 0;
    ASSERT_TRUE(run_call(f.r, f.id, "edit", [&](DocState& s) -> std::expected<void, OpError> {
                    depth_in_call = s.undo_depth();
                    settled = s.settle()->bytes;
                    return {};
                }).has_value());
    EXPECT_EQ(depth_in_call, 1u);
    EXPECT_EQ(d.undo_depth(), 1u);
    EXPECT_EQ(d.released_revisions(), 2u);
    EXPECT_EQ(d.retained(), (std::vector<RevisionId>{0, 1}));
    EXPECT_EQ(d.sha256(), current_digest);
    EXPECT_EQ(d.recorded().at(0), cut_digest);
    EXPECT_EQ(d.history_bytes(), settled);
    EXPECT_EQ(part_text(d, "c.xml"), "<absent>");
    EXPECT_EQ(part_text(d, "a.bin"), std::string(536, 'a'));
    ASSERT_TRUE(d.save().has_value());

    // One step back to the new base, then the released-history refusal.
    auto back = f.r.undo(f.id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sha256, cut_digest);
    EXPECT_EQ(part_text(d, "c.xml"), "<c/>");
    auto refused = f.r.undo(f.id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-history-released");
    EXPECT_EQ(refused.error().class_, 2);
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-history-released: request=undo; document={}; undo_depth=0; released_revisions=2; "
                          "HistoryBudget.held_bytes=1000; {}",
                          f.id, kReleasedRecovery));
    ASSERT_TRUE(f.r.redo(f.id).has_value());
    auto newest = f.r.redo(f.id);
    ASSERT_FALSE(newest.has_value());
    EXPECT_EQ(newest.error().code.view(), "session-history-empty");
}

TEST(Trim, ExactlyTheBudgetIsKeptOneByteMoreTrims) {
    for (std::size_t extra : {0, 1}) {
        Fixture f(1000);
        f.edit_bytes("a.bin", 536, 'a');        // 600
        f.edit_bytes("b.bin", 336 + extra, 'b');  // 400 (+1)
        ASSERT_TRUE(run_call(f.r, f.id, "edit", kNothing).has_value());
        EXPECT_EQ(f.d->released_revisions(), extra) << extra;
        EXPECT_EQ(f.d->undo().size(), 2u - extra) << extra;
    }
}

TEST(Trim, HeavyCurrentBecomesTheBase) {
    Fixture f(1000);
    f.edit_bytes("a.bin", 4000, 'a');
    const std::string digest = f.d->sha256();
    ASSERT_TRUE(run_call(f.r, f.id, "edit", kNothing).has_value());
    EXPECT_EQ(f.d->retained(), std::vector<RevisionId>{0});
    EXPECT_EQ(f.d->recorded().at(0), digest);
    EXPECT_EQ(f.d->released_revisions(), 1u);
    auto undo = f.r.undo(f.id);
    ASSERT_FALSE(undo.has_value());
    EXPECT_EQ(undo.error().code.view(), "reactor-history-released");
    auto redo = f.r.redo(f.id);
    ASSERT_FALSE(redo.has_value());
    EXPECT_EQ(redo.error().code.view(), "session-history-empty");
}

// A package opened at the decompression budget and then edited past it still
// trims: the rebuilt store is the document's own package, not outside input.
TEST(Trim, EditsPastTheDecompressionBudgetStillTrim) {
    Reactor r = roomy_reactor(1000);
    auto id = r.open("zeros.xlsx", 1, test_support::zero_bomb(2, 1024));
    ASSERT_TRUE(id.has_value()) << id.error().message;
    DocState& d = r.documents.at(*id);
    edit(d, overlay_with("a.bin", std::string(4000, 'a')));
    ASSERT_TRUE(run_call(r, *id, "edit", kNothing).has_value());
    EXPECT_EQ(d.retained(), std::vector<RevisionId>{0});
    EXPECT_EQ(d.released_revisions(), 1u);
    EXPECT_EQ(part_text(d, "a.bin"), std::string(4000, 'a'));
}

TEST(Trim, RedoRevisionsAreReplayed) {
    Fixture f(1000);
    f.edit_bytes("a.bin", 900, 'a');
    f.edit_bytes("b.bin", 900, 'b');
    f.edit_bytes("c.xml", 10, 'c');
    f.edit_bytes("a.bin", 20, 'd');
    ASSERT_TRUE(f.r.undo(f.id).has_value());
    ASSERT_TRUE(f.r.undo(f.id).has_value());  // current: b.bin edit; redo: two
    const auto redo_digests = std::vector<std::string>{f.d->recorded().at(f.d->redo()[0]), f.d->recorded().at(f.d->redo()[1])};
    ASSERT_TRUE(run_call(f.r, f.id, "edit", kNothing).has_value());
    EXPECT_EQ(f.d->released_revisions(), 2u);
    EXPECT_EQ(f.d->undo().size(), 0u);
    EXPECT_EQ(f.d->redo().size(), 2u);
    auto one = f.r.redo(f.id);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->sha256, redo_digests[1]);
    auto two = f.r.redo(f.id);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->sha256, redo_digests[0]);
    EXPECT_EQ(part_text(*f.d, "a.bin"), std::string(20, 'd'));
    auto saved = f.r.save(f.id);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
}

TEST(Trim, BudgetZeroTrimsTheWholeUndoHistory) {
    Fixture f(0);
    f.edit_bytes("a.bin", 10, 'a');
    f.edit_bytes("b.bin", 10, 'b');
    ASSERT_TRUE(run_call(f.r, f.id, "edit", kNothing).has_value());
    EXPECT_EQ(f.d->retained(), std::vector<RevisionId>{0});
    EXPECT_EQ(f.d->released_revisions(), 2u);
}

TEST(Trim, DivergentRebuildLeavesTheDocumentUntrimmed) {
    Fixture f(1000);
    f.edit_bytes("a.bin", 2000, 'a');
    f.edit_bytes("b.bin", 10, 'b');
    const auto chain = f.d->retained();
    const std::string rebuilt = f.d->recorded().at(chain[1]);
    DocTestPeer::recorded(*f.d)[chain[1]] = std::string(64, 'f');
    auto result = run_call(f.r, f.id, "edit", [](DocState& s) -> std::expected<void, OpError> {
        edit(s, overlay_with("c.xml", "<c>during</c>"));
        return {};
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code.view(), "internal-error");
    EXPECT_EQ(result.error().message,
              fmt::format("reactor-verify-divergence: document {}: history trim: recorded sha256 {}, rebuilt {}", f.id,
                          std::string(64, 'f'), rebuilt));
    EXPECT_EQ(f.d->retained(), chain);
    EXPECT_EQ(f.d->released_revisions(), 0u);
    EXPECT_EQ(part_text(*f.d, "c.xml"), "<c/>");
}

TEST(Trim, SettledBytesMatchTheHistoryKept) {
    Fixture f(1'000'000);
    f.edit_bytes("a.bin", 500, 'a');
    f.edit_bytes("b.bin", 700, 'b');
    ASSERT_TRUE(f.r.undo(f.id).has_value());
    std::uint64_t settled = 0;
    ASSERT_TRUE(run_call(f.r, f.id, "edit", [&](DocState& s) -> std::expected<void, OpError> {
                    edit(s, overlay_with("c.xml", "<c>new</c>"));  // drops the redo revision
                    auto st = s.settle();
                    EXPECT_FALSE(st->plan.has_value());
                    settled = st->bytes;
                    return {};
                }).has_value());
    EXPECT_EQ(f.d->history_bytes(), settled);
    EXPECT_TRUE(f.d->redo().empty());
}

TEST(Trim, ParanoidReplayChecksEveryDigest) {
    ::setenv("PELK_REACTOR_PARANOID", "1", 1);
    Fixture f(1000);
    ::unsetenv("PELK_REACTOR_PARANOID");
    ASSERT_TRUE(f.d->verify_proposals());
    f.edit_bytes("a.bin", 900, 'a');
    f.edit_bytes("b.bin", 900, 'b');
    f.edit_bytes("c.xml", 10, 'c');
    ASSERT_TRUE(f.r.undo(f.id).has_value());
    ASSERT_TRUE(run_call(f.r, f.id, "edit", kNothing).has_value());
    EXPECT_EQ(f.d->released_revisions(), 2u);
    EXPECT_EQ(f.d->retained().size(), 2u);
}

}  // namespace
