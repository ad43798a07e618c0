#include "pelkrender_reactor/doc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "base/zip.hpp"
#include "pelkrender_reactor/budget.hpp"
#include "reactor_text.hpp"

namespace pelkrender_reactor::doc {

namespace zip = base::zip;
using pelkrender_contract::engine::EngineError;

namespace {

OpError outstanding(std::string_view what, const DocId& id) {
    return OpError::internal(fmt::format(
        "reactor-proposal-outstanding: {} on document {} while a proposal is neither adopted nor discarded", what, id));
}

OpError engine(EngineError e) { return OpError::engine(std::move(e)); }

constexpr std::size_t kChunk = 64u << 10;

enum class Compared { Same, Differs };

// Streams the written entry against bytes held in memory.
std::expected<Compared, zip::Error> compare_with(zip::EntryReader& written, base::ByteView expected,
                                                 base::Bytes& buf) {
    std::size_t pos = 0;
    for (;;) {
        auto got = written.read(buf);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return pos == expected.size() ? Compared::Same : Compared::Differs;
        if (*got > expected.size() - pos) return Compared::Differs;
        if (std::memcmp(buf.data(), expected.data() + pos, *got) != 0) return Compared::Differs;
        pos += *got;
    }
}

}  // namespace

// ---- open ----

std::expected<DocState, OpError> DocState::open(std::string label, std::uint8_t kind, base::SharedBytes bytes,
                                                MemoMode mode) {
    auto id = DocId::draw();
    if (!id) return std::unexpected(std::move(id.error()));
    return open_with_limits(std::move(*id), std::move(label), kind, std::move(bytes), mode, kOneShotDocumentLimit,
                            kDefaultHistoryBudget, std::numeric_limits<std::uint64_t>::max());
}

std::expected<DocState, OpError> DocState::open_with_limits(DocId id, std::string label, std::uint8_t kind,
                                                            base::SharedBytes bytes, MemoMode mode,
                                                            std::uint64_t document_limit,
                                                            std::uint64_t history_budget,
                                                            std::uint64_t host_allowance) {
    if (!bytes) bytes = base::share({});
    const std::uint64_t floor = text::sat_add(bytes->size(), kDigestBytes);
    if (document_limit < floor) {
        return std::unexpected(text::document_memory("open", label, "open", 0, floor, document_limit));
    }
    const std::uint64_t allowance = std::min(document_limit - floor, host_allowance);
    const std::uint64_t preload = budget::expanded_size_within(*bytes, allowance);
    auto store = PackageStore::open(bytes, preload);
    if (!store) return std::unexpected(engine(std::move(store.error())));
    auto digest = store->sha256(0);
    if (!digest) return std::unexpected(engine(std::move(digest.error())));

    DocState state(std::move(id), std::move(label), std::move(*store));
    state.recorded.emplace(0, std::move(*digest));
    state.document_limit = document_limit;
    state.history_budget = history_budget;
    state.verify_proposals = mode == MemoMode::Paranoid;
    state.kind = kind;
    return state;
}

// ---- byte accounting ----

std::uint64_t DocState::history_bytes() const {
    const std::uint64_t digests = recorded.size() > std::numeric_limits<std::uint64_t>::max() / kDigestBytes
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : recorded.size() * kDigestBytes;
    return text::sat_add(store.held().package_bytes, digests);
}

std::uint64_t DocState::derived_bytes() const { return text::sat_add(store.held().derived_bytes, memo.live_bytes()); }

std::uint64_t DocState::document_bytes() const { return text::sat_add(history_bytes(), derived_bytes()); }

std::uint64_t DocState::own_part_bytes(RevisionId rev) const {
    if (!store.is_revision(rev) || store.is_released(rev)) return 0;
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : store.delta(rev)) {
        if (bytes) total = text::sat_add(total, bytes->size());
    }
    return total;
}

std::uint64_t DocState::revision_cost(RevisionId rev) const { return text::sat_add(kDigestBytes, own_part_bytes(rev)); }

// ---- proposals ----

