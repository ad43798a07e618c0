// GIF pictures through giflib: the first frame on a canvas of the logical
// screen size.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/try.hpp"
#include "pelkrender_pdf/image.hpp"

namespace pelkrender_pdf::image {

namespace {

struct GifInput {
    base::ByteView data;
    std::size_t at = 0;
};

extern "C" int gif_read(GifFileType* gif, GifByteType* out, int len) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(len, 0)), in->data.size() - in->at);
    std::memcpy(out, in->data.data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return fmt::format("GIF decoder error: {}", text ? text : "unknown error");
}

}  // namespace

std::expected<RasterImage, std::string> decode_gif(base::ByteView data) {
    if (data.size() < 10 || (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0))
        return std::unexpected(std::string("GIF has no readable screen header"));
    const std::uint32_t screen_w = data[6] | data[7] << 8, screen_h = data[8] | data[9] << 8;
    PELK_TRY(pixel_limit_check("GIF screen", screen_w, screen_h));

    GifInput input{data};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, gif_read, &error));
    if (!gif) return std::unexpected(gif_error(error));

    int transparent = NO_TRANSPARENT_COLOR;
    while (true) {
        GifRecordType type{};
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF has no frame"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
        break;
    }
    const GifImageDesc& desc = gif->Image;
    const auto frame_w = static_cast<std::uint32_t>(std::max(desc.Width, 0));
    const auto frame_h = static_cast<std::uint32_t>(std::max(desc.Height, 0));
    PELK_TRY(pixel_limit_check("GIF frame", frame_w, frame_h));
    if (frame_w == 0 || frame_h == 0) return std::unexpected(std::string("GIF frame has zero dimensions"));
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return std::unexpected(std::string("GIF frame has no colour table"));

    RasterImage out;
    out.components = 3;
    out.width = screen_w;
    out.height = screen_h;
    out.samples.assign(std::size_t{screen_w} * screen_h * 4, 0);
    std::vector<GifPixelType> line(frame_w);
    const auto left = static_cast<std::uint32_t>(std::max(desc.Left, 0));
    const auto top = static_cast<std::uint32_t>(std::max(desc.Top, 0));
    auto put_row = [&](std::uint32_t y) {
        const std::uint64_t cy = std::uint64_t{top} + y;
        if (cy >= screen_h || left >= screen_w) return;
        const std::uint32_t n = std::min(frame_w, screen_w - left);
        std::uint8_t* dst = out.samples.data() + (cy * screen_w + left) * 4;
        for (std::uint32_t x = 0; x < n; ++x, dst += 4) {
            const int index = line[x];
            if (index == transparent) {
                std::memset(dst, 0, 4);
            } else if (index < map->ColorCount) {
                dst[0] = map->Colors[index].Red;
                dst[1] = map->Colors[index].Green;
                dst[2] = map->Colors[index].Blue;
                dst[3] = 255;
            } else {
                dst[0] = dst[1] = dst[2] = 0;
                dst[3] = 255;
            }
        }
    };
    auto read_row = [&](std::uint32_t y) -> std::expected<void, std::string> {
        if (DGifGetLine(gif.get(), line.data(), static_cast<int>(frame_w)) == GIF_ERROR)
            return std::unexpected(gif_error(gif->Error));
        put_row(y);
        return {};
    };
    if (desc.Interlace) {
        constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (std::uint32_t y = kStart[pass]; y < frame_h; y += kStep[pass]) PELK_TRY(read_row(y));
    } else {
        for (std::uint32_t y = 0; y < frame_h; ++y) PELK_TRY(read_row(y));
    }
    out.alpha = split_alpha(out.samples, 3, 1);
    return out;
}

}  // namespace pelkrender_pdf::image
