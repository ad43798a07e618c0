#pragma once
// Read sets: what a derived value read of a package, by content identity.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "pelkrender_agent/content_id.hpp"
#include "pelkrender_agent/part_source.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::memo::readset {

using pelkrender_contract::engine::EngineError;

struct ReadSet {
    // Part name -> its identity when read, or nullopt when it did not exist.
    std::map<std::string, std::optional<ContentId>, std::less<>> parts;
    // Identity of the part-name list, when the computation listed names.
    std::optional<ContentId> name_list;

    // True while every recorded answer still holds against `source`.
    std::expected<bool, EngineError> holds(const PartSource& source) const;
    // Takes over `other`'s records; a conflicting record fails with
    // "reactor-readset-conflict: ..." and leaves this set unchanged.
    std::expected<void, EngineError> merge(ReadSet other);
    // Sum over recorded parts of the name's length + 57.
    std::uint64_t heap_bytes() const;

    friend bool operator==(const ReadSet&, const ReadSet&) = default;
};

// A part source that records in a read set every question asked of it.
// The first answer recorded for a name stays for the reader's lifetime.
class TrackingReader final : public PartSource {
public:
    explicit TrackingReader(const PartSource& inner) : inner_(&inner) {}

    std::expected<std::vector<std::string>, EngineError> names() const override;
    // Reading a part's bytes records its identity too, so a builder that reads
    // bytes without asking for identities is still tracked.
    std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const override;
    std::expected<std::optional<ContentId>, EngineError> content_id(std::string_view name) const override;

    // Merges another read set into this reader's.
    std::expected<void, EngineError> absorb(ReadSet other) { return read_set_.merge(std::move(other)); }

    const ReadSet& read_set() const { return read_set_; }
    ReadSet take_read_set() && { return std::move(read_set_); }

private:
    const PartSource* inner_;
    mutable ReadSet read_set_;
};

}  // namespace pelkrender_agent::memo::readset
