#pragma once
// Change records and diffs of two models, as JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/static_text.hpp"
#include "pelkrender_agent/model.hpp"

namespace pelkrender_agent::model {

struct Change {
    std::string address{};
    base::StaticText change{};  // "added", "removed", "modified", "moved"
    base::StaticText kind{};
    std::optional<base::StaticText> property{};
    std::optional<nlohmann::json> before{};
    std::optional<nlohmann::json> after{};
    std::optional<std::string> from{};
    std::optional<std::uint64_t> cause{};
    std::vector<std::string> parts{};

    nlohmann::json to_json() const;
    nlohmann::json into_json() &&;
};

struct ChangeCounts {
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::uint64_t modified = 0;
    std::uint64_t moved = 0;
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

using PartNames = std::set<std::string, std::less<>>;

// The differences between two models, result nodes first, then removed base nodes.
std::vector<Change> diff(const Model& base, const Model& result, const PartNames& written);

ChangeCounts count_changes(std::span<const Change> changes);
// {"changes": ..., "counts": ..., "identity": "sha256:..."}.
nlohmann::json diff_envelope(nlohmann::json changes, const ChangeCounts& counts);
nlohmann::json diff_json(std::span<const Change> changes);
// Attaches "causes" to every record whose entry lists at least two op indices.
nlohmann::json into_diff_json_with_causes(std::vector<Change>&& changes,
                                          std::span<const std::vector<std::uint64_t>> causes);

// Locations of ranked rows: the row's a1, the span of its children's a1, or its rank.
std::map<std::size_t, nlohmann::json> locations(const Model& model, const std::map<std::size_t, std::uint64_t>& ranks);

// The part list of a change record for a node.
std::vector<std::string> node_parts(const NodeRef& node, const PartNames& written);
// The value, or {"empty": true} when absent.
nlohmann::json value_or_empty(std::optional<nlohmann::json> value);

// Words of a node's text: maximal runs of Unicode alphanumerics, sorted by bytes.
std::vector<std::string> text_words(const NodeRef& node);

}  // namespace pelkrender_agent::model
