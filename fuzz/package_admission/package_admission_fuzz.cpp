// Admits any bytes as a package under small limits. An admitted result must
// be a readable archive whose names hold no backslash, and admitting it again
// must give it back unchanged.
#include <cstddef>
#include <cstdint>

#include "base/zip.hpp"
#include "pelkxl_package/admission.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace admission = pelkxl_package::admission;
    base::ByteView bytes(data, size);
    admission::PackageLimits limits;
    limits.max_entries = 64;
    limits.max_entry_bytes = 1 << 20;
    limits.max_total_bytes = 4 << 20;
    auto admitted = admission::with_part_entry_names(bytes, limits);
    if (!admitted) return 0;
    if (admitted->is_borrowed()) {
        if (admitted->bytes().data() != data) __builtin_trap();
        return 0;
    }
    auto archive = base::zip::Archive::open(admitted->bytes());
    if (!archive) __builtin_trap();
    for (const auto& e : archive->entries()) {
        if (e.name.find('\\') != std::string::npos) __builtin_trap();
    }
    auto again = admission::with_part_entry_names(admitted->bytes(), limits);
    if (!again || !again->is_borrowed()) __builtin_trap();
    return 0;
}
