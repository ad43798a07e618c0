// Decompresses any bytes under a limit taken from the input, and compresses
// them: the limit holds, and the compressor's output reads back unchanged.
#include <cstddef>
#include <cstdint>

#include "pelkxl_cfb/ovba.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ovba = pelkxl_cfb::ovba;
    if (size < 2) return 0;
    const std::size_t limit = static_cast<std::size_t>(data[0] | (data[1] << 8)) * 16;
    base::ByteView rest(data + 2, size - 2);
    auto out = ovba::decompress_ovba_stream(rest, limit);
    if (out && out->size() > limit) __builtin_trap();
    base::Bytes packed = ovba::compress_ovba_stream(rest);
    auto back = ovba::decompress_ovba_stream(packed, rest.size());
    if (!back || *back != base::Bytes(rest.begin(), rest.end())) __builtin_trap();
    return 0;
}