std::expected<Proposal, OpError> DocState::propose(const Overlay& overlay) {
    if (!pending.empty()) return std::unexpected(outstanding("propose", id));
    auto rev = store.commit(current, overlay);
    if (!rev) return std::unexpected(engine(std::move(rev.error())));
    auto fail = [&](OpError e) {
        store.release(*rev);
        return std::unexpected(std::move(e));
    };
    auto written = store.write(*rev);
    if (!written) return fail(engine(std::move(written.error())));
    auto digest = store.sha256(*rev);
    if (!digest) return fail(engine(std::move(digest.error())));
    if (verify_proposals) {
        if (auto ok = verify_written(*rev, *written, "propose"); !ok) return fail(std::move(ok.error()));
    }
    pending.push_back(*rev);
    return Proposal{std::move(*digest), std::move(*written), epoch, *rev};
}

Adoption DocState::adopt(const Proposal& proposal) {
    auto it = std::ranges::find(pending, proposal.revision);
    if (it == pending.end()) return {summary(), false};
    *it = pending.back();
    pending.pop_back();

    const RevisionId rev = proposal.revision;
    if (!store.is_revision(rev) || store.is_released(rev) || store.parent(rev) != std::optional<RevisionId>(current)) {
        return {summary(), false};
    }
    recorded.insert_or_assign(rev, proposal.sha256);
    undo.push_back(current);
    current = rev;
    generation += 1;
    std::vector<RevisionId> taken = std::exchange(redo, {});
    if (call) {
        call->deferred.push_back(rev);
        call->deferred.insert(call->deferred.end(), taken.begin(), taken.end());
    } else {
        for (RevisionId r : taken) forget_revision(r);
    }
    written_at = proposal.epoch;
    return {summary(), true};
}

void DocState::discard(const Proposal& proposal) {
    auto it = std::ranges::find(pending, proposal.revision);
    if (it == pending.end()) return;
    *it = pending.back();
    pending.pop_back();
    store.release(proposal.revision);
}

std::expected<base::SharedBytes, OpError> DocState::candidate(const Overlay& overlay) {
    const std::uint64_t hits = store.stats().write_cache_hits;
    auto out = store.write_overlay(current, overlay);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    if (store.stats().write_cache_hits == hits) written_at = epoch;
    return std::move(*out);
}

std::expected<base::SharedBytes, OpError> DocState::bytes() {
    auto out = store.write(current);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    written_at = epoch;
    return std::move(*out);
}

std::expected<Saved, OpError> DocState::save() {
    auto out = store.write(current);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    written_at = epoch;
    if (auto ok = verify_written(current, *out, "save"); !ok) return std::unexpected(std::move(ok.error()));
    auto digest = store.sha256(current);
    if (!digest) return std::unexpected(engine(std::move(digest.error())));
    const std::string recorded_text = sha256();
    if (*digest != recorded_text) {
        return std::unexpected(
            text::divergence(id, fmt::format("recorded sha256 {}, written {}", recorded_text, *digest)));
    }
    return Saved{summary(), std::move(*out)};
}

// ---- the read-back check ----

