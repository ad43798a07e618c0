#pragma once
// The revision store of an open package: revision 0 is the package as opened,
// every later revision holds only its changes against its parent. Revisions
// are written back into ZIP bytes on demand by copying unchanged entries raw.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/sha256.hpp"
#include "base/zip.hpp"
#include "pelkrender_agent/content_id.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/part_source.hpp"
#include "pelkrender_agent/store/archive.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::store {

using pelkrender_contract::engine::EngineError;

using RevisionId = std::uint32_t;

// A cell that is set at most once between clears. Readers with shared access
// may publish concurrently; the first value published wins.
template <typename T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell& other) : value_(other.get()) {}
    OnceCell(OnceCell&& other) noexcept : value_(other.value_.exchange(nullptr)) {}
    OnceCell& operator=(const OnceCell& other) {
        value_.store(other.get(), std::memory_order_release);
        return *this;
    }
    OnceCell& operator=(OnceCell&& other) noexcept {
        value_.store(other.value_.exchange(nullptr), std::memory_order_release);
        return *this;
    }

    std::shared_ptr<const T> get() const { return value_.load(std::memory_order_acquire); }
    // Publishes `v` unless the cell holds a value; returns the value it holds afterwards.
    std::shared_ptr<const T> publish(std::shared_ptr<const T> v) const {
        std::shared_ptr<const T> expected;
        if (value_.compare_exchange_strong(expected, v, std::memory_order_acq_rel)) return v;
        return expected;
    }
    // Empties the cell (exclusive access only).
    void clear() { value_.store(nullptr, std::memory_order_release); }

private:
    mutable std::atomic<std::shared_ptr<const T>> value_;
};

