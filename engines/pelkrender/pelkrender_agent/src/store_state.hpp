#pragma once
// The package store's internals: once-set cells, counters, base entry slots,
// revisions and the state behind a PackageStore.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelkrender_agent/content_id.hpp"
#include "pelkrender_agent/store.hpp"

namespace pelkrender_agent::store {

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

// Everything a PackageStore holds.
struct PackageStore::State {
    explicit State(archive::Archive opened) : base(std::move(opened)) {}

    archive::Archive base;
    std::vector<std::size_t> order;  // base entry indexes sorted by name
    std::vector<Slot> slots;
    std::vector<Revision> revisions;
    std::map<WriteKey, Written> write_cache;
    Counter tick{1};
    Counter write_cache_hits, entries_loaded, bytes_loaded;
    std::uint64_t entries_copied_raw = 0, entries_written = 0, materializations = 0, rematerializations = 0,
                  bytes_evicted = 0;
};

}  // namespace pelkrender_agent::store
