#include "pelkrender_agent/memo.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "pelkrender_agent/digest.hpp"

namespace pelkrender_agent::memo {

// ---- read sets ----

namespace readset {

namespace {

std::string record_text(const std::optional<ContentId>& id) { return id ? id->to_hex() : std::string("absent"); }

EngineError conflict(const std::string& subject, const std::string& a, const std::string& b) {
    return EngineError::internal("reactor-readset-conflict: " + subject + " recorded as " + a + " and " + b);
}

}  // namespace

std::expected<bool, EngineError> ReadSet::holds(const PartSource& source) const {
    if (name_list) {
        auto names = source.names();
        if (!names) return std::unexpected(std::move(names).error());
        if (name_list_id(*names) != *name_list) return false;
    }
    for (const auto& [name, recorded] : parts) {
        auto now = source.content_id(name);
        if (!now) return std::unexpected(std::move(now).error());
        if (*now != recorded) return false;
    }
    return true;
}

std::expected<void, EngineError> ReadSet::merge(ReadSet other) {
    if (name_list && other.name_list && *name_list != *other.name_list)
        return std::unexpected(conflict("part-name list", name_list->to_hex(), other.name_list->to_hex()));
    for (const auto& [name, rec] : other.parts) {
        auto it = parts.find(name);
        if (it != parts.end() && it->second != rec)
            return std::unexpected(conflict("part " + name, record_text(it->second), record_text(rec)));
    }
    if (!name_list) name_list = other.name_list;
    for (auto& [name, rec] : other.parts) parts.try_emplace(name, rec);
    return {};
}

std::uint64_t ReadSet::heap_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [name, rec] : parts) total += name.size() + 57;
    return total;
}

std::expected<std::vector<std::string>, EngineError> TrackingReader::names() const {
    auto names = inner_->names();
    if (names && !read_set_.name_list) read_set_.name_list = name_list_id(*names);
    return names;
}

std::expected<std::optional<base::ByteView>, EngineError> TrackingReader::part(std::string_view name) const {
    auto bytes = inner_->part(name);
    if (bytes && read_set_.parts.find(name) == read_set_.parts.end()) {
        std::optional<ContentId> id;
        if (*bytes) id = ContentId::of(**bytes);
        read_set_.parts.emplace(std::string(name), id);
    }
    return bytes;
}

std::expected<std::optional<ContentId>, EngineError> TrackingReader::content_id(std::string_view name) const {
    if (auto it = read_set_.parts.find(name); it != read_set_.parts.end()) return it->second;
    auto id = inner_->content_id(name);
    if (id) read_set_.parts.emplace(std::string(name), *id);
    return id;
}

}  // namespace readset

// ---- keys, mode, errors ----

MemoKey MemoKey::make(base::StaticText name, std::uint32_t version, const nlohmann::json& inputs) {
    return MemoKey{name, base::sha256(digest::canonical_json(inputs)), version};
}

MemoMode memo_mode_from_env(MemoMode fallback) {
    const char* v = std::getenv("PELK_REACTOR_PARANOID");
    if (v != nullptr && std::string_view(v) == "1") return MemoMode::Paranoid;
    return fallback;
}

EngineError keyed_error(std::string_view label, const MemoKey& key) {
    return EngineError::internal(std::string(label) + ": builder " + std::string(key.name.view()) + " v" +
                                 std::to_string(key.version));
}

// ---- the cache ----

void Memo::removed(const MemoKey& key, const Variant& v, RemovalReason why) {
    counters_.removals += 1;
    counters_.removed_bytes += v.heap_bytes;
    counters_.live_variants -= 1;
    counters_.live_bytes -= v.heap_bytes;
    if (listener_) listener_(key.name.view(), v.heap_bytes, why, counters_.live_variants, counters_.live_bytes);
}

