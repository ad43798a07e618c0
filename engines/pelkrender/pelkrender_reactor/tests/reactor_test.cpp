#include "pelkrender_reactor/reactor.hpp"

#include <gtest/gtest.h>

#include "pelkrender_agent/digest.hpp"
#include "reactor_test_util.hpp"
#include "test_support/zip_bomb.hpp"

namespace {

using namespace reactor_test;

constexpr std::string_view kDocRecovery = "save and close the document, then reopen it to drop its history";
constexpr std::string_view kHostRecovery = "close other documents or use a host with more memory";

Body edit_body(const std::string& part, const std::string& text) {
    return [part, text](DocState& d) -> std::expected<void, OpError> {
        auto p = d.propose(overlay_with(part, text));
        if (!p) return std::unexpected(p.error());
        if (!d.adopt(*p).adopted) return std::unexpected(OpError::internal("not adopted"));
        return {};
    };
}

std::string doc_text(Reactor& r, const DocId& id) { return part_text(r.documents.at(id), "word/document.xml"); }

TEST(Reactor, SessionAcrossSeveralDocuments) {
    Reactor r = roomy_reactor();
    std::vector<DocId> ids;
    for (int i = 0; i < 3; ++i) {
        auto id = r.open(fmt::format("doc{}.docx", i), 1, small_package());
        ASSERT_TRUE(id.has_value()) << id.error().message;
        ids.push_back(*id);
    }
    EXPECT_EQ(r.documents.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        for (int k = 1; k <= i + 1; ++k) {
            ASSERT_TRUE(run_call(r, ids[i], "edit", edit_body("word/document.xml", fmt::format("d{} e{}", i, k)))
                            .has_value());
        }
    }
    for (int i = 0; i < 3; ++i) {
        auto s = r.status(ids[i]);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->undo_depth, static_cast<std::uint64_t>(i + 1));
        EXPECT_EQ(doc_text(r, ids[i]), fmt::format("d{} e{}", i, i + 1));
    }
    // Undo and redo on the third document leave the others alone.
    ASSERT_TRUE(r.undo(ids[2]).has_value());
    ASSERT_TRUE(r.undo(ids[2]).has_value());
    EXPECT_EQ(doc_text(r, ids[2]), "d2 e1");
    auto redone = r.redo(ids[2]);
    ASSERT_TRUE(redone.has_value());
    EXPECT_EQ(*redone, (DocSummary{r.documents.at(ids[2]).sha256(), 6, 2, 1}));
    EXPECT_EQ(doc_text(r, ids[2]), "d2 e2");
    EXPECT_EQ(doc_text(r, ids[1]), "d1 e2");

    for (const DocId& id : ids) {
        auto saved = r.save(id);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(pelkrender_agent::digest::sha256_hex(*saved->bytes), saved->summary.sha256);
        auto package = pelkrender_agent::package::Package::read(*saved->bytes);
        ASSERT_TRUE(package.has_value());
        EXPECT_EQ(base::to_string(*package->get("word/document.xml")), doc_text(r, id));
    }
    auto closed = r.close(ids[0]);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->undo_depth, 1u);
    EXPECT_EQ(r.documents.size(), 2u);

    const std::string unknown = "reactor-document-unknown: request={}; document=" + ids[0].text() +
                                "; recovery: open the document again";
    auto error_of = [](const auto& result) { return result ? OpError{} : result.error(); };
    const std::pair<std::string_view, OpError> refusals[] = {
        {"status", error_of(r.status(ids[0]))}, {"close", error_of(r.close(ids[0]))},
        {"save", error_of(r.save(ids[0]))},     {"undo", error_of(r.undo(ids[0]))},
        {"redo", error_of(r.redo(ids[0]))},
    };
    for (const auto& [request, error] : refusals) {
        EXPECT_EQ(error.code.view(), "reactor-document-unknown") << request;
        EXPECT_EQ(error.class_, 3);
        EXPECT_EQ(error.message, fmt::format(fmt::runtime(unknown), request));
    }
    auto call = run_call(r, ids[0], "edit", edit_body("word/document.xml", "x"));
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error().message, fmt::format(fmt::runtime(unknown), "edit"));
}

