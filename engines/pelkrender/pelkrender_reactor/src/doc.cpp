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

// Whether entry `i` of `written` is a raw copy of entry `j` of `known`: the
// same CRC-32, sizes and method, and the same stored bytes. The local header
// of the written entry is checked on the way.
bool raw_copy_of(const zip::Archive& written, std::size_t i, const zip::Archive& known, std::size_t j) {
    const zip::Entry& a = written.entry(i);
    const zip::Entry& b = known.entry(j);
    if (a.crc32() != b.crc32() || a.compressed_size != b.compressed_size ||
        a.uncompressed_size != b.uncompressed_size || a.method_code() != b.method_code() || a.encrypted() ||
        b.encrypted()) {
        return false;
    }
    auto wa = written.source().contiguous();
    auto kb = known.source().contiguous();
    if (!wa || !kb) return false;
    auto ra = written.data_range(i);
    auto rb = known.data_range(j);
    if (!ra || !rb || ra->size() != rb->size() || ra->end > wa->size() || rb->end > kb->size()) return false;
    const base::Byte* pa = wa->data() + ra->start;
    const base::Byte* pb = kb->data() + rb->start;
    return pa == pb || std::memcmp(pa, pb, static_cast<std::size_t>(ra->size())) == 0;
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
    // Every entry is checked within the decompression budget; an open is not
    // an engine call on a document, so no call deadline bounds it.
    PackageStore::OpenLimits limits;
    limits.decompressed = pelkrender_agent::package::ReadBudget{};
    auto store = PackageStore::open(bytes, preload, limits);
    if (!store) return std::unexpected(engine(std::move(store.error())));
    auto digest = store->sha256(0);
    if (!digest) return std::unexpected(engine(std::move(digest.error())));

    DocState state(std::move(id), std::move(label), std::move(*store));
    state.recorded_.emplace(0, std::move(*digest));
    state.document_limit_ = document_limit;
    state.history_budget_ = history_budget;
    state.verify_proposals_ = mode == MemoMode::Paranoid;
    state.kind_ = kind;
    return state;
}

// ---- byte accounting ----

std::uint64_t DocState::history_bytes() const {
    const std::uint64_t digests = recorded_.size() > std::numeric_limits<std::uint64_t>::max() / kDigestBytes
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : recorded_.size() * kDigestBytes;
    return text::sat_add(store_.held().package_bytes, digests);
}

std::uint64_t DocState::derived_bytes() const { return text::sat_add(store_.held().derived_bytes, memo_.live_bytes()); }

std::uint64_t DocState::document_bytes() const { return text::sat_add(history_bytes(), derived_bytes()); }

std::uint64_t DocState::own_part_bytes(RevisionId rev) const {
    if (!store_.is_revision(rev) || store_.is_released(rev)) return 0;
    return store_.own_bytes(rev);
}

std::uint64_t DocState::revision_cost(RevisionId rev) const { return text::sat_add(kDigestBytes, own_part_bytes(rev)); }

// ---- proposals ----

std::expected<Proposal, OpError> DocState::propose(const Overlay& overlay) {
    if (!pending_.empty()) return std::unexpected(outstanding("propose", id_));
    auto rev = store_.commit(current_, overlay);
    if (!rev) return std::unexpected(engine(std::move(rev.error())));
    auto fail = [&](OpError e) {
        store_.release(*rev);
        return std::unexpected(std::move(e));
    };
    auto written = store_.write(*rev);
    if (!written) return fail(engine(std::move(written.error())));
    auto digest = store_.sha256(*rev);
    if (!digest) return fail(engine(std::move(digest.error())));
    if (verify_proposals_) {
        if (auto ok = verify_written(*rev, *written, "propose"); !ok) return fail(std::move(ok.error()));
    }
    pending_.push_back(*rev);
    return Proposal{std::move(*digest), std::move(*written), epoch_, *rev};
}

Adoption DocState::adopt(const Proposal& proposal) {
    auto it = std::ranges::find(pending_, proposal.revision);
    if (it == pending_.end()) return {summary(), false};
    *it = pending_.back();
    pending_.pop_back();

    const RevisionId rev = proposal.revision;
    if (!store_.is_revision(rev) || store_.is_released(rev) || store_.parent(rev) != std::optional<RevisionId>(current_)) {
        return {summary(), false};
    }
    recorded_.insert_or_assign(rev, proposal.sha256);
    undo_.push_back(current_);
    current_ = rev;
    generation_ += 1;
    std::vector<RevisionId> taken = std::exchange(redo_, {});
    if (call_) {
        call_->deferred.push_back(rev);
        call_->deferred.insert(call_->deferred.end(), taken.begin(), taken.end());
    } else {
        for (RevisionId r : taken) forget_revision(r);
    }
    written_at_ = proposal.epoch;
    return {summary(), true};
}

void DocState::discard(const Proposal& proposal) {
    auto it = std::ranges::find(pending_, proposal.revision);
    if (it == pending_.end()) return;
    *it = pending_.back();
    pending_.pop_back();
    store_.release(proposal.revision);
}

