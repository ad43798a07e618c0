#pragma once
// The normalised part name without a copy when the name is already normal.
#include <optional>
#include <string_view>

#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::detail {

// As package_guard::normalized_part_name; borrows `name` when it is already
// in normal form.
std::optional<MaybeBorrowed> normalize_part_name(std::string_view name);

}  // namespace pelkxl_rels::detail