TEST(Reactor, DocumentCountLimit) {
    Reactor r = roomy_reactor();
    std::vector<DocId> ids;
    for (int i = 0; i < 64; ++i) {
        auto id = r.open("many.docx", 1, small_package());
        ASSERT_TRUE(id.has_value());
        ids.push_back(*id);
    }
    auto refused = r.open("one-more.docx", 1, small_package());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-document-limit");
    EXPECT_EQ(refused.error().class_, 3);
    EXPECT_EQ(refused.error().message,
              "reactor-document-limit: request=open; document=one-more.docx; open_documents=64; "
              "HostBudget.documents=64; recovery: close a document before opening another");
    ASSERT_TRUE(r.close(ids[10]).has_value());
    EXPECT_TRUE(r.open("one-more.docx", 1, small_package()).has_value());
}

TEST(Reactor, HostLimitAtOpen) {
    const base::Bytes bytes = small_package();
    const std::uint64_t request = bytes.size() + 64;
    Reactor r(HostBudget{request * 2, 64}, DocBudget{1u << 30}, HistoryBudget{1u << 20});
    ASSERT_TRUE(r.open("first.docx", 1, bytes).has_value());
    ASSERT_TRUE(r.open("second.docx", 1, bytes).has_value());  // exactly at the limit
    auto refused = r.open("third.docx", 1, bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-host-memory-limit");
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-host-memory-limit: request=open; document=third.docx; checked=open; "
                          "host_floor_bytes={}; request_bytes={}; HostBudget.held_bytes={}; recovery: {}",
                          request * 2, request, request * 2, kHostRecovery));
    EXPECT_EQ(r.documents.size(), 2u);

    Reactor tight(HostBudget{request * 2 + request - 1, 64}, DocBudget{1u << 30}, HistoryBudget{1u << 20});
    ASSERT_TRUE(tight.open("a", 1, bytes).has_value());
    ASSERT_TRUE(tight.open("b", 1, bytes).has_value());
    EXPECT_FALSE(tight.open("c", 1, bytes).has_value());  // one byte short
}

TEST(Reactor, DocumentLimitAtOpen) {
    const base::Bytes bytes = small_package();
    Reactor r(HostBudget{1u << 30, 64}, DocBudget{bytes.size() + 63}, HistoryBudget{1u << 20});
    auto refused = r.open("big.docx", 1, bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-document-memory-limit: request=open; document=big.docx; checked=open; "
                          "floor_bytes=0; request_bytes={}; DocBudget.held_bytes={}; recovery: {}",
                          bytes.size() + 64, bytes.size() + 63, kDocRecovery));
    EXPECT_TRUE(r.documents.empty());
    EXPECT_EQ(r.tick, 0u);
}

// A small archive that would inflate past the decompression budget is refused
// at open from its declared sizes, by the reactor and by a one-shot open, and
// nothing is kept.
TEST(Reactor, OpenRefusesADecompressionBomb) {
    struct Case {
        const char* what;
        std::size_t entries;
        std::uint64_t mib;
        std::string message;
    } cases[] = {
        {"three entries of 1 GiB", 3, 1024, "invalid OOXML ZIP: decompressed total 3221225472 exceeds limit 2147483648"},
        {"one entry of 2 GiB", 1, 2048, "unreadable ZIP entry: decompressed size 2147483648 exceeds limit 1073741824"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const base::Bytes bomb = test_support::zero_bomb(c.entries, c.mib);
        ASSERT_LT(bomb.size(), 4u << 20);
        Reactor r = roomy_reactor();
        auto refused = r.open("bomb.xlsx", 1, bomb);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code.view(), "invalid-input");
        EXPECT_EQ(refused.error().class_, 3);
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_TRUE(r.documents.empty());
        EXPECT_EQ(r.held().history, 0u);
        EXPECT_TRUE(r.open("fine.docx", 1, small_package()).has_value());

        auto one_shot = DocState::open("bomb.xlsx", 1, base::share(base::Bytes(bomb)),
                                        pelkrender_agent::memo::MemoMode::Normal);
        ASSERT_FALSE(one_shot.has_value());
        EXPECT_EQ(one_shot.error().message, c.message);
    }
}

