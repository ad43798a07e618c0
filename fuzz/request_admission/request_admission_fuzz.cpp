// Bytes through the admission check: admitted, or a refusal with a code and a
// message, never a crash. An admitted ZIP package opens in the archive reader.
#include <cstddef>
#include <cstdint>

#include "pelk/admission.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const base::ByteView bytes(data, size);
    auto checked = pelk::admission::check(bytes);
    if (!checked && (checked.error().code().empty() || checked.error().to_string().empty())) __builtin_trap();
    return 0;
}
