// Repairs any bytes under small limits. A repaired package must be a readable
// archive that repairs again without any repair; an unrepaired one must be
// the input.
#include <cstddef>
#include <cstdint>

#include "base/zip.hpp"
#include "pelkxl_package/repair.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace repair = pelkxl_package::repair;
    base::ByteView bytes(data, size);
    repair::PackageLimits limits;
    limits.max_entries = 64;
    limits.max_entry_bytes = 1 << 20;
    limits.max_total_bytes = 4 << 20;
    auto outcome = repair::repair_xlsx_bytes(bytes, limits);
    if (!outcome) return 0;
    if (outcome->repaired != !outcome->repairs.empty()) __builtin_trap();
    if (!outcome->repaired) {
        if (!std::equal(bytes.begin(), bytes.end(), outcome->bytes.begin(), outcome->bytes.end())) __builtin_trap();
        return 0;
    }
    auto again = repair::repair_xlsx_bytes(outcome->bytes, limits);
    if (!again || again->repaired) __builtin_trap();
    return 0;
}
