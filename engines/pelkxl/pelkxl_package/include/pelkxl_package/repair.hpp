#pragma once
// Repair of damaged spreadsheet packages: backslash entry names, duplicated
// entries, control bytes XML 1.0 forbids, and repeated ids, backslash targets
// and dangling auxiliary targets in relationships parts. Anything else that is
// wrong is refused with the guards' verdicts or a fixed code.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkxl_package/error.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_package::repair {

using pelkxl_rels::package_guard::PackageLimits;

// The codes of the repairs.
inline constexpr std::string_view kBackslashPartName = "backslash_part_name";
inline constexpr std::string_view kDuplicateZipEntry = "duplicate_zip_entry";
inline constexpr std::string_view kInvalidXmlControlChars = "invalid_xml_control_chars";
inline constexpr std::string_view kRelsDuplicateId = "rels_duplicate_id";
inline constexpr std::string_view kRelsBackslashTarget = "rels_backslash_target";
inline constexpr std::string_view kRelsDanglingAuxiliaryTarget = "rels_dangling_auxiliary_target";

enum class RepairAction : std::uint8_t { Dropped, Normalized, Stripped };

// One repair that was made.
struct RepairEntry {
    std::string part;       // the part repaired (for a relationship, its relationships part)
    std::string detail;     // what was done
    std::string_view code;  // one of the codes above
    RepairAction action = RepairAction::Dropped;

    friend bool operator==(const RepairEntry&, const RepairEntry&) = default;
};

// One entry the repaired package will hold.
struct RecoveredMember {
    std::string name;
    base::Bytes data;
    std::uint64_t uncompressed_size = 0;  // data.size()
    std::uint64_t compressed_size = 0;    // as the input's directory declared
};

struct RepairOutcome {
    base::Bytes bytes;  // a new archive when repaired, else a copy of the input
    std::vector<RepairEntry> repairs;
    bool repaired = false;
};

// Repairs an xlsx or xlsm package. Each entry is read once, never beyond its
// declared size, which is checked against the limits before reading.
std::expected<RepairOutcome, PackageError> repair_xlsx_bytes(base::ByteView bytes, const PackageLimits& limits);

}  // namespace pelkxl_package::repair
