#pragma once
// The check of a freshly written revision archive against its parent.
#include <expected>

#include "store_state.hpp"

namespace pelkrender_agent::store::detail {

// Opens `bytes` and proves that it holds `rev`: kept entries with the parent's
// metadata and stored streams, written entries inflating to the delta bytes,
// the revision's names in order. The archive to keep, or the first failure.
std::expected<archive::Archive, EngineError> verify_written(const Revision& rev, const archive::Archive& parent,
                                                            base::SharedBytes bytes);

}  // namespace pelkrender_agent::store::detail
