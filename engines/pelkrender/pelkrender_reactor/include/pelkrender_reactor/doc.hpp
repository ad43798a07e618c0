#pragma once
// One open document of the reactor: its revision store, the revision shown,
// undo and redo, pending proposals, recorded digests and byte budgets.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_agent/memo.hpp"
#include "pelkrender_agent/op_error.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/store.hpp"
#include "pelkrender_reactor/doc_id.hpp"

namespace pelkrender_reactor::doc {

using pelkrender_agent::OpError;
using pelkrender_agent::memo::Memo;
using pelkrender_agent::memo::MemoMode;
using pelkrender_agent::package::Overlay;
using pelkrender_agent::store::PackageStore;
using pelkrender_agent::store::RevisionId;
using pelkrender_agent::store::StoreStats;

inline constexpr std::uint64_t kDigestBytes = 64;  // charged per recorded digest and per revision
inline constexpr std::uint64_t kOneShotDocumentLimit = 1'073'741'824;
inline constexpr std::uint64_t kDefaultHistoryBudget = 536'870'912;

// The history as it stood when a call began.
struct CallSnapshot {
    std::vector<RevisionId> undo;
    std::vector<RevisionId> redo;
    std::vector<RevisionId> deferred;  // released when the call ends
    std::uint64_t generation = 0;
    RevisionId current = 0;
};

struct EvictionStep {
    std::uint64_t requested = 0;
    std::uint64_t freed = 0;
    std::uint8_t stage = 0;  // 0 memo, 1 inflated parts, 2 candidates, 3 written packages
};

struct Eviction {
    std::vector<EvictionStep> steps;
    std::uint64_t requested = 0;
    std::uint64_t held_before = 0;
    std::uint64_t held_after = 0;
};

struct Proposal {
    std::string sha256;
    base::SharedBytes bytes;
    std::uint64_t epoch = 0;
    RevisionId revision = 0;
};

struct DocSummary {
    std::string sha256;
    std::uint64_t generation = 0;
    std::uint64_t undo_depth = 0;
    std::uint64_t redo_depth = 0;
    friend bool operator==(const DocSummary&, const DocSummary&) = default;
};

// The result of adopt: whether the proposal became current, and the summary.
struct Adoption {
    DocSummary summary;
    bool adopted = false;
};

struct Saved {
    DocSummary summary;
    base::SharedBytes bytes;
};

// A rebuilt store whose revision 0 is the cut revision, with the kept
// revisions' new ids.
struct TrimPlan {
    PackageStore store;
    std::map<RevisionId, RevisionId> id_map;
    std::uint64_t released = 0;
};

// What settle decided: a trim plan when the history is over budget, and the
// history bytes the document will hold once the call is kept.
struct Settled {
    std::optional<TrimPlan> plan;
    std::uint64_t bytes = 0;
};

class DocState {
public:
    // A standalone state for a one-shot request (1 GiB limit, 512 MiB history).
    static std::expected<DocState, OpError> open(std::string label, std::uint8_t kind, base::SharedBytes bytes,
                                                 MemoMode mode);
    static std::expected<DocState, OpError> open_with_limits(DocId id, std::string label, std::uint8_t kind,
                                                             base::SharedBytes bytes, MemoMode mode,
                                                             std::uint64_t document_limit,
                                                             std::uint64_t history_budget,
                                                             std::uint64_t host_allowance);

    std::expected<Proposal, OpError> propose(const Overlay& overlay);
    Adoption adopt(const Proposal& proposal);
    void discard(const Proposal& proposal);
    // The current package with `overlay` applied, not committed.
    std::expected<base::SharedBytes, OpError> candidate(const Overlay& overlay);
    std::expected<base::SharedBytes, OpError> bytes();
    std::expected<Saved, OpError> save();
    std::string sha256() const;
    DocSummary summary() const;
    std::uint64_t undo_depth() const;
    // Oldest first: undo, current, then redo from last to first.
    std::vector<RevisionId> retained() const;
    std::expected<DocSummary, OpError> history_step(bool backwards);
    // Frees rebuildable bytes until `need` are freed; returns the bytes freed.
    std::uint64_t evict_derived(std::uint64_t need);
    std::expected<Settled, OpError> settle();

