#pragma once
// Small encoded pictures made in the tests: PNG through libpng with chosen
// colour chunks, GIF through giflib, JPEG segment streams by hand.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"

namespace image_fixtures {

struct PngSpec {
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    // Samples as libpng takes them (16-bit most significant byte first);
    // empty: a gradient of bytes.
    base::Bytes samples;
    bool srgb = false;
    std::optional<double> gamma;
    std::optional<std::array<double, 8>> chrm;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> trns;  // palette alpha
    bool interlace = false;
};

inline void png_append(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<base::Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

inline std::size_t png_channels(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

inline base::Bytes make_png(PngSpec spec) {
    base::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    if (spec.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (spec.gamma) png_set_gAMA(png, info, *spec.gamma);
    if (spec.chrm) {
        const auto& c = *spec.chrm;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    png_write_info(png, info);
    const std::size_t bits_per_pixel = png_channels(spec.color_type) * spec.bit_depth;
    const std::size_t row = (spec.width * bits_per_pixel + 7) / 8;
    if (spec.samples.empty()) {
        spec.samples.resize(row * spec.height);
        for (std::size_t i = 0; i < spec.samples.size(); ++i) spec.samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    std::vector<png_bytep> rows(spec.height);
    for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = spec.samples.data() + y * row;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline int gif_append(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<base::Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<GifByteType> pixels;  // palette indexes
    int transparent = -1;
};

// A GIF of the given screen with a 4-colour palette: black, red, green, blue.
inline base::Bytes make_gif(int screen_w, int screen_h, const std::vector<GifFrame>& frames) {
    base::Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screen_w, screen_h, 2, 0, map);
    for (const auto& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifByteType> px = f.pixels;
        for (int y = 0; y < f.height; ++y) EGifPutLine(gif, px.data() + y * f.width, f.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A JPEG segment stream: SOI, the given segments (marker, payload), SOS, EOI.
struct Segment {
    std::uint8_t marker;
    base::Bytes payload;
};
inline base::Bytes make_jpeg(const std::vector<Segment>& segments) {
    base::Bytes out = {0xFF, 0xD8};
    for (const auto& s : segments) {
        out.push_back(0xFF);
        out.push_back(s.marker);
        const std::size_t len = s.payload.size() + 2;
        out.push_back(static_cast<std::uint8_t>(len >> 8));
        out.push_back(static_cast<std::uint8_t>(len));
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    for (const std::uint8_t b : {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9}) out.push_back(b);
    return out;
}
inline Segment sof(std::uint8_t marker, std::uint8_t precision, std::uint16_t h, std::uint16_t w,
                   std::uint8_t components) {
    base::Bytes p = {precision, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), components};
    for (std::uint8_t c = 0; c < components; ++c) p.insert(p.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
    return {marker, p};
}
inline Segment icc_chunk(std::uint8_t seq, std::uint8_t count, const std::string& data) {
    base::Bytes p(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE") + 11);
    p.push_back(0);
    p.push_back(seq);
    p.push_back(count);
    p.insert(p.end(), data.begin(), data.end());
    return {0xE2, p};
}
inline Segment adobe() {
    return {0xEE, base::Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2}};
}

}  // namespace image_fixtures
