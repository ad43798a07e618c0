#pragma once
// The open documents of one session, their byte budgets, and the call scope
// and exit check that frame each engine call on a document.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "pelkrender_agent/op_error.hpp"
#include "pelkrender_reactor/deadline.hpp"
#include "pelkrender_reactor/doc.hpp"
#include "pelkrender_reactor/doc_id.hpp"

namespace pelkrender_reactor {

using doc::DocState;
using doc::DocSummary;
using doc::Saved;
using doc::TrimPlan;

struct HostBudget {
    std::uint64_t held_bytes = 0;  // over all open documents
    std::uint64_t documents = 0;   // most documents open at once
};

struct DocBudget {
    std::uint64_t held_bytes = 0;  // limit of each document
};

struct HistoryBudget {
    std::uint64_t held_bytes = doc::kDefaultHistoryBudget;

    // PELK_REACTOR_HISTORY_BYTES, or 512 MiB when unset or not a plain decimal.
    static HistoryBudget from_env();
    // The budget a value of that variable gives (nothing: unset).
    static std::uint64_t parse(std::optional<std::string_view> value);
};

struct HeldTotals {
    std::uint64_t history = 0;
    std::uint64_t derived = 0;
};

// The after-commit check of one call, captured at call start.
struct ExitCheck {
    std::string request;
    DocId document;
    std::uint64_t floor = 0;   // the document's history bytes at call start
    std::uint64_t others = 0;  // the other documents' history bytes
    std::uint64_t host_limit = 0;

    // Refuses when `after` (the settled history bytes) leaves the document or the host over its limit.
    std::expected<void, OpError> refusal(const DocState& doc, std::uint64_t after) const;
};

// The history snapshot of one call on a document. Ends with exactly one
// end_call: end() on the normal path, a rollback when dropped active.
class CallScope {
public:
    static CallScope begin(DocState& doc);

    CallScope(CallScope&& other) noexcept : doc_(other.doc_), active_(std::exchange(other.active_, false)) {}
    CallScope& operator=(CallScope&&) = delete;
    ~CallScope();

    bool active() const { return active_; }
    // end_call on the document with `keep` and `plan`.
    void end(bool keep, std::optional<TrimPlan> plan);

private:
    explicit CallScope(DocState& doc) : doc_(&doc), active_(true) {}
    DocState* doc_;
    bool active_;
};

class Reactor {
public:
    Reactor(HostBudget host, DocBudget doc, HistoryBudget history)
        : host_budget(host), doc_budget(doc), history_budget(history) {}

    std::expected<DocId, OpError> open(std::string label, std::uint8_t kind, base::Bytes bytes);
    std::expected<DocSummary, OpError> close(const DocId& id);
    std::expected<Saved, OpError> save(const DocId& id);
    std::expected<DocSummary, OpError> undo(const DocId& id);
    std::expected<DocSummary, OpError> redo(const DocId& id);
    std::expected<DocSummary, OpError> status(const DocId& id) const;
    // The call-start check: refuses a call that would take the document or the host over its limit.
    std::expected<void, OpError> admit(const DocId& id, std::string_view request, std::uint64_t need);
    // Evicts derived data, least recently used documents first, to make room for `need` bytes.
    void fit(const DocId& id, std::uint64_t need);
    HeldTotals held() const;
    std::expected<const DocState*, OpError> document_for(const DocId& id, std::string_view request) const;
    std::expected<DocState*, OpError> doc_mut(const DocId& id, std::string_view request);
    // The exit check of a call starting now on the document.
    std::expected<ExitCheck, OpError> exit_check(const DocId& id, std::string request);

    HostBudget host_budget;
    std::map<DocId, DocState> documents;
    DocBudget doc_budget;
    HistoryBudget history_budget;
    std::uint64_t tick = 0;

private:
    std::expected<DocSummary, OpError> step(const DocId& id, bool backwards);
};

}  // namespace pelkrender_reactor
