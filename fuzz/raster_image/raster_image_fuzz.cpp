// Decodes any bytes as an image resource of each accepted media type: a
// pixmap of the stated size or exactly one "image" omission, never a crash.
#include <cstddef>
#include <cstdint>

#include "pelkrender_raster/interp.hpp"

namespace ir = pelkrender_ir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = base::share(base::Bytes(data, data + size));
    for (const char* mime : {"image/png", "image/jpeg", "application/octet-stream"}) {
        const ir::resource::ImageResource res{ir::resource::EmbeddedImage{bytes}, mime, std::nullopt};
        std::vector<ir::document::Omission> om;
        const auto img = pelkrender_raster::decode_image(om, res, "page[0]/op[0]");
        if (img) {
            if (!om.empty() || img->width == 0 || img->height == 0 ||
                img->pixels.size() != std::size_t{img->width} * img->height * 4 ||
                std::uint64_t{img->width} * img->height > pelkrender_raster::kMaxImagePixels)
                __builtin_trap();
            for (std::size_t i = 0; i < img->pixels.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    if (img->pixels[i + k] > img->pixels[i + 3]) __builtin_trap();  // premultiplied
        } else if (om.size() != 1 || om[0].kind != "image" || om[0].reason.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