// A 64-bit counter that only grows; copies take the current value.
class Counter {
public:
    Counter() = default;
    explicit Counter(std::uint64_t v) : v_(v) {}
    Counter(const Counter& other) : v_(other.load()) {}
    Counter(Counter&& other) noexcept : v_(other.load()) {}
    Counter& operator=(const Counter& other) {
        v_.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    Counter& operator=(Counter&& other) noexcept {
        v_.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    std::uint64_t load() const { return v_.load(std::memory_order_relaxed); }
    void store(std::uint64_t v) const { v_.store(v, std::memory_order_relaxed); }
    // Returns the value before adding.
    std::uint64_t add(std::uint64_t n = 1) const { return v_.fetch_add(n, std::memory_order_relaxed); }

private:
    mutable std::atomic<std::uint64_t> v_{0};
};

namespace archive {

// An archive held by the store: its entries, bytes, reader and digest.
struct Archive {
    std::vector<EntryMeta> entries;
    base::SharedBytes bytes;
    base::zip::Archive reader;         // opened over `bytes`
    OnceCell<std::string> digest;      // lower-case hex SHA-256 of `bytes`

    // The digest, computed on first need.
    std::string digest_hex() const;
};

}  // namespace archive

// Part bytes of a revision: shared new bytes, or null for a deletion.
using Delta = std::map<std::string, base::SharedBytes, std::less<>>;

struct Slot {
    OnceCell<base::Bytes> bytes;      // decompressed content once loaded
    OnceCell<ContentId> content_id;   // survives eviction of the bytes
    Counter last_used;                // tick of the last read; 0 when never read
};

struct Revision {
    std::vector<std::string> added;   // names new to the parent, in change order
    std::vector<std::string> names;   // every part name, in archive order
    std::optional<archive::Archive> materialized;
    std::optional<std::string> digest_text;
    std::optional<RevisionId> parent;
    Delta delta;
    std::map<std::string, OnceCell<ContentId>, std::less<>> content_ids;
    std::uint64_t children = 0;
    std::uint64_t last_used = 0;
    bool released = false;
    bool freed = false;
    bool materialized_before = false;
};

// One effective change of an overlay against a revision.
struct Change {
    std::string_view name;
    std::optional<base::ByteView> bytes;  // nothing for a deletion
    bool added = false;                   // the revision has no part of that name
};

enum class Evictable : std::uint8_t { PartBytes = 0, RevisionArchives = 1, WrittenPackages = 2 };

// The store's running statistics; every counter only grows.
struct StoreStats {
    std::uint64_t write_cache_hits = 0;    // write_overlay answered from the cache
    std::uint64_t entries_loaded = 0;      // entries decompressed on demand
    std::uint64_t bytes_loaded = 0;        // and their bytes
    std::uint64_t entries_copied_raw = 0;  // kept entries copied by write
    std::uint64_t entries_written = 0;     // replaced and added entries written by write
    std::uint64_t materializations = 0;
    std::uint64_t rematerializations = 0;  // of a revision materialized before
    std::uint64_t bytes_evicted = 0;

    StoreStats& operator+=(const StoreStats& o);
    friend bool operator==(const StoreStats&, const StoreStats&) = default;
};

struct Held {
    std::uint64_t package_bytes = 0;  // the opened package and live deltas
    std::uint64_t derived_bytes = 0;  // loaded parts, written packages
    friend bool operator==(const Held&, const Held&) = default;
};

class PackageStore {
public:
    static constexpr std::uint64_t kMaxRevisions = std::uint64_t{1} << 32;

    // Opens `bytes` as revision 0, loading entries while `eager_budget`
    // decompressed bytes last; every entry is read through once to check it.
    static std::expected<PackageStore, EngineError> open(base::SharedBytes bytes, std::uint64_t eager_budget);

    std::expected<RevisionId, EngineError> commit(RevisionId parent, const package::Overlay& overlay);
    // The revision's package bytes, materialising it and its ancestors as needed.
    std::expected<base::SharedBytes, EngineError> write(RevisionId id);
    // The revision's package with `overlay` applied, not committed (cached).
    std::expected<base::SharedBytes, EngineError> write_overlay(RevisionId id, const package::Overlay& overlay);
    std::expected<package::Package, EngineError> to_package(RevisionId id) const;
    std::expected<std::string, EngineError> sha256(RevisionId id);
    Held held() const;
    // Empty for an unknown or freed revision.
    const Delta& delta(RevisionId id) const;
    std::uint64_t evict(Evictable cls, std::uint64_t budget);
    void release(RevisionId id);

    StoreStats stats() const;

    // Revision facts.
    std::size_t revision_count() const { return revisions_.size(); }
    bool is_revision(RevisionId id) const { return id < revisions_.size(); }
    bool is_released(RevisionId id) const { return is_revision(id) && revisions_[id].released; }
    bool is_freed(RevisionId id) const { return is_revision(id) && revisions_[id].freed; }
    std::optional<RevisionId> parent(RevisionId id) const;
    // Part names of the revision in archive order; empty when unknown or freed.
    const std::vector<std::string>& names(RevisionId id) const;
    bool is_materialized(RevisionId id) const;
    const archive::Archive& base() const { return base_; }

    // Base entry of occurrence `k` of `name`, by binary search.
    std::optional<std::size_t> find_entry(std::string_view name, std::size_t k = 0) const;
    // The base entry's bytes, decompressed on first need.
    std::expected<base::SharedBytes, EngineError> slot_bytes(std::size_t index) const;
    bool slot_loaded(std::size_t index) const { return slots_[index].bytes.get() != nullptr; }

    // Effective changes of `overlay` against revision `id`, in name order.
    std::expected<std::vector<Change>, EngineError> changes(RevisionId id, const package::Overlay& overlay) const;

    // The current part of a revision: its bytes, or null when it has none.
    std::expected<base::SharedBytes, EngineError> part(RevisionId id, std::string_view name) const;
    std::expected<std::optional<ContentId>, EngineError> content_id(RevisionId id, std::string_view name) const;

    // The error for an unknown or freed id, if any.
    std::optional<EngineError> check(RevisionId id) const;

private:
    struct WriteKey {
        RevisionId id = 0;
        base::Sha256Digest digest{};
        friend auto operator<=>(const WriteKey&, const WriteKey&) = default;
    };
    struct Written {
        base::SharedBytes bytes;
        std::uint64_t last_used = 0;
    };
    // Where a revision's part lives.
    struct Location {
        enum class Kind : std::uint8_t { Absent, Delta, Base } kind = Kind::Absent;
        RevisionId rev = 0;                   // Delta: the revision whose delta holds it
        const base::SharedBytes* bytes = nullptr;
        std::size_t index = 0;                // Base: the entry index
    };

    PackageStore(archive::Archive base) : base_(std::move(base)) {}
    Location locate(RevisionId id, std::string_view name) const;
    std::expected<base::SharedBytes, EngineError> read(const Location& at) const;
    const archive::Archive* archive_of(RevisionId id) const;
    std::expected<void, EngineError> materialize(RevisionId q);
    std::uint64_t tick() const { return tick_.add(); }

    archive::Archive base_;
    std::vector<std::size_t> order_;
    std::vector<Slot> slots_;
    std::vector<Revision> revisions_;
    std::map<WriteKey, Written> write_cache_;
    Counter tick_{1};
    Counter write_cache_hits_, entries_loaded_, bytes_loaded_;
    std::uint64_t entries_copied_raw_ = 0, entries_written_ = 0, materializations_ = 0, rematerializations_ = 0,
                  bytes_evicted_ = 0;
};

// The parts of one revision of a store. Bytes handed out as views stay
// valid for the life of the view, whatever the store evicts meanwhile.
class RevisionView final : public PartSource {
public:
    RevisionView(const PackageStore& store, RevisionId id) : store_(store), id_(id) {}

    std::expected<std::vector<std::string>, EngineError> names() const override;
    std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const override;
    std::expected<std::optional<ContentId>, EngineError> content_id(std::string_view name) const override;
    // The part's bytes with shared ownership; null when the revision has no such part.
    std::expected<base::SharedBytes, EngineError> shared_part(std::string_view name) const;

private:
    const PackageStore& store_;
    RevisionId id_;
    mutable std::unordered_map<const base::Bytes*, base::SharedBytes> pinned_;
};

}  // namespace pelkrender_agent::store
