#pragma once
// The plan of a workbook patch transaction and the checks that make its
// bounded edits safe: declared writes that do not collide, worksheet hazards,
// errors addressed to their part, and the final part inventory under the
// package guard. Pure functions over borrowed data.
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkxl_package/admission.hpp"
#include "pelkxl_patch/error.hpp"
#include "pelkxl_patch/sheet.hpp"

namespace pelkxl_patch::transaction {

using sheet::CellPatch;

// The declared writes of one transaction, keyed by part name (byte order).
struct PatchPlan {
    std::map<std::string, std::vector<CellPatch>> sheet_patches;
    std::map<std::string, base::Bytes> worksheet_replacements;
    std::map<std::string, base::Bytes> part_replacements;
    std::map<std::string, base::Bytes> part_additions;
    std::set<std::string> part_removals;
};

// No worksheet has both cell patches and replacement XML, and no part name is
// declared by two kinds of write.
std::expected<void, PatchError> validate_declared_writes(const PatchPlan& plan);

// Nothing in the worksheet's XML that a bounded edit of the patched cells
// would break (bounded mode), or every written cell has a source formula or
// lies in an array range and every spill resize names an array anchor
// (cached-value mode). The worksheet is not read when no patch writes content.
std::expected<void, PatchError> preflight_hazards(std::string_view sheet_label, std::string_view worksheet_xml,
                                                  std::span<const CellPatch> patches, bool cached_value_mode);

// A Rejected error re-addressed to `part`; other errors unchanged.
PatchError with_part(PatchError error, std::string_view part);

// The package as it will be written (entries in package order without the
// removed ones, rewritten sizes, then the additions) passes the guard.
std::expected<void, PatchError> validate_final_inventory(std::span<const pelkxl_package::admission::PackagePart> entries,
                                                         const std::map<std::string, base::Bytes>& rewritten,
                                                         const std::map<std::string, base::Bytes>& part_additions,
                                                         const std::set<std::string>& part_removals,
                                                         const pelkxl_package::admission::PackageLimits& limits);

}  // namespace pelkxl_patch::transaction