std::expected<base::SharedBytes, OpError> DocState::candidate(const Overlay& overlay) {
    const std::uint64_t hits = store_.stats().write_cache_hits;
    auto out = store_.write_overlay(current_, overlay);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    if (store_.stats().write_cache_hits == hits) written_at_ = epoch_;
    return std::move(*out);
}

std::expected<base::SharedBytes, OpError> DocState::bytes() {
    auto out = store_.write(current_);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    written_at_ = epoch_;
    return std::move(*out);
}

std::expected<Saved, OpError> DocState::save() {
    auto out = store_.write(current_);
    if (!out) return std::unexpected(engine(std::move(out.error())));
    written_at_ = epoch_;
    if (auto ok = verify_written(current_, *out, "save"); !ok) return std::unexpected(std::move(ok.error()));
    auto digest = store_.sha256(current_);
    if (!digest) return std::unexpected(engine(std::move(digest.error())));
    const std::string recorded_text = sha256();
    if (*digest != recorded_text) {
        return std::unexpected(
            text::divergence(id_, fmt::format("recorded sha256 {}, written {}", recorded_text, *digest)));
    }
    return Saved{summary(), std::move(*out)};
}

// ---- the read-back check ----

std::expected<void, OpError> DocState::verify_written(RevisionId rev, const base::SharedBytes& bytes,
                                                      std::string_view request) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) {
        return std::unexpected(text::divergence(
            id_, fmt::format("bytes do not read back: invalid OOXML ZIP: {}", archive.error().message)));
    }
    static const std::vector<std::string> kNone;
    const bool live = store_.is_revision(rev) && !store_.is_released(rev);
    const std::vector<std::string>& names = live ? store_.names(rev) : kNone;
    const std::size_t n = archive->size();
    bool same_names = n == names.size();
    for (std::size_t i = 0; same_names && i < n; ++i) same_names = archive->entry(i).name == names[i];
    if (!same_names) return std::unexpected(text::divergence(id_, "entry list differs from the revision's names"));

    // Reading the package back expands every entry: it must fit the
    // document's limit on top of what the document already holds.
    std::uint64_t expanded = 0;
    for (std::size_t i = 0; i < n; ++i) expanded = text::sat_add(expanded, archive->entry(i).uncompressed_size);
    const std::uint64_t floor = history_bytes();
    if (document_limit_ < text::sat_add(floor, expanded)) {
        return std::unexpected(
            text::document_memory(request, id_.text(), "read-back", floor, expanded, document_limit_));
    }

    base::Bytes buf(kChunk), other(kChunk), whole;
    // A name repeated in the package reads back against its repeated base entries in order.
    std::map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = names[i];
        const std::size_t occurrence = seen[name]++;
        auto unreadable = [&](const zip::Error& e) {
            return text::divergence(id_, fmt::format("bytes do not read back: corrupt ZIP entry {}: {}", name, e.message));
        };
        auto differs = [&] { return text::divergence(id_, fmt::format("part {} differs from the revision", name)); };
        auto written = archive->open_entry(i);
        if (!written) {
            return std::unexpected(
                text::divergence(id_, fmt::format("bytes do not read back: unreadable ZIP entry: {}", written.error().message)));
        }

        auto part = store_.part_at(rev, name, occurrence);
        if (!part) return std::unexpected(engine(std::move(part.error())));
        if (!part->present()) return std::unexpected(differs());
        // An entry copied raw from one known to inflate to the part needs no inflating.
        if (part->archive && raw_copy_of(*archive, i, *part->archive, part->entry)) continue;
        std::expected<Compared, zip::Error> result;
        if (part->held) {
            // Whole-entry inflation into a reused buffer; on a read error the
            // entry is streamed again so the report is the streaming one.
            if (written->read_all(whole)) {
                const base::Bytes& want = *part->held;
                result = whole.size() == want.size() &&
                                 (want.empty() || std::memcmp(whole.data(), want.data(), want.size()) == 0)
                             ? Compared::Same
                             : Compared::Differs;
            } else {
                auto again = archive->open_entry(i);
                if (!again) {
                    return std::unexpected(text::divergence(
                        id_, fmt::format("bytes do not read back: unreadable ZIP entry: {}", again.error().message)));
                }
                result = compare_with(*again, *part->held, buf);
            }
        } else {
            // Inflate the stored entry alongside, chunk by chunk.
            auto source = part->archive->open_entry(part->entry);
            if (!source) {
                return std::unexpected(engine(EngineError::internal(
                    fmt::format("unreadable ZIP entry {}: {}", part->entry, source.error().message))));
            }
            result = Compared::Same;
            for (;;) {
                auto got = written->read(buf);
                if (!got) return std::unexpected(unreadable(got.error()));
                // The stored entry must end exactly where the written one does.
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
        if (!result) return std::unexpected(unreadable(result.error()));
        if (*result == Compared::Differs) return std::unexpected(differs());
    }
    return {};
}

