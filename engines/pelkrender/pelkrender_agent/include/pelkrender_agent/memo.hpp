#pragma once
// Memo cache of derived values, valid while the parts they read are unchanged.
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/sha256.hpp"
#include "base/static_text.hpp"
#include "pelkrender_agent/memo/readset.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::memo {

using pelkrender_contract::engine::EngineError;

// A value kept in the memo cache.
class MemoValue {
public:
    virtual ~MemoValue() = default;
    // Estimate of the heap bytes the value holds.
    virtual std::uint64_t heap_bytes() const = 0;
    // Whether `other` is interchangeable with this value for the cache.
    virtual bool same(const MemoValue& other) const = 0;
};

struct MemoKey {
    base::StaticText name;      // builder name, e.g. "pelkxl.agent.workbook"
    base::Sha256Digest digest;  // SHA-256 of the canonical JSON of the inputs
    std::uint32_t version = 0;

    // The key of a builder's inputs.
    static MemoKey make(base::StaticText name, std::uint32_t version, const nlohmann::json& inputs);

    // Ordered by name bytes, then version, then digest bytes.
    friend std::strong_ordering operator<=>(const MemoKey& a, const MemoKey& b) {
        if (auto c = a.name.view() <=> b.name.view(); c != 0) return c;
        if (auto c = a.version <=> b.version; c != 0) return c;
        return a.digest <=> b.digest;
    }
    friend bool operator==(const MemoKey& a, const MemoKey& b) { return (a <=> b) == 0; }
};

enum class MemoMode : std::uint8_t { Normal = 1, Paranoid = 2 };

// Paranoid exactly when PELK_REACTOR_PARANOID is "1"; `fallback` otherwise.
MemoMode memo_mode_from_env(MemoMode fallback);

// Internal error "{label}: builder {name} v{version}".
EngineError keyed_error(std::string_view label, const MemoKey& key);

struct Variant {
    readset::ReadSet reads;
    std::shared_ptr<const MemoValue> value;
    std::uint64_t heap_bytes = 0;
    std::uint64_t last_used = 0;
};

struct MemoCounters {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t insertions = 0;
    std::uint64_t removals = 0;
    std::uint64_t removed_bytes = 0;
    std::uint64_t paranoid_rebuilds = 0;
    std::uint64_t divergences = 0;
    std::uint64_t live_variants = 0;
    std::uint64_t live_bytes = 0;
};

enum class RemovalReason : std::uint8_t { Evicted = 0, Cleared = 1, PushedOut = 2 };

// Called after every removal: builder name, the variant's bytes, the reason,
// then live variants and live bytes after the removal.
using MemoListener =
    std::function<void(std::string_view, std::uint64_t, RemovalReason, std::uint64_t, std::uint64_t)>;

class Memo {
public:
    static constexpr std::size_t kMaxVariants = 4;

    void insert(const MemoKey& key, readset::ReadSet reads, std::shared_ptr<const MemoValue> value,
                std::uint64_t heap_bytes);
    // Frees variants, least recently used first, until `budget` bytes are freed.
    std::uint64_t evict_lru(std::uint64_t budget);
    void clear();

    // The lookup-or-build protocol. `build` reads through the tracking reader
    // it is given; the read set of the value used is merged into `source`.
    template <typename T>
    std::expected<std::shared_ptr<const T>, EngineError> get_or_build(
        const MemoKey& key, readset::TrackingReader& source,
        const std::function<std::expected<std::shared_ptr<const T>, EngineError>(readset::TrackingReader&)>& build,
        MemoMode mode);

    const MemoCounters& counters() const { return counters_; }
    std::uint64_t live_bytes() const { return counters_.live_bytes; }
    void set_listener(MemoListener l) { listener_ = std::move(l); }
    // Variants held under `key`, newest first (for inspection).
    const std::vector<Variant>* variants(const MemoKey& key) const;

private:
    using Erased = std::function<std::expected<std::shared_ptr<const MemoValue>, EngineError>(readset::TrackingReader&)>;
    // Returns the value found or built; `type_ok` checks the cached value's type.
    std::expected<std::shared_ptr<const MemoValue>, EngineError> lookup(
        const MemoKey& key, readset::TrackingReader& source, const Erased& build,
        const std::function<bool(const MemoValue&)>& type_ok, std::uint64_t own_record_bytes, MemoMode mode);
    void removed(const MemoKey& key, const Variant& v, RemovalReason why);

    std::map<MemoKey, std::vector<Variant>> entries_;
    std::uint64_t tick_ = 0;
    MemoCounters counters_;
    MemoListener listener_;
};

template <typename T>
std::expected<std::shared_ptr<const T>, EngineError> Memo::get_or_build(
    const MemoKey& key, readset::TrackingReader& source,
    const std::function<std::expected<std::shared_ptr<const T>, EngineError>(readset::TrackingReader&)>& build,
    MemoMode mode) {
    Erased erased = [&build](readset::TrackingReader& r) -> std::expected<std::shared_ptr<const MemoValue>, EngineError> {
        auto v = build(r);
        if (!v) return std::unexpected(std::move(v).error());
        return std::shared_ptr<const MemoValue>(std::move(*v));
    };
    auto type_ok = [](const MemoValue& v) { return dynamic_cast<const T*>(&v) != nullptr; };
    auto got = lookup(key, source, erased, type_ok, sizeof(T), mode);
    if (!got) return std::unexpected(std::move(got).error());
    return std::static_pointer_cast<const T>(std::move(*got));
}

}  // namespace pelkrender_agent::memo
