#include "pelkrender_reactor/doc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "pelkrender_agent/digest.hpp"
#include "reactor_test_util.hpp"

namespace {

using namespace reactor_test;
using pelkrender_agent::memo::MemoMode;
using RevisionId = doc::RevisionId;

DocState open_doc(base::Bytes bytes = small_package(), MemoMode mode = MemoMode::Normal) {
    auto d = DocState::open("in.docx", 1, base::share(std::move(bytes)), mode);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message);
    return std::move(*d);
}

std::string text(std::size_t i) { return "<w:document>edit " + std::to_string(i) + "</w:document>"; }

TEST(DocState, FreshStateRecordsTheOpenedPackage) {
    const base::Bytes bytes = small_package();
    DocState d = open_doc(bytes);
    EXPECT_EQ(d.recorded().size(), 1u);
    EXPECT_EQ(d.recorded().at(0), pelkrender_agent::digest::sha256_hex(bytes));
    EXPECT_EQ(d.summary(), (doc::DocSummary{pelkrender_agent::digest::sha256_hex(bytes), 0, 0, 0}));
    EXPECT_EQ(d.retained(), std::vector<RevisionId>{0});
    EXPECT_EQ(d.document_limit(), 1'073'741'824u);
    EXPECT_EQ(d.history_budget(), 536'870'912u);
    EXPECT_EQ(d.id().text().size(), 32u);
    EXPECT_FALSE(d.verify_proposals());
}

TEST(DocState, EmptyHistoryRefusals) {
    DocState d = open_doc();
    auto u = d.history_step(true);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().code.view(), "session-history-empty");
    EXPECT_EQ(u.error().class_, 2);
    EXPECT_EQ(u.error().message, "session-history-empty: request=undo; document=" + d.id().text() + "; undo_depth=0");
    auto r = d.history_step(false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "session-history-empty: request=redo; document=" + d.id().text() + "; redo_depth=0");
}

TEST(DocState, ProposeAdoptUndoRedo) {
    DocState d = open_doc();
    const std::string first = d.sha256();
    auto p = d.propose(overlay_with("word/document.xml", text(1)));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->sha256, pelkrender_agent::digest::sha256_hex(*p->bytes));
    EXPECT_EQ(d.pending(), std::vector<RevisionId>{p->revision});
    // Nothing moves until the proposal is adopted.
    EXPECT_EQ(d.sha256(), first);

    auto a = d.adopt(*p);
    EXPECT_TRUE(a.adopted);
    EXPECT_EQ(a.summary, (doc::DocSummary{p->sha256, 1, 1, 0}));
    EXPECT_EQ(part_text(d, "word/document.xml"), text(1));

    auto u = d.history_step(true);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(*u, (doc::DocSummary{first, 2, 0, 1}));
    EXPECT_EQ(part_text(d, "word/document.xml"), "<w:document><w:body>hello</w:body></w:document>");
    auto r = d.history_step(false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (doc::DocSummary{p->sha256, 3, 1, 0}));
    EXPECT_EQ(d.retained(), (std::vector<RevisionId>{0, p->revision}));
}

TEST(DocState, SecondProposalAndHistoryStepsAreRefusedWhilePending) {
    DocState d = open_doc();
    auto p = d.propose(overlay_with("word/document.xml", text(1)));
    ASSERT_TRUE(p.has_value());
    const std::string outstanding = "reactor-proposal-outstanding: {} on document " + d.id().text() +
                                    " while a proposal is neither adopted nor discarded";
    auto again = d.propose(overlay_with("word/document.xml", text(2)));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code.view(), "internal-error");
    EXPECT_EQ(again.error().message, fmt::format(fmt::runtime(outstanding), "propose"));
    auto u = d.history_step(true);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().message, fmt::format(fmt::runtime(outstanding), "undo"));
    EXPECT_EQ(d.pending(), std::vector<RevisionId>{p->revision});
    EXPECT_TRUE(d.adopt(*p).adopted);
}

