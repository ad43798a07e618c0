#pragma once
// ZIP archive helpers of the package store: entry metadata, checked reads and
// the rewrite that copies kept entries raw.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::store::archive {

using pelkrender_contract::engine::EngineError;

struct Stored {
    friend bool operator==(const Stored&, const Stored&) = default;
};
struct Deflated {
    friend bool operator==(const Deflated&, const Deflated&) = default;
};
struct OtherMethod {
    std::uint16_t code = 0;
    friend bool operator==(const OtherMethod&, const OtherMethod&) = default;
};
using CompressionMethod = std::variant<Stored, Deflated, OtherMethod>;

struct EntryMeta {
    std::string name;  // UTF-8 when valid, else code page 437
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    CompressionMethod method;
    std::uint32_t crc32 = 0;

    friend bool operator==(const EntryMeta&, const EntryMeta&) = default;
};

// An entry's metadata with the absolute range of its stored stream.
struct LocatedEntry {
    EntryMeta meta;
    std::uint64_t data_start = 0;
    std::uint64_t data_end = 0;
};

// What the rewrite does with one parent entry.
struct Keep {};
struct Delete {};
struct Replace {
    base::ByteView bytes;
};
using Decision = std::variant<Keep, Delete, Replace>;

struct Addition {
    std::string_view name;
    base::ByteView bytes;
};

// Rewrites `parent`: entries in parent order, kept ones copied raw, deleted
// ones left out, replaced ones written anew in place (method, valid time and
// permissions kept; deflate at level 6); then the additions, deflated at level
// 6 with time 1980-01-01 00:00 and mode 0100644; the archive comment kept.
// `names` holds one name per parent entry, in entry order; `lookup` decides by
// name. Nothing when there are no additions and every entry is kept. Errors
// are internal: "zip: {}".
std::expected<std::optional<base::Bytes>, EngineError> rewrite(
    base::ByteView parent, std::span<const std::string> names,
    const std::function<Decision(std::string_view)>& lookup, std::span<const Addition> additions);

// Metadata and stored-stream range of entry `index`.
std::expected<LocatedEntry, EngineError> entry_at(const base::zip::Archive& archive, std::size_t index);

// Entry `index` must be named `name` and inflate to exactly `bytes`.
std::expected<EntryMeta, EngineError> check_written(const base::zip::Archive& archive, std::size_t index,
                                                    std::string_view name, base::ByteView bytes);

// The entries' names must equal `names`, in order and count.
std::expected<void, EngineError> check_names(std::span<const EntryMeta> entries, std::span<const std::string> names);

// The decompressed content of entry `index`, size and CRC-32 checked.
std::expected<base::Bytes, EngineError> read_entry(const base::zip::Archive& archive, std::size_t index);

}  // namespace pelkrender_agent::store::archive