// ---- history ----

std::string DocState::sha256() const {
    auto it = recorded_.find(current_);
    return it == recorded_.end() ? std::string() : it->second;
}

DocSummary DocState::summary() const { return DocSummary{sha256(), generation_, undo_depth(), redo_.size()}; }

std::vector<RevisionId> DocState::retained() const {
    std::vector<RevisionId> out;
    out.reserve(undo_.size() + redo_.size() + 1);
    out.insert(out.end(), undo_.begin(), undo_.end());
    out.push_back(current_);
    out.insert(out.end(), redo_.rbegin(), redo_.rend());
    return out;
}

std::uint64_t DocState::cut_index() const {
    const std::vector<RevisionId> chain = retained();
    const std::size_t n = chain.size();
    const std::size_t d = undo_.size();
    if (n == 1 || d == 0) return 0;
    std::vector<std::uint64_t> cost(n);
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < n; ++i) {
        cost[i] = revision_cost(chain[i]);
        total = text::sat_add(total, cost[i]);
    }
    if (total <= history_budget_) return 0;
    const std::uint64_t half = history_budget_ / 2;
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
    if (!call_) return undo_.size();
    return undo_.size() - cut_index();
}

std::expected<DocSummary, OpError> DocState::history_step(bool backwards) {
    const std::string_view request = backwards ? "undo" : "redo";
    if (!pending_.empty()) return std::unexpected(outstanding(request, id_));
    std::vector<RevisionId>& source = backwards ? undo_ : redo_;
    std::vector<RevisionId>& target = backwards ? redo_ : undo_;
    if (!source.empty()) {
        const RevisionId rev = source.back();
        source.pop_back();
        target.push_back(current_);
        current_ = rev;
        generation_ += 1;
        written_at_.reset();
        return summary();
    }
    if (backwards && released_revisions_ > 0) {
        return std::unexpected(OpError{
            fmt::format("{}: request=undo; document={}; undo_depth=0; released_revisions={}; "
                        "HistoryBudget.held_bytes={}; recovery: revisions older than the oldest kept one were "
                        "released; reopen a saved copy of an earlier revision, or set PELK_REACTOR_HISTORY_BYTES "
                        "higher before opening the document to keep more history",
                        "reactor-history-released", id_, released_revisions_, history_budget_),
            std::nullopt, "reactor-history-released", 2});
    }
    return std::unexpected(OpError{fmt::format("{}: request={}; document={}; {}_depth=0", "session-history-empty",
                                               request, id_, request),
                                   std::nullopt, "session-history-empty", 2});
}

void DocState::forget_revision(RevisionId rev) {
    store_.release(rev);
    recorded_.erase(rev);
}

// ---- eviction ----

std::uint64_t DocState::evict_derived(std::uint64_t need) {
    if (need == 0) return 0;
    Eviction record;
    record.requested = need;
    record.held_before = history_bytes();
    std::uint64_t freed = memo_.evict_lru(need);
    record.steps.push_back({need, freed, 0});
    for (std::uint8_t stage = 1; stage <= 3 && freed < need; ++stage) {
        const std::uint64_t rest = need - freed;
        std::uint64_t got = 0;
        switch (stage) {
            case 1: got = store_.evict(pelkrender_agent::store::Evictable::PartBytes, rest); break;
            case 2: got = store_.evict(pelkrender_agent::store::Evictable::WrittenPackages, rest); break;
            default:
                if (written_at_ && *written_at_ == epoch_) (void)store_.write(current_);
                epoch_ += 1;
                got = store_.evict(pelkrender_agent::store::Evictable::RevisionArchives, rest);
                break;
        }
        record.steps.push_back({rest, got, stage});
        freed = text::sat_add(freed, got);
    }
    record.held_after = history_bytes();
    last_eviction_ = std::move(record);
    return freed;
}

// ---- calls ----

void DocState::begin_call() {
    release_pending();
    call_ = CallSnapshot{undo_, redo_, {}, generation_, current_};
}

void DocState::release_pending() {
    for (RevisionId rev : std::exchange(pending_, {})) store_.release(rev);
}

void DocState::end_call(bool keep, std::optional<TrimPlan> plan) {
    release_pending();
    std::optional<CallSnapshot> snapshot = std::exchange(call_, std::nullopt);
    if (!snapshot) return;
    if (!keep) {
        current_ = snapshot->current;
        generation_ = snapshot->generation;
        undo_ = std::move(snapshot->undo);
        redo_ = std::move(snapshot->redo);
        written_at_.reset();
    }
    for (RevisionId rev : snapshot->deferred) {
        if (rev == current_ || std::ranges::find(undo_, rev) != undo_.end() ||
            std::ranges::find(redo_, rev) != redo_.end()) {
            continue;
        }
        forget_revision(rev);
    }
    if (keep && plan) apply_plan(std::move(*plan));
}

}  // namespace pelkrender_reactor::doc