// A released proposal must not read as an applied edit.
TEST(DocState, AdoptSaysWhetherTheProposalWasAdopted) {
    DocState d = open_doc();
    auto p = d.propose(overlay_with("word/document.xml", text(1)));
    ASSERT_TRUE(p.has_value());
    const doc::DocSummary before = d.summary();
    auto scope = CallScope::begin(d);  // releases the pending proposal
    auto a = d.adopt(*p);
    EXPECT_FALSE(a.adopted);
    EXPECT_EQ(a.summary, before);
    EXPECT_TRUE(d.store().is_freed(p->revision));
    scope.end(true, std::nullopt);

    auto q = d.propose(overlay_with("word/document.xml", text(2)));
    ASSERT_TRUE(q.has_value());
    d.discard(*q);
    EXPECT_TRUE(d.pending().empty());
    auto b = d.adopt(*q);
    EXPECT_FALSE(b.adopted);
    EXPECT_EQ(b.summary, before);

    auto r = d.propose(overlay_with("word/document.xml", text(3)));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(d.adopt(*r).adopted);
    auto twice = d.adopt(*r);
    EXPECT_FALSE(twice.adopted);
    EXPECT_EQ(twice.summary.generation, 1u);
}

TEST(DocState, AdoptAfterUndoReleasesRedoAtOnceOutsideACall) {
    DocState d = open_doc();
    edit(d, overlay_with("word/document.xml", text(1)));
    const RevisionId one = d.current();
    ASSERT_TRUE(d.history_step(true).has_value());
    edit(d, overlay_with("word/document.xml", text(2)));
    EXPECT_TRUE(d.redo().empty());
    EXPECT_TRUE(d.store().is_freed(one));
    EXPECT_FALSE(d.recorded().contains(one));
}

TEST(DocState, AdoptAfterUndoInsideACallDefersTheRelease) {
    for (bool keep : {true, false}) {
        DocState d = open_doc();
        edit(d, overlay_with("word/document.xml", text(1)));
        const RevisionId one = d.current();
        ASSERT_TRUE(d.history_step(true).has_value());
        auto scope = CallScope::begin(d);
        edit(d, overlay_with("word/document.xml", text(2)));
        const RevisionId two = d.current();
        EXPECT_FALSE(d.store().is_released(one));
        scope.end(keep, std::nullopt);
        if (keep) {
            EXPECT_TRUE(d.store().is_freed(one));
            EXPECT_FALSE(d.recorded().contains(one));
            EXPECT_EQ(d.current(), two);
        } else {
            EXPECT_EQ(d.redo(), std::vector<RevisionId>{one});
            EXPECT_TRUE(d.recorded().contains(one));
            EXPECT_TRUE(d.store().is_freed(two));
            EXPECT_EQ(part_text(d, "word/document.xml"), "<w:document><w:body>hello</w:body></w:document>");
        }
    }
}

TEST(DocState, RollbackRestoresHistoryAndForgetsAdoptedRevisions) {
    DocState d = open_doc();
    edit(d, overlay_with("word/document.xml", text(1)));
    const auto undo = d.undo();
    const auto redo = d.redo();
    const auto current = d.current();
    const auto generation = d.generation();
    const auto recorded = d.recorded();
    std::vector<RevisionId> adopted;
    {
        auto scope = CallScope::begin(d);
        edit(d, overlay_with("word/document.xml", text(2)));
        adopted.push_back(d.current());
        edit(d, overlay_with("docProps/app.xml", "<Properties>x</Properties>"));
        adopted.push_back(d.current());
        EXPECT_EQ(d.generation(), generation + 2);
        // Dropped without end(): the call is abandoned and rolled back.
    }
    EXPECT_FALSE(d.call().has_value());
    EXPECT_EQ(d.undo(), undo);
    EXPECT_EQ(d.redo(), redo);
    EXPECT_EQ(d.current(), current);
    EXPECT_EQ(d.generation(), generation);
    EXPECT_EQ(d.recorded(), recorded);
    for (RevisionId rev : adopted) EXPECT_TRUE(d.store().is_freed(rev));
}

