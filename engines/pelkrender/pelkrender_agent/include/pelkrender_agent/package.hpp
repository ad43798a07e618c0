#pragma once
// OOXML packages in memory, the overlay of changed parts and relationships.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_agent/part_source.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::package {

using pelkrender_contract::engine::EngineError;

// Budgets for holding a package's decompressed content: one entry, and all
// entries together. Checked against the declared sizes before anything is
// inflated; other readers of whole packages share these figures.
inline constexpr std::uint64_t kEntryBudget = std::uint64_t{1} << 30;    // 1 GiB
inline constexpr std::uint64_t kPackageBudget = std::uint64_t{2} << 30;  // 2 GiB

struct ReadBudget {
    std::uint64_t entry = kEntryBudget;
    std::uint64_t total = kPackageBudget;
};

struct PackageEntry {
    std::string name;
    base::Bytes bytes;  // decompressed content
};

// Every ZIP entry, in central-directory order.
struct Package {
    std::vector<PackageEntry> entries;

    // Reads a whole archive; invalid-input errors "invalid OOXML ZIP: {}",
    // "unreadable ZIP entry: {}", "unreadable ZIP entry name: {}",
    // "corrupt ZIP entry {}: {}". A package whose declared sizes add up to
    // more than the budget is invalid ("decompressed total {} exceeds limit
    // {}") before any entry is inflated; an entry above its budget is
    // unreadable ("decompressed size {} exceeds limit {}").
    static std::expected<Package, EngineError> read(base::ByteView bytes, const ReadBudget& budget = {});

    // Content of the first entry with exactly this name.
    std::optional<base::ByteView> get(std::string_view name) const;
};

// Changed parts: new content, or nothing for a deletion.
struct Overlay {
    std::map<std::string, std::optional<base::Bytes>, std::less<>> parts;

    std::optional<base::ByteView> get(const Package& package, std::string_view name) const;
    void set(std::string_view name, base::Bytes bytes);
    // Package parts in archive order less deletions, then added parts in name order.
    std::vector<std::string> names(const Package& package) const;
    // Names, in name order, of the entries that really change the package.
    std::vector<std::string> written(const Package& package) const;
    // Drops every entry that changes nothing.
    void normalize(const Package& package);
    // The package with the overlay applied; `input` is the archive `package` was read from.
    std::expected<base::Bytes, EngineError> write(const Package& package, base::ByteView input) const;
};

// A part source over a package and an overlay, both borrowed.
class OverlayView final : public PartSource {
public:
    OverlayView(const Package& package, const Overlay& overlay) : package_(package), overlay_(overlay) {}
    std::expected<std::vector<std::string>, EngineError> names() const override;
    std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const override;

private:
    const Package& package_;
    const Overlay& overlay_;
};

// ---- relationships ----

struct Relationship {
    std::string id;
    std::string kind;    // Type after its last slash
    std::string target;  // resolved part name

    friend bool operator==(const Relationship&, const Relationship&) = default;
};

// "{folder}/_rels/{file}.rels", or "_rels/{name}.rels" without a folder.
std::string rels_name(std::string_view part);
std::vector<std::string> rels_names(std::span<const std::string> parts);

// Internal relationships of `part`, in document order; empty when it has no
// relationships part. Fails only on a malformed relationships part.
std::expected<std::vector<Relationship>, EngineError> relationships(const Overlay& overlay, const Package& package,
                                                                     std::string_view part);

// The part name that `target` names relative to the folder of `source`.
std::string resolve_target(std::string_view source, std::string_view target);

}  // namespace pelkrender_agent::package