std::expected<void, OpError> DocState::verify_written(RevisionId rev, const base::SharedBytes& bytes,
                                                      std::string_view request) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) {
        return std::unexpected(text::divergence(
            id, fmt::format("bytes do not read back: invalid OOXML ZIP: {}", archive.error().message)));
    }
    static const std::vector<std::string> kNone;
    const bool live = store.is_revision(rev) && !store.is_released(rev);
    const std::vector<std::string>& names = live ? store.names(rev) : kNone;
    const std::size_t n = archive->size();
    bool same_names = n == names.size();
    for (std::size_t i = 0; same_names && i < n; ++i) same_names = archive->entry(i).name == names[i];
    if (!same_names) return std::unexpected(text::divergence(id, "entry list differs from the revision's names"));

    // Reading the package back expands every entry: it must fit the
    // document's limit on top of what the document already holds.
    std::uint64_t expanded = 0;
    for (std::size_t i = 0; i < n; ++i) expanded = text::sat_add(expanded, archive->entry(i).uncompressed_size);
    const std::uint64_t floor = history_bytes();
    if (document_limit < text::sat_add(floor, expanded)) {
        return std::unexpected(
            text::document_memory(request, id.text(), "read-back", floor, expanded, document_limit));
    }

    base::Bytes buf(kChunk), other(kChunk);
    const zip::Archive& base_reader = store.base().reader;
    // A name repeated in the package reads back against its repeated base entries in order.
    std::map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = names[i];
        const std::size_t occurrence = seen[name]++;
        auto unreadable = [&](const zip::Error& e) {
            return text::divergence(id, fmt::format("bytes do not read back: corrupt ZIP entry {}: {}", name, e.message));
        };
        auto differs = [&] { return text::divergence(id, fmt::format("part {} differs from the revision", name)); };
        auto written = archive->open_entry(i);
        if (!written) {
            return std::unexpected(
                text::divergence(id, fmt::format("bytes do not read back: unreadable ZIP entry: {}", written.error().message)));
        }

        // The revision's part: the nearest delta that mentions it, else the base entry.
        const base::SharedBytes* in_delta = nullptr;
        bool mentioned = false;
        for (std::optional<RevisionId> at = rev; at && !mentioned; at = store.parent(*at)) {
            const auto& delta = store.delta(*at);
            if (auto it = delta.find(name); it != delta.end()) {
                mentioned = true;
                in_delta = &it->second;
            }
        }
        std::expected<Compared, zip::Error> result;
        if (mentioned) {
            if (!*in_delta) return std::unexpected(differs());
            result = compare_with(*written, **in_delta, buf);
        } else {
            auto index = store.find_entry(name, occurrence);
            if (!index) return std::unexpected(differs());
            if (store.slot_loaded(*index)) {
                auto held = store.slot_bytes(*index);
                if (!held) return std::unexpected(engine(std::move(held.error())));
                result = compare_with(*written, **held, buf);
            } else {
                // Inflate the base entry alongside, chunk by chunk.
                auto source = base_reader.open_entry(*index);
                if (!source) {
                    return std::unexpected(engine(EngineError::internal(
                        fmt::format("unreadable ZIP entry {}: {}", *index, source.error().message))));
                }
                result = Compared::Same;
                for (;;) {
                    auto got = written->read(buf);
                    if (!got) return std::unexpected(unreadable(got.error()));
                    // The base entry must end exactly where the written one does.
                    const std::size_t want = *got == 0 ? 1 : *got;
                    std::size_t filled = 0;
                    while (filled < want) {
                        auto more = source->read(std::span<base::Byte>(other).subspan(filled, want - filled));
                        if (!more) {
                            return std::unexpected(engine(EngineError::internal(
                                fmt::format("corrupt ZIP entry {}: {}", name, more.error().message))));
                        }
                        if (*more == 0) break;
                        filled += *more;
                    }
                    if (*got == 0) {
                        if (filled != 0) result = Compared::Differs;
                        break;
                    }
                    if (filled != *got || std::memcmp(buf.data(), other.data(), filled) != 0) {
                        result = Compared::Differs;
                        break;
                    }
                }
            }
        }
        if (!result) return std::unexpected(unreadable(result.error()));
        if (*result == Compared::Differs) return std::unexpected(differs());
    }
    return {};
}

// ---- history ----

std::string DocState::sha256() const {
    auto it = recorded.find(current);
    return it == recorded.end() ? std::string() : it->second;
}

DocSummary DocState::summary() const { return DocSummary{sha256(), generation, undo_depth(), redo.size()}; }

std::vector<RevisionId> DocState::retained() const {
    std::vector<RevisionId> out;
    out.reserve(undo.size() + redo.size() + 1);
    out.insert(out.end(), undo.begin(), undo.end());
    out.push_back(current);
    out.insert(out.end(), redo.rbegin(), redo.rend());
    return out;
}

