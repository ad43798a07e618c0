#pragma once
// What tests may see of a PackageStore's insides: which base entries are
// loaded, where an entry is, the opened bytes, and the check of a written
// revision archive run on a revision described in the open.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkrender_agent/store.hpp"
#include "pelkrender_agent/store/archive.hpp"

namespace pelkrender_agent::store {

struct StoreTestPeer {
    // A revision as the write check sees it.
    struct Revision {
        std::vector<std::string> added;
        std::vector<std::string> names;
        std::optional<RevisionId> parent;
        Delta delta;
    };
    // What the write check keeps of an archive it accepted.
    struct Checked {
        std::vector<archive::EntryMeta> entries;
        base::SharedBytes bytes;
    };

    static bool slot_loaded(const PackageStore& store, std::size_t index);
    static std::optional<std::size_t> find_entry(const PackageStore& store, std::string_view name, std::size_t k = 0);
    // The bytes revision 0 was opened from.
    static const base::SharedBytes& base_bytes(const PackageStore& store);
    // Checks `bytes` as the written archive of `rev`, a child of revision 0 of `parent`.
    static std::expected<Checked, EngineError> verify_written(const Revision& rev, const PackageStore& parent,
                                                              base::SharedBytes bytes);
};

}  // namespace pelkrender_agent::store