TEST(Reactor, CallStartChecks) {
    const base::Bytes bytes = small_package();
    const std::uint64_t floor = bytes.size() + 64;
    Reactor r(HostBudget{1u << 30, 64}, DocBudget{floor + 100}, HistoryBudget{1u << 20});
    auto id = r.open("a.docx", 1, bytes);
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(r.admit(*id, "edit", 100).has_value());
    auto refused = r.admit(*id, "edit", 101);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-document-memory-limit");
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-document-memory-limit: request=edit; document={}; checked=call-start; "
                          "floor_bytes={}; request_bytes=101; DocBudget.held_bytes={}; recovery: {}",
                          *id, floor, floor + 100, kDocRecovery));

    // A host already over its limit refuses every call start, need 0 included.
    r.host_budget.held_bytes = floor - 1;
    auto host = run_call(r, *id, "edit", edit_body("word/document.xml", "x"));
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error().code.view(), "reactor-host-memory-limit");
    EXPECT_EQ(host.error().message,
              fmt::format("reactor-host-memory-limit: request=edit; document={}; checked=call-start; "
                          "host_floor_bytes={}; request_bytes=0; HostBudget.held_bytes={}; recovery: {}",
                          *id, floor, floor - 1, kHostRecovery));
    EXPECT_EQ(r.documents.at(*id).generation(), 0u);
}

TEST(Reactor, AfterCommitDocumentRefusalRollsBack) {
    const base::Bytes bytes = small_package();
    Reactor r(HostBudget{1u << 30, 64}, DocBudget{bytes.size() + 2000}, HistoryBudget{1u << 20});
    auto id = r.open("a.docx", 1, bytes);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(run_call(r, *id, "edit", edit_body("word/document.xml", "first")).has_value());
    ASSERT_TRUE(r.undo(*id).has_value());
    DocState& d = r.documents.at(*id);
    const auto redo = d.redo();
    const auto before = d.summary();
    const std::uint64_t floor = d.history_bytes();

    std::uint64_t after = 0;
    auto refused = run_call(r, *id, "edit", [&](DocState& s) -> std::expected<void, OpError> {
        if (auto ok = edit_body("word/document.xml", std::string(5000, 'x'))(s); !ok) return ok;
        after = s.settle()->bytes;
        return {};
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-document-memory-limit");
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-document-memory-limit: request=edit; document={}; checked=after-commit; "
                          "floor_bytes={}; request_bytes={}; DocBudget.held_bytes={}; recovery: {}",
                          *id, floor, after - floor, bytes.size() + 2000, kDocRecovery));
    EXPECT_EQ(d.summary(), before);
    EXPECT_EQ(d.redo(), redo);
    EXPECT_EQ(d.history_bytes(), floor);
    ASSERT_TRUE(r.redo(*id).has_value());
    EXPECT_EQ(doc_text(r, *id), "first");
}