std::uint64_t DocState::cut_index() const {
    const std::vector<RevisionId> chain = retained();
    const std::size_t n = chain.size();
    const std::size_t d = undo.size();
    if (n == 1 || d == 0) return 0;
    std::vector<std::uint64_t> cost(n);
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < n; ++i) {
        cost[i] = revision_cost(chain[i]);
        total = text::sat_add(total, cost[i]);
    }
    if (total <= history_budget) return 0;
    const std::uint64_t half = history_budget / 2;
    std::size_t c = 1;
    for (;;) {
        if (c >= d) break;
        total -= std::min(total, cost[c]);
        if (total <= half) break;
        c += 1;
    }
    return c;
}

std::uint64_t DocState::undo_depth() const {
    if (!call) return undo.size();
    return undo.size() - cut_index();
}

std::expected<DocSummary, OpError> DocState::history_step(bool backwards) {
    const std::string_view request = backwards ? "undo" : "redo";
    if (!pending.empty()) return std::unexpected(outstanding(request, id));
    std::vector<RevisionId>& source = backwards ? undo : redo;
    std::vector<RevisionId>& target = backwards ? redo : undo;
    if (!source.empty()) {
        const RevisionId rev = source.back();
        source.pop_back();
        target.push_back(current);
        current = rev;
        generation += 1;
        written_at.reset();
        return summary();
    }
    if (backwards && released_revisions > 0) {
        return std::unexpected(OpError{
            fmt::format("{}: request=undo; document={}; undo_depth=0; released_revisions={}; "
                        "HistoryBudget.held_bytes={}; recovery: revisions older than the oldest kept one were "
                        "released; reopen a saved copy of an earlier revision, or set PELK_REACTOR_HISTORY_BYTES "
                        "higher before opening the document to keep more history",
                        "reactor-history-released", id, released_revisions, history_budget),
            std::nullopt, "reactor-history-released", 2});
    }
    return std::unexpected(OpError{fmt::format("{}: request={}; document={}; {}_depth=0", "session-history-empty",
                                               request, id, request),
                                   std::nullopt, "session-history-empty", 2});
}

void DocState::forget_revision(RevisionId rev) {
    store.release(rev);
    recorded.erase(rev);
}

// ---- eviction ----

std::uint64_t DocState::evict_derived(std::uint64_t need) {
    if (need == 0) return 0;
    Eviction record;
    record.requested = need;
    record.held_before = history_bytes();
    std::uint64_t freed = memo.evict_lru(need);
    record.steps.push_back({need, freed, 0});
    for (std::uint8_t stage = 1; stage <= 3 && freed < need; ++stage) {
        const std::uint64_t rest = need - freed;
        std::uint64_t got = 0;
        switch (stage) {
            case 1: got = store.evict(pelkrender_agent::store::Evictable::PartBytes, rest); break;
            case 2: got = store.evict(pelkrender_agent::store::Evictable::WrittenPackages, rest); break;
            default:
                if (written_at && *written_at == epoch) (void)store.write(current);
                epoch += 1;
                got = store.evict(pelkrender_agent::store::Evictable::RevisionArchives, rest);
                break;
        }
        record.steps.push_back({rest, got, stage});
        freed = text::sat_add(freed, got);
    }
    record.held_after = history_bytes();
    last_eviction = std::move(record);
    return freed;
}

// ---- calls ----

void DocState::release_pending() {
    for (RevisionId rev : std::exchange(pending, {})) store.release(rev);
}

void DocState::end_call(bool keep, std::optional<TrimPlan> plan) {
    release_pending();
    std::optional<CallSnapshot> snapshot = std::exchange(call, std::nullopt);
    if (!snapshot) return;
    if (!keep) {
        current = snapshot->current;
        generation = snapshot->generation;
        undo = std::move(snapshot->undo);
        redo = std::move(snapshot->redo);
        written_at.reset();
    }
    for (RevisionId rev : snapshot->deferred) {
        if (rev == current || std::ranges::find(undo, rev) != undo.end() ||
            std::ranges::find(redo, rev) != redo.end()) {
            continue;
        }
        forget_revision(rev);
    }
    if (keep && plan) apply_plan(std::move(*plan));
}

}  // namespace pelkrender_reactor::doc
