// The raw directory scan over any bytes, under a small entry limit. A package
// it passes is opened in memory and listed; an archive the scan found
// readable and the reader opened lists no more entries than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelkxl_reader/package_admission.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace admission = pelkxl_reader::package_admission;
    static const int once = (::setenv("PELKXL_MAX_ZIP_ENTRIES", "64", 1), 0);
    (void)once;
    const base::ByteView bytes(data, size);
    auto scanned = admission::preflight_zip_directory(bytes);
    if (!scanned) return 0;
    auto archive = admission::open_zip_bytes(bytes);
    if (!archive) return 0;
    if (auto listed = admission::list_zip_entries(*archive); listed && listed->size() > 64) __builtin_trap();
    (void)admission::guard_xlsb_entries(*archive);
    return 0;
}
