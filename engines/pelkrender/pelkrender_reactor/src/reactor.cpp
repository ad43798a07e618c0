#include "pelkrender_reactor/reactor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "reactor_text.hpp"

namespace pelkrender_reactor {

namespace {

OpError unknown_document(std::string_view request, const DocId& id) {
    return OpError{fmt::format("{}: request={}; document={}; recovery: open the document again",
                               "reactor-document-unknown", request, id),
                   std::nullopt, "reactor-document-unknown", 3};
}

}  // namespace

// ---- call scope and exit check ----

CallScope CallScope::begin(DocState& doc) {
    doc.begin_call();
    return CallScope(doc);
}

void CallScope::end(bool keep, std::optional<TrimPlan> plan) {
    if (!active_) return;
    active_ = false;
    doc_->end_call(keep, std::move(plan));
}

CallScope::~CallScope() {
    if (active_) doc_->end_call(false, std::nullopt);
}

std::expected<void, OpError> ExitCheck::refusal(const DocState& doc, std::uint64_t after) const {
    const std::uint64_t added = text::sat_sub(after, floor);
    if (doc.document_limit() < after) {
        return std::unexpected(
            text::document_memory(request, document.text(), "after-commit", floor, added, doc.document_limit()));
    }
    if (host_limit < text::sat_add(after, others)) {
        return std::unexpected(
            text::host_memory(request, document.text(), "after-commit", text::sat_add(floor, others), added, host_limit));
    }
    return {};
}

// ---- lookups and totals ----

std::expected<const DocState*, OpError> Reactor::document_for(const DocId& id, std::string_view request) const {
    auto it = documents.find(id);
    if (it == documents.end()) return std::unexpected(unknown_document(request, id));
    return &it->second;
}

std::expected<DocState*, OpError> Reactor::doc_mut(const DocId& id, std::string_view request) {
    auto it = documents.find(id);
    if (it == documents.end()) return std::unexpected(unknown_document(request, id));
    return &it->second;
}

HeldTotals Reactor::held() const {
    HeldTotals t;
    for (const auto& [id, doc] : documents) {
        t.history = text::sat_add(t.history, doc.history_bytes());
        t.derived = text::sat_add(t.derived, doc.derived_bytes());
    }
    return t;
}

std::expected<ExitCheck, OpError> Reactor::exit_check(const DocId& id, std::string request) {
    const HeldTotals totals = held();
    auto doc = doc_mut(id, request);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const std::uint64_t floor = (*doc)->history_bytes();
    return ExitCheck{std::move(request), id, floor, text::sat_sub(totals.history, floor), host_budget.held_bytes};
}

// ---- documents ----

std::expected<DocId, OpError> Reactor::open(std::string label, std::uint8_t kind, base::Bytes bytes) {
    if (documents.size() >= host_budget.documents) {
        return std::unexpected(OpError{
            fmt::format("{}: request=open; document={}; open_documents={}; HostBudget.documents={}; recovery: close a "
                        "document before opening another",
                        "reactor-document-limit", label, documents.size(), host_budget.documents),
            std::nullopt, "reactor-document-limit", 3});
    }
    const std::uint64_t request = text::sat_add(bytes.size(), doc::kDigestBytes);
    const std::uint64_t held_now = held().history;
    if (host_budget.held_bytes < text::sat_add(held_now, request)) {
        return std::unexpected(text::host_memory("open", label, "open", held_now, request, host_budget.held_bytes));
    }
    std::expected<DocId, OpError> id = DocId::draw();
    while (id && documents.contains(*id)) id = DocId::draw();
    if (!id) return std::unexpected(std::move(id.error()));

    base::SharedBytes shared = base::share(std::move(bytes));
    auto state = DocState::open_with_limits(
        *id, std::move(label), kind, std::move(shared),
        pelkrender_agent::memo::memo_mode_from_env(pelkrender_agent::memo::MemoMode::Normal), doc_budget.held_bytes,
        history_budget.held_bytes, host_budget.held_bytes - text::sat_add(held_now, request));
    if (!state) return std::unexpected(std::move(state.error()));
    tick += 1;
    state->touch(tick);
    documents.insert_or_assign(*id, std::move(*state));
    fit(*id, 0);
    return *id;
}

std::expected<DocSummary, OpError> Reactor::close(const DocId& id) {
    auto node = documents.extract(id);
    if (node.empty()) return std::unexpected(unknown_document("close", id));
    return node.mapped().summary();
}

std::expected<Saved, OpError> Reactor::save(const DocId& id) {
    tick += 1;
    auto doc = doc_mut(id, "save");
    if (!doc) return std::unexpected(std::move(doc.error()));
    (*doc)->touch(tick);
    auto saved = (*doc)->save();
    if (!saved) return std::unexpected(std::move(saved.error()));
    fit(id, 0);
    return saved;
}

std::expected<DocSummary, OpError> Reactor::step(const DocId& id, bool backwards) {
    tick += 1;
    auto doc = doc_mut(id, backwards ? "undo" : "redo");
    if (!doc) return std::unexpected(std::move(doc.error()));
    (*doc)->touch(tick);
    auto summary = (*doc)->history_step(backwards);
    if (!summary) return std::unexpected(std::move(summary.error()));
    fit(id, 0);
    return summary;
}

std::expected<DocSummary, OpError> Reactor::undo(const DocId& id) { return step(id, true); }
std::expected<DocSummary, OpError> Reactor::redo(const DocId& id) { return step(id, false); }

std::expected<DocSummary, OpError> Reactor::status(const DocId& id) const {
    auto doc = document_for(id, "status");
    if (!doc) return std::unexpected(std::move(doc.error()));
    return (*doc)->summary();
}

// ---- budgets ----

std::expected<void, OpError> Reactor::admit(const DocId& id, std::string_view request, std::uint64_t need) {
    const HeldTotals totals = held();
    auto doc = doc_mut(id, request);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const std::uint64_t floor = (*doc)->history_bytes();
    if ((*doc)->document_limit() < text::sat_add(floor, need)) {
        return std::unexpected(
            text::document_memory(request, id.text(), "call-start", floor, need, (*doc)->document_limit()));
    }
    if (host_budget.held_bytes < text::sat_add(totals.history, need)) {
        return std::unexpected(
            text::host_memory(request, id.text(), "call-start", totals.history, need, host_budget.held_bytes));
    }
    fit(id, need);
    return {};
}

void Reactor::fit(const DocId& id, std::uint64_t need) {
    if (auto it = documents.find(id); it != documents.end()) {
        DocState& doc = it->second;
        const std::uint64_t total = text::sat_add(doc.document_bytes(), need);
        if (total >= doc.document_limit()) doc.evict_derived(total - doc.document_limit());
    }
    const HeldTotals totals = held();
    const std::uint64_t total = text::sat_add(text::sat_add(totals.history, totals.derived), need);
    if (total < host_budget.held_bytes) return;
    std::uint64_t over = total - host_budget.held_bytes;
    std::vector<DocState*> order;
    order.reserve(documents.size());
    for (auto& [doc_id, doc] : documents) order.push_back(&doc);
    std::ranges::stable_sort(order, [](const DocState* a, const DocState* b) { return a->last_used() < b->last_used(); });
    for (DocState* doc : order) {
        if (over == 0) break;
        const std::uint64_t freed = doc->evict_derived(over);
        over = text::sat_sub(over, freed);
    }
}

}  // namespace pelkrender_reactor