    // Byte accounting.
    std::uint64_t history_bytes() const;
    std::uint64_t derived_bytes() const;
    std::uint64_t document_bytes() const;
    std::uint64_t revision_cost(RevisionId rev) const;
    // Index into retained() of the revision a trim would make the new base; 0 when no trim is due.
    std::uint64_t cut_index() const;

    // Calls: begin_call releases pending proposals and takes the history
    // snapshot; end_call releases pending proposals, then keeps or rolls back.
    void begin_call();
    void end_call(bool keep, std::optional<TrimPlan> plan);
    // The store releases every pending proposal.
    void release_pending();
    // Marks the document as touched by the reactor call of `tick`.
    void touch(std::uint64_t tick) { last_used_ = tick; }

    // The document's fields, read-only.
    const std::optional<std::uint64_t>& written_at() const { return written_at_; }
    const DocId& id() const { return id_; }
    const std::string& label() const { return label_; }
    const PackageStore& store() const { return store_; }
    const std::vector<RevisionId>& undo() const { return undo_; }
    const std::vector<RevisionId>& redo() const { return redo_; }
    const std::vector<RevisionId>& pending() const { return pending_; }
    const std::optional<CallSnapshot>& call() const { return call_; }
    const std::optional<Eviction>& last_eviction() const { return last_eviction_; }
    const Memo& memo() const { return memo_; }
    Memo& memo() { return memo_; }
    std::uint64_t generation() const { return generation_; }
    const std::map<RevisionId, std::string>& recorded() const { return recorded_; }
    std::uint64_t document_limit() const { return document_limit_; }
    std::uint64_t history_budget() const { return history_budget_; }
    std::uint64_t released_revisions() const { return released_revisions_; }
    const StoreStats& carried_stats() const { return carried_stats_; }
    std::uint64_t last_used() const { return last_used_; }
    std::uint64_t epoch() const { return epoch_; }
    RevisionId current() const { return current_; }
    bool verify_proposals() const { return verify_proposals_; }
    std::uint8_t kind() const { return kind_; }

private:
    friend struct DocTestPeer;
    DocState(DocId id, std::string label, PackageStore store)
        : id_(std::move(id)), label_(std::move(label)), store_(std::move(store)) {}

    void forget_revision(RevisionId rev);
    // Reads `bytes` back against `rev` entry by entry, streaming, within the
    // document's byte limit; `request` names the operation in a refusal.
    std::expected<void, OpError> verify_written(RevisionId rev, const base::SharedBytes& bytes,
                                                std::string_view request);
    std::uint64_t own_part_bytes(RevisionId rev) const;
    std::expected<void, OpError> check_rebuilt(RevisionId old_rev, const std::string& rebuilt) const;
    void apply_plan(TrimPlan plan);

    std::optional<std::uint64_t> written_at_;
    DocId id_;
    std::string label_;
    PackageStore store_;
    std::vector<RevisionId> undo_;
    std::vector<RevisionId> redo_;
    std::vector<RevisionId> pending_;
    std::optional<CallSnapshot> call_;
    std::optional<Eviction> last_eviction_;
    Memo memo_;
    std::uint64_t generation_ = 0;
    std::map<RevisionId, std::string> recorded_;
    std::uint64_t document_limit_ = 0;
    std::uint64_t history_budget_ = 0;
    std::uint64_t released_revisions_ = 0;
    StoreStats carried_stats_;
    std::uint64_t last_used_ = 0;
    std::uint64_t epoch_ = 0;
    RevisionId current_ = 0;
    bool verify_proposals_ = false;
    std::uint8_t kind_ = 0;
};

}  // namespace pelkrender_reactor::doc
