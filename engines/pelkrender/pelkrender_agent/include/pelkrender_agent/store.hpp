#pragma once
// The revision store of an open package: revision 0 is the package as opened,
// every later revision holds only its changes against its parent. Revisions
// are written back into ZIP bytes on demand by copying unchanged entries raw.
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

namespace archive {
struct Archive;
}  // namespace archive

// Part bytes of a revision: shared new bytes, or null for a deletion.
using Delta = std::map<std::string, base::SharedBytes, std::less<>>;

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

// Where the bytes of one part of a revision are: held in memory, and/or in an
// entry of an archive the store keeps, proven to inflate to exactly them
// (checked when the archive was opened or written).
struct PartAt {
    base::SharedBytes held;                        // the bytes, when held
    const base::zip::Archive* archive = nullptr;   // an archive entry holding them,
    std::size_t entry = 0;                         // when there is one

    // False when the revision has no such part.
    bool present() const { return held || archive; }
};

class PackageStore {
public:
    static constexpr std::uint64_t kMaxRevisions = std::uint64_t{1} << 32;

    // What bounds the check of every entry at open: the declared sizes
    // against a decompression budget, checked before anything is inflated,
    // and the call's deadline, asked between entries and between chunks of
    // an entry that is only checked.
    struct OpenLimits {
        package::ReadBudget decompressed;
        std::function<bool()> expired;  // true once the call's deadline passed; none: no deadline
    };

    // Opens `bytes` as revision 0, loading entries while `eager_budget`
    // decompressed bytes last; every entry is read through once to check it.
    // A package above the decompression budget is invalid input ("invalid
    // OOXML ZIP: decompressed total {} exceeds limit {}", "unreadable ZIP
    // entry: decompressed size {} exceeds limit {}"); a passed deadline stops
    // the check with "open stopped: the call's deadline passed".
    static std::expected<PackageStore, EngineError> open(base::SharedBytes bytes, std::uint64_t eager_budget,
                                                         const OpenLimits& limits = {});

    PackageStore(PackageStore&&) noexcept;
    PackageStore& operator=(PackageStore&&) noexcept;
    ~PackageStore();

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
    // The revision's own changes against its parent as an overlay; empty for
    // an unknown or freed revision.
    package::Overlay own_changes(RevisionId id) const;
    // Bytes of the parts the revision itself stores (deletions count 0).
    std::uint64_t own_bytes(RevisionId id) const;
    std::uint64_t evict(Evictable cls, std::uint64_t budget);
    void release(RevisionId id);

    StoreStats stats() const;

    // Revision facts.
    std::size_t revision_count() const;
    bool is_revision(RevisionId id) const;
    bool is_released(RevisionId id) const;
    bool is_freed(RevisionId id) const;
    std::optional<RevisionId> parent(RevisionId id) const;
    // Part names of the revision in archive order; empty when unknown or freed.
    const std::vector<std::string>& names(RevisionId id) const;
    bool is_materialized(RevisionId id) const;

    // Effective changes of `overlay` against revision `id`, in name order.
    std::expected<std::vector<Change>, EngineError> changes(RevisionId id, const package::Overlay& overlay) const;

    // The current part of a revision: its bytes, or null when it has none.
    std::expected<base::SharedBytes, EngineError> part(RevisionId id, std::string_view name) const;
    // Where occurrence `k` of part `name` of revision `id` lives: the nearest
    // delta that mentions the name, else the base entry of that occurrence.
    // Nothing present when the revision has no such part; an error for an
    // unknown or freed revision.
    std::expected<PartAt, EngineError> part_at(RevisionId id, std::string_view name, std::size_t k = 0) const;
    std::expected<std::optional<ContentId>, EngineError> content_id(RevisionId id, std::string_view name) const;

    // The error for an unknown or freed id, if any.
    std::optional<EngineError> check(RevisionId id) const;

    struct State;

private:
    friend struct StoreTestPeer;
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

    explicit PackageStore(std::unique_ptr<State> state);
    Location locate(RevisionId id, std::string_view name, std::size_t k = 0) const;
    std::expected<base::SharedBytes, EngineError> read(const Location& at) const;
    // Base entry of occurrence `k` of `name`, by binary search.
    std::optional<std::size_t> find_entry(std::string_view name, std::size_t k = 0) const;
    // The base entry's bytes, decompressed on first need.
    std::expected<base::SharedBytes, EngineError> slot_bytes(std::size_t index) const;
    const archive::Archive* archive_of(RevisionId id) const;
    std::expected<void, EngineError> materialize(RevisionId q);
    std::uint64_t tick() const;

    std::unique_ptr<State> st_;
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