TEST(Reactor, AfterCommitHostRefusal) {
    const base::Bytes bytes = small_package();
    const std::uint64_t each = bytes.size() + 64;
    Reactor r(HostBudget{each * 2 + 1000, 64}, DocBudget{1u << 30}, HistoryBudget{1u << 20});
    auto a = r.open("a.docx", 1, bytes);
    auto b = r.open("b.docx", 1, bytes);
    ASSERT_TRUE(a && b);
    std::uint64_t after = 0;
    auto refused = run_call(r, *b, "edit", [&](DocState& s) -> std::expected<void, OpError> {
        if (auto ok = edit_body("word/document.xml", std::string(2000, 'y'))(s); !ok) return ok;
        after = s.settle()->bytes;
        return {};
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-host-memory-limit");
    EXPECT_EQ(refused.error().message,
              fmt::format("reactor-host-memory-limit: request=edit; document={}; checked=after-commit; "
                          "host_floor_bytes={}; request_bytes={}; HostBudget.held_bytes={}; recovery: {}",
                          *b, each * 2, after - each, each * 2 + 1000, kHostRecovery));
    EXPECT_EQ(r.documents.at(*b).generation(), 0u);
    EXPECT_TRUE(run_call(r, *b, "edit", edit_body("word/document.xml", "small")).has_value());
}

TEST(Reactor, TickRules) {
    Reactor r = roomy_reactor();
    auto id = r.open("a.docx", 1, small_package());
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(r.tick, 1u);
    EXPECT_EQ(r.documents.at(*id).last_used(), 1u);
    ASSERT_TRUE(r.status(*id).has_value());
    EXPECT_EQ(r.tick, 1u);
    const DocId missing("00000000000000000000000000000000");
    EXPECT_FALSE(r.save(missing).has_value());
    EXPECT_FALSE(r.undo(missing).has_value());
    EXPECT_FALSE(r.redo(missing).has_value());
    EXPECT_EQ(r.tick, 4u);
    EXPECT_FALSE(r.undo(*id).has_value());  // nothing to undo, still a tick
    EXPECT_EQ(r.tick, 5u);
    EXPECT_EQ(r.documents.at(*id).last_used(), 5u);
    ASSERT_TRUE(r.close(*id).has_value());
    EXPECT_EQ(r.tick, 5u);
}

TEST(Reactor, FitEvictsTheLeastRecentlyUsedDocumentFirst) {
    Reactor r = roomy_reactor();
    auto a = r.open("a.docx", 1, small_package());
    auto b = r.open("b.docx", 1, small_package());
    ASSERT_TRUE(a && b);
    for (const DocId& id : {*a, *b}) {
        ASSERT_TRUE(run_call(r, id, "edit", edit_body("word/document.xml", "z")).has_value());
        ASSERT_TRUE(r.documents.at(id).bytes().has_value());
    }
    ASSERT_GT(r.documents.at(*a).derived_bytes(), 10u);
    const HeldTotals held = r.held();
    r.host_budget.held_bytes = held.history + held.derived - 10;
    r.fit(*b, 0);
    ASSERT_TRUE(r.documents.at(*a).last_eviction().has_value());
    EXPECT_EQ(r.documents.at(*a).last_eviction()->requested, 10u);
    EXPECT_FALSE(r.documents.at(*b).last_eviction().has_value());
    EXPECT_LT(r.held().history + r.held().derived, r.host_budget.held_bytes);
}

TEST(Reactor, CloseWithAPendingProposal) {
    Reactor r = roomy_reactor();
    auto id = r.open("a.docx", 1, small_package());
    ASSERT_TRUE(id.has_value());
    DocState& d = r.documents.at(*id);
    ASSERT_TRUE(d.propose(overlay_with("word/document.xml", "pending")).has_value());
    auto closed = r.close(*id);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->generation, 0u);
    EXPECT_TRUE(r.documents.empty());
}

TEST(Reactor, FailedCallIsRolledBack) {
    Reactor r = roomy_reactor();
    auto id = r.open("a.docx", 1, small_package());
    ASSERT_TRUE(id.has_value());
    auto failed = run_call(r, *id, "edit", [](DocState& d) -> std::expected<void, OpError> {
        edit(d, overlay_with("word/document.xml", "half"));
        (void)d.propose(overlay_with("docProps/app.xml", "<p/>"));
        return std::unexpected(OpError::usage("bad-op", "the second op is wrong", "options.ops[]"));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code.view(), "bad-op");
    DocState& d = r.documents.at(*id);
    EXPECT_EQ(d.generation(), 0u);
    EXPECT_TRUE(d.pending().empty());
    EXPECT_EQ(d.recorded().size(), 1u);
    EXPECT_EQ(doc_text(r, *id), "<w:document><w:body>hello</w:body></w:document>");
}

}  // namespace
