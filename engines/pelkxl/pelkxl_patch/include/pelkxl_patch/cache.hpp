#pragma once
// Cached values of formula cells written into worksheet XML after a
// recalculation, with every other byte kept: target cells are rewritten,
// dynamic-array anchors get their new spill range, and spilled cells without
// an element get new `c` (and `row`) elements in sheet order.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "pelkxl_patch/error.hpp"
#include "pelkxl_patch/sheet.hpp"

namespace pelkxl_patch::cache {

// The new worksheet text (always a new text). Errors are Rejected with an
// empty location; the transaction driver re-addresses them with with_part.
std::expected<std::string, PatchError> patch_formula_caches(std::string_view worksheet,
                                                            std::span<const sheet::CellPatch> patches);

}  // namespace pelkxl_patch::cache
