// History trimming: settle decides, end_call applies the plan.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "base/numtext.hpp"
#include "base/zip.hpp"
#include "base/utf8.hpp"
#include "pelkrender_reactor/budget.hpp"
#include "pelkrender_reactor/doc.hpp"
#include "pelkrender_reactor/reactor.hpp"
#include "reactor_text.hpp"

namespace pelkrender_reactor {

namespace {

std::string_view trim_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t pos = start;
        auto c = base::utf8::next(s, pos);
        if (!c || !base::utf8::is_white_space(*c)) break;
        start = pos;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t at = end - 1;
        while (at > start && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
        std::size_t pos = at;
        auto c = base::utf8::next(s, pos);
        if (!c || pos != end || !base::utf8::is_white_space(*c)) break;
        end = at;
    }
    return s.substr(start, end - start);
}

}  // namespace

std::uint64_t HistoryBudget::parse(std::optional<std::string_view> value) {
    constexpr std::uint64_t kDefault = doc::kDefaultHistoryBudget;
    if (!value || !base::utf8::valid(*value)) return kDefault;
    std::string_view s = trim_space(*value);
    return base::numtext::parse_u64(s).value_or(kDefault);
}

HistoryBudget HistoryBudget::from_env() {
    const char* raw = std::getenv("PELK_REACTOR_HISTORY_BYTES");
    if (!raw) return HistoryBudget{parse(std::nullopt)};
    return HistoryBudget{parse(std::string_view(raw))};
}

}  // namespace pelkrender_reactor

namespace pelkrender_reactor::doc {

using pelkrender_contract::engine::EngineError;

std::expected<void, OpError> DocState::check_rebuilt(RevisionId old_rev, const std::string& rebuilt) const {
    auto it = recorded_.find(old_rev);
    const std::string recorded_text = it == recorded_.end() ? std::string() : it->second;
    if (recorded_text == rebuilt) return {};
    return std::unexpected(
        text::divergence(id_, fmt::format("history trim: recorded sha256 {}, rebuilt {}", recorded_text, rebuilt)));
}

std::expected<Settled, OpError> DocState::settle() {
    const std::vector<RevisionId> chain = retained();
    const std::size_t n = chain.size();
    const std::size_t c = cut_index();
    if (c == 0) {
        std::uint64_t settled = history_bytes();
        if (call_) {
            std::set<RevisionId> gone;
            for (RevisionId rev : call_->deferred) {
                if (rev == current_ || std::ranges::find(undo_, rev) != undo_.end() ||
                    std::ranges::find(redo_, rev) != redo_.end()) {
                    continue;
                }
                gone.insert(rev);
            }
            for (RevisionId rev : gone) {
                std::uint64_t cost = own_part_bytes(rev);
                if (recorded_.contains(rev)) cost = text::sat_add(cost, kDigestBytes);
                settled = text::sat_sub(settled, cost);
            }
        }
        return Settled{std::nullopt, settled};
    }

    const RevisionId cut = chain[c];
    auto cut_bytes = store_.write(cut);
    if (!cut_bytes) return std::unexpected(OpError::engine(std::move(cut_bytes.error())));
    const std::uint64_t used = document_bytes();
    const std::uint64_t allowance = text::sat_sub(document_limit_, used);
    const std::uint64_t preload = budget::expanded_size_within(**cut_bytes, allowance);
    // The cut is the document's own package: its entries were admitted at open
    // or written by edits, which may take it past the decompression budget of
    // outside input. The preload bounds what the new store holds; the rest is
    // checked by streaming.
    PackageStore::OpenLimits limits;
    limits.decompressed = pelkrender_agent::package::ReadBudget{base::zip::kNoBudget, base::zip::kNoBudget};
    auto fresh = PackageStore::open(*cut_bytes, preload, limits);
    if (!fresh) return std::unexpected(OpError::engine(std::move(fresh.error())));
    auto base_digest = fresh->sha256(0);
    if (!base_digest) return std::unexpected(OpError::engine(std::move(base_digest.error())));
    if (auto ok = check_rebuilt(cut, *base_digest); !ok) return std::unexpected(std::move(ok.error()));

    std::map<RevisionId, RevisionId> id_map{{cut, 0}};
    RevisionId prev_old = cut;
    RevisionId prev_new = 0;
    for (std::size_t i = c + 1; i < n; ++i) {
        const RevisionId rev = chain[i];
        if (!store_.is_revision(rev) || store_.is_freed(rev) || store_.parent(rev) != std::optional<RevisionId>(prev_old)) {
            return std::unexpected(OpError::internal(
                fmt::format("reactor-store: revision {} is not a child of {} in the retained chain", rev, prev_old)));
        }
        auto made = fresh->commit(prev_new, store_.own_changes(rev));
        if (!made) return std::unexpected(OpError::engine(std::move(made.error())));
        if (verify_proposals_) {
            auto digest = fresh->sha256(*made);
            if (!digest) return std::unexpected(OpError::engine(std::move(digest.error())));
            if (auto ok = check_rebuilt(rev, *digest); !ok) return std::unexpected(std::move(ok.error()));
        }
        id_map.emplace(rev, *made);
        prev_old = rev;
        prev_new = *made;
    }
    const std::uint64_t settled = text::sat_add(fresh->held().package_bytes, kDigestBytes * (n - c));
    return Settled{TrimPlan{std::move(*fresh), std::move(id_map), c}, settled};
}

void DocState::apply_plan(TrimPlan plan) {
    auto now = plan.id_map.find(current_);
    if (now == plan.id_map.end()) return;
    std::swap(store_, plan.store);
    carried_stats_ += plan.store.stats();
    current_ = now->second;
    auto rewrite = [&](std::vector<RevisionId>& stack) {
        std::vector<RevisionId> out;
        out.reserve(stack.size());
        for (RevisionId rev : stack) {
            if (auto it = plan.id_map.find(rev); it != plan.id_map.end()) out.push_back(it->second);
        }
        stack = std::move(out);
    };
    rewrite(undo_);
    rewrite(redo_);
    std::map<RevisionId, std::string> kept;
    for (auto& [rev, digest] : recorded_) {
        if (auto it = plan.id_map.find(rev); it != plan.id_map.end()) kept.emplace(it->second, std::move(digest));
    }
    recorded_ = std::move(kept);
    released_revisions_ += plan.released;
    written_at_.reset();
}

}  // namespace pelkrender_reactor::doc