void Memo::insert(const MemoKey& key, readset::ReadSet reads, std::shared_ptr<const MemoValue> value,
                  std::uint64_t heap_bytes) {
    tick_ += 1;
    auto& list = entries_[key];
    list.insert(list.begin(), Variant{std::move(reads), std::move(value), heap_bytes, tick_});
    counters_.insertions += 1;
    counters_.live_variants += 1;
    counters_.live_bytes += heap_bytes;
    if (list.size() > kMaxVariants) {
        auto oldest = std::min_element(list.begin(), list.end(),
                                       [](const Variant& a, const Variant& b) { return a.last_used < b.last_used; });
        Variant gone = std::move(*oldest);
        list.erase(oldest);
        removed(key, gone, RemovalReason::PushedOut);
    }
}

std::uint64_t Memo::evict_lru(std::uint64_t budget) {
    if (budget == 0) return 0;
    std::vector<std::pair<std::uint64_t, MemoKey>> order;
    for (const auto& [key, list] : entries_)
        for (const auto& v : list) order.emplace_back(v.last_used, key);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t freed = 0;
    for (const auto& [used, key] : order) {
        if (freed >= budget) break;
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        auto& list = it->second;
        auto v = std::find_if(list.begin(), list.end(), [used = used](const Variant& x) { return x.last_used == used; });
        if (v == list.end()) continue;
        Variant gone = std::move(*v);
        list.erase(v);
        if (list.empty()) entries_.erase(it);
        removed(key, gone, RemovalReason::Evicted);
        freed += gone.heap_bytes;
    }
    return freed;
}

void Memo::clear() {
    auto all = std::move(entries_);
    entries_.clear();
    for (auto& [key, list] : all)
        for (auto& v : list) removed(key, v, RemovalReason::Cleared);
}

const std::vector<Variant>* Memo::variants(const MemoKey& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::expected<std::shared_ptr<const MemoValue>, EngineError> Memo::lookup(
    const MemoKey& key, readset::TrackingReader& source, const Erased& build,
    const std::function<bool(const MemoValue&)>& type_ok, std::uint64_t own_record_bytes, MemoMode mode) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        for (auto& v : it->second) {
            auto h = v.reads.holds(source);
            if (!h) return std::unexpected(std::move(h).error());
            if (!*h) continue;
            if (!v.value || !type_ok(*v.value)) return std::unexpected(keyed_error("reactor-memo-type-mismatch", key));
            tick_ += 1;
            counters_.hits += 1;
            v.last_used = tick_;
            // Keep what we need: a later insert may move the variant.
            std::shared_ptr<const MemoValue> value = v.value;
            readset::ReadSet reads = v.reads;
            if (mode == MemoMode::Paranoid) {
                counters_.paranoid_rebuilds += 1;
                readset::TrackingReader fresh(source);
                auto rebuilt = build(fresh);
                if (!rebuilt) return std::unexpected(std::move(rebuilt).error());
                const bool same_value = *rebuilt && type_ok(**rebuilt) && value->same(**rebuilt);
                if (!same_value || fresh.read_set() != reads) {
                    counters_.divergences += 1;
                    return std::unexpected(keyed_error("reactor-memo-divergence", key));
                }
            }
            if (auto m = source.absorb(std::move(reads)); !m) return std::unexpected(std::move(m).error());
            return value;
        }
    }
    counters_.misses += 1;
    readset::TrackingReader fresh(source);
    auto built = build(fresh);
    if (!built) return std::unexpected(std::move(built).error());
    if (!*built) return std::unexpected(EngineError::internal("memo builder returned no value"));
    readset::ReadSet reads = std::move(fresh).take_read_set();
    if (auto m = source.absorb(reads); !m) return std::unexpected(std::move(m).error());
    const std::uint64_t bytes = (*built)->heap_bytes() + reads.heap_bytes() + own_record_bytes;
    insert(key, std::move(reads), *built, bytes);
    return std::move(*built);
}

}  // namespace pelkrender_agent::memo