TEST(DocState, OpenRefusedBelowTheFloor) {
    // A package of exactly 100 bytes.
    base::Bytes bytes;
    for (std::size_t n = 0; n < 100 && bytes.size() != 100; ++n) {
        bytes = zip_of({{"a", std::string(n, 'x'), base::zip::Method::Stored}});
    }
    ASSERT_EQ(bytes.size(), 100u);
    auto id = DocId::draw();
    ASSERT_TRUE(id.has_value());
    auto refused = DocState::open_with_limits(*id, "small.docx", 1, base::share(bytes), MemoMode::Normal, 163,
                                              1000, UINT64_MAX);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code.view(), "reactor-document-memory-limit");
    EXPECT_EQ(refused.error().class_, 3);
    EXPECT_EQ(refused.error().message,
              "reactor-document-memory-limit: request=open; document=small.docx; checked=open; floor_bytes=0; "
              "request_bytes=164; DocBudget.held_bytes=163; recovery: save and close the document, then reopen it "
              "to drop its history");
    auto admitted = DocState::open_with_limits(*id, "small.docx", 1, base::share(bytes), MemoMode::Normal, 164,
                                               1000, UINT64_MAX);
    EXPECT_TRUE(admitted.has_value());
}

TEST(DocState, OpenOfBytesThatAreNotAPackage) {
    auto d = DocState::open("x.docx", 1, base::share(base::to_bytes("not a zip")), MemoMode::Normal);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().code.view(), "invalid-input");
    EXPECT_EQ(d.error().message.rfind("invalid OOXML ZIP: ", 0), 0u);
}

TEST(DocState, SaveReturnsTheCurrentPackage) {
    DocState d = open_doc();
    edit(d, overlay_with("word/document.xml", text(1)));
    auto saved = d.save();
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->summary, d.summary());
    auto package = pelkrender_agent::package::Package::read(*saved->bytes);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(base::to_string(*package->get("word/document.xml")), text(1));
    EXPECT_EQ(pelkrender_agent::digest::sha256_hex(*saved->bytes), d.sha256());
}

