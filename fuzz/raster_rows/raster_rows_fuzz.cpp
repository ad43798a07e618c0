// PNG bytes read row by row and resized to a size taken from the first two
// bytes: pixels of that size or a message, never a crash.
#include <cstddef>
#include <cstdint>

#include "pelkrender_raster/png_rows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t tw = 1 + data[0] % 64, th = 1 + data[1] % 64;
    auto rows = pelkrender_raster::png_rows::PngRows::open(base::share(base::Bytes(data + 2, data + size)));
    if (!rows) {
        if (rows.error().empty()) __builtin_trap();
        return 0;
    }
    const auto out = pelkrender_raster::resample::resample(**rows, tw, th);
    if (out && out->size() != std::size_t{tw} * th * 4) __builtin_trap();
    if (!out && out.error().empty()) __builtin_trap();
    return 0;
}
