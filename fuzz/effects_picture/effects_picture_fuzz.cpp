// Decodes any bytes as PNG, as a picture and as an alpha plane: pixels of the
// stated size within the limits, or nothing; never a crash.
#include <cstddef>
#include <cstdint>

#include "pelkrender_effects/picture.hpp"

namespace pic = pelkrender_effects::picture;

namespace {

void check(const std::optional<pic::RgbaImage>& img) {
    if (!img) return;
    if (img->width == 0 || img->height == 0 || std::uint64_t{img->width} * img->height > pic::kMaxPixels ||
        img->pixels.size() != std::size_t{img->width} * img->height * 4)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView bytes(data, size);
    check(pic::decode_png(bytes));
    const auto picture = pic::decode_picture(bytes);
    check(picture);
    if (picture && size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        for (std::size_t i = 3; i < picture->pixels.size(); i += 4)
            if (picture->pixels[i] != 255) __builtin_trap();
    if (const auto plane = pic::AlphaPlane::decode(bytes))
        if (plane->data.size() != plane->width * plane->height) __builtin_trap();
    return 0;
}