// The read-back of base entries that are not held inflated streams them.
TEST(DocState, SaveStreamsEntriesThatAreNotLoaded) {
    DocState d = open_doc(zip_of({{"[Content_Types].xml", "<Types/>"},
                                  {"word/document.xml", "<w:document/>"},
                                  {"media/big.bin", std::string(300'000, 'z')}}));
    edit(d, overlay_with("word/document.xml", text(1)));
    DocTestPeer::store(d).evict(pelkrender_agent::store::Evictable::PartBytes, UINT64_MAX);
    ASSERT_FALSE(StoreTestPeer::slot_loaded(d.store(), *StoreTestPeer::find_entry(d.store(), "media/big.bin")));
    auto saved = d.save();
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_FALSE(StoreTestPeer::slot_loaded(d.store(), *StoreTestPeer::find_entry(d.store(), "media/big.bin")));
}

// A written package whose entry has one flipped stored byte, its CRC, sizes
// and headers untouched, does not read back: whether the entry was copied raw
// from the opened package (deflated or stored), written by an earlier edit, or
// written by the current one, and whether the opened parts are held or not.
TEST(DocState, ReadBackCatchesAFlippedStoredByte) {
    std::string filler;
    for (int i = 0; filler.size() < 4000; ++i) filler += "<p>line " + std::to_string(i * 7919 % 1000) + "</p>";
    const std::string names[] = {"[Content_Types].xml", "media/image.bin", "docProps/app.xml", "word/document.xml"};
    for (bool evicted : {false, true}) {
        DocState d = open_doc(zip_of({{names[0], "<Types>" + filler + "</Types>"},
                                      {names[1], filler, base::zip::Method::Stored},
                                      {names[2], "<Properties/>"},
                                      {names[3], "<w:document/>"}}));
        edit(d, overlay_with(names[2], "<Properties>" + filler + "</Properties>"));
        edit(d, overlay_with(names[3], "<w:document>" + filler + "</w:document>"));
        if (evicted) DocTestPeer::store(d).evict(pelkrender_agent::store::Evictable::PartBytes, UINT64_MAX);
        auto bytes = d.bytes();
        ASSERT_TRUE(bytes.has_value());
        ASSERT_TRUE(DocTestPeer::verify_written(d, d.current(), *bytes).has_value());
        auto archive = base::zip::Archive::open(**bytes);
        ASSERT_TRUE(archive.has_value());
        for (std::size_t i = 0; i < archive->size(); ++i) {
            const std::string& name = archive->entry(i).name;
            auto range = archive->data_range(i);
            ASSERT_TRUE(range.has_value());
            base::Bytes flipped = **bytes;
            flipped[range->start + range->size() / 2] ^= 0x10;
            auto r = DocTestPeer::verify_written(d, d.current(), base::share(std::move(flipped)));
            ASSERT_FALSE(r.has_value()) << name << (evicted ? " (evicted)" : "");
            EXPECT_EQ(r.error().code.view(), "internal-error");
            const std::string prefix = fmt::format("reactor-verify-divergence: document {}: ", d.id());
            EXPECT_TRUE(r.error().message.starts_with(prefix)) << r.error().message;
            EXPECT_NE(r.error().message.find(name), std::string::npos) << r.error().message;
        }
    }
}

// A small archive that expands far beyond the document's limit is refused at
// save with the budget error, not read back whole.
TEST(DocState, SaveOfAnArchiveThatExpandsBeyondTheLimitIsRefused) {
    const base::Bytes bomb =
        zip_of({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", std::string(16u << 20, '\0')}});
    ASSERT_LT(bomb.size(), 100'000u);
    auto id = DocId::draw();
    ASSERT_TRUE(id.has_value());
    auto d = DocState::open_with_limits(*id, "bomb.docx", 1, base::share(bomb), MemoMode::Normal, 4u << 20, 1000,
                                        UINT64_MAX);
    ASSERT_TRUE(d.has_value()) << d.error().message;
    edit(*d, overlay_with("[Content_Types].xml", "<Types>x</Types>"));
    const std::uint64_t floor = d->history_bytes();
    auto saved = d->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code.view(), "reactor-document-memory-limit");
    EXPECT_EQ(saved.error().class_, 3);
    EXPECT_EQ(saved.error().message,
              fmt::format("reactor-document-memory-limit: request=save; document={}; checked=read-back; "
                          "floor_bytes={}; request_bytes={}; DocBudget.held_bytes=4194304; recovery: save and close "
                          "the document, then reopen it to drop its history",
                          d->id(), floor, (16u << 20) + 16));
    // The document itself is untouched and a written copy stays cached.
    EXPECT_EQ(d->written_at(), std::optional<std::uint64_t>(d->epoch()));
    EXPECT_EQ(d->undo().size(), 1u);
}

// A package that holds one name twice: "x", "y", "x", written as "x", "y",
// "w" with the second name patched.
base::Bytes repeated_name_package() {
    base::Bytes b = zip_of({{"x", "first"}, {"y", "why"}, {"w", "second"}});
    std::size_t renamed = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        const bool local = std::memcmp(&b[i], "PK\x03\x04", 4) == 0;
        const bool central = std::memcmp(&b[i], "PK\x01\x02", 4) == 0;
        const std::size_t at = i + (local ? 30 : 46);
        if ((local || central) && at < b.size() && b[at] == 'w') {
            b[at] = 'x';
            ++renamed;
        }
    }
    EXPECT_EQ(renamed, 2u);
    return b;
}

// Each occurrence of a repeated name reads back against its own base entry,
// whether held inflated or streamed.
TEST(DocState, SaveReadsBackRepeatedNamesByOccurrence) {
    for (bool evicted : {false, true}) {
        DocState d = open_doc(repeated_name_package());
        if (evicted) DocTestPeer::store(d).evict(pelkrender_agent::store::Evictable::PartBytes, UINT64_MAX);
        auto saved = d.save();
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(pelkrender_agent::digest::sha256_hex(*saved->bytes), d.sha256());
    }
}

TEST(DocState, SaveRefusesADivergentRecord) {
    DocState d = open_doc();
    edit(d, overlay_with("word/document.xml", text(1)));
    const std::string written = d.sha256();
    DocTestPeer::recorded(d)[d.current()] = std::string(64, '0');
    auto saved = d.save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code.view(), "internal-error");
    EXPECT_EQ(saved.error().message, fmt::format("reactor-verify-divergence: document {}: recorded sha256 {}, written {}",
                                                 d.id(), std::string(64, '0'), written));
    DocTestPeer::recorded(d).erase(d.current());
    EXPECT_EQ(d.sha256(), "");
    EXPECT_EQ(d.summary().sha256, "");
}

TEST(DocState, ParanoidProposalsAreReadBack) {
    DocState d = open_doc(small_package(), MemoMode::Paranoid);
    EXPECT_TRUE(d.verify_proposals());
    auto summary = edit(d, overlay_with("word/document.xml", text(1)));
    EXPECT_EQ(summary.generation, 1u);
    edit(d, overlay_deleting("docProps/app.xml"));
    EXPECT_EQ(part_text(d, "docProps/app.xml"), "<absent>");
}

TEST(DocState, CandidateIsNotCommitted) {
    DocState d = open_doc();
    auto c = d.candidate(overlay_with("word/document.xml", text(9)));
    ASSERT_TRUE(c.has_value());
    auto package = pelkrender_agent::package::Package::read(**c);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(base::to_string(*package->get("word/document.xml")), text(9));
    EXPECT_EQ(d.retained(), std::vector<RevisionId>{0});
    EXPECT_EQ(d.written_at(), std::optional<std::uint64_t>(0));
}

TEST(DocState, RevisionViewSeesDeletionsOverTheBase) {
    DocState d = open_doc();
    edit(d, overlay_deleting("docProps/app.xml"));
    pelkrender_agent::store::RevisionView now(d.store(), d.current()), base(d.store(), 0);
    auto gone = now.part("docProps/app.xml");
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
    auto there = base.part("docProps/app.xml");
    ASSERT_TRUE(there && *there);
    auto unknown = pelkrender_agent::store::RevisionView(d.store(), 99).part("docProps/app.xml");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "reactor-store: unknown revision 99");
}

struct Blob final : pelkrender_agent::memo::MemoValue {
    std::uint64_t n;
    explicit Blob(std::uint64_t bytes) : n(bytes) {}
    std::uint64_t heap_bytes() const override { return n; }
    bool same(const MemoValue&) const override { return true; }
};

TEST(DocState, EvictDerivedStagesAndRecord) {
    DocState d = open_doc();
    EXPECT_EQ(d.evict_derived(0), 0u);
    EXPECT_FALSE(d.last_eviction().has_value());

    d.memo().insert(pelkrender_agent::memo::MemoKey::make("test.blob", 1, nlohmann::json{{"k", 1}}), {},
                  std::make_shared<Blob>(10'000), 10'000);
    const std::uint64_t freed = d.evict_derived(100);
    EXPECT_GE(freed, 100u);
    ASSERT_TRUE(d.last_eviction().has_value());
    ASSERT_EQ(d.last_eviction()->steps.size(), 1u);
    EXPECT_EQ(d.last_eviction()->steps[0].stage, 0);
    EXPECT_EQ(d.last_eviction()->steps[0].requested, 100u);

    // With nothing in the memo every stage runs, and the epoch moves.
    edit(d, overlay_with("word/document.xml", text(1)));
    ASSERT_TRUE(d.bytes().has_value());
    const std::uint64_t derived = d.derived_bytes();
    ASSERT_GT(derived, 0u);
    d.evict_derived(UINT64_MAX);
    ASSERT_EQ(d.last_eviction()->steps.size(), 4u);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(d.last_eviction()->steps[i].stage, i);
    EXPECT_EQ(d.epoch(), 1u);
    EXPECT_NE(d.written_at(), std::optional<std::uint64_t>(d.epoch()));
    EXPECT_LT(d.derived_bytes(), derived);
    // The document still writes after losing its caches.
    EXPECT_TRUE(d.save().has_value());
}

}  // namespace
