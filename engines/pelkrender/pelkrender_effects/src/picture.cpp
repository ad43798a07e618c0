// Picture decoding and encoding go through the raster back end's codec.
#include "pelkrender_effects/picture.hpp"

#include <algorithm>
#include <cmath>

#include "pelkrender_raster/codec.hpp"
#include "pelkrender_raster/raster.hpp"

namespace pelkrender_effects::picture {

namespace {

constexpr pelkrender_raster::codec::DecodeLimits kLimits{kMaxPixels, kMaxJpegSide, kPngMemory};

std::optional<RgbaImage> to_image(std::expected<pelkrender_raster::codec::StraightImage, std::string> r) {
    if (!r) return std::nullopt;
    return RgbaImage{std::move(r->pixels), r->width, r->height};
}

double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

}  // namespace

std::optional<RgbaImage> decode_png(base::ByteView bytes) {
    return to_image(pelkrender_raster::codec::decode_png(bytes, kLimits));
}

std::optional<RgbaImage> decode_picture(base::ByteView bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        auto image = to_image(pelkrender_raster::codec::decode_jpeg(bytes, kLimits));
        if (!image) return std::nullopt;
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
        return image;
    }
    return decode_png(bytes);
}

base::Bytes encode_rgba(std::uint32_t width, std::uint32_t height, base::ByteView pixels) {
    auto png = pelkrender_raster::encode_png(width, height, 6, pixels);
    return png ? std::move(*png) : base::Bytes{};
}

std::optional<AlphaPlane> AlphaPlane::decode(base::ByteView bytes) {
    auto image = decode_png(bytes);
    if (!image) return std::nullopt;
    AlphaPlane plane{{}, image->width, image->height};
    plane.data.reserve(image->pixels.size() / 4);
    bool opaque = true;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
        plane.data.push_back(image->pixels[i]);
        opaque = opaque && image->pixels[i] == 255;
    }
    if (opaque) return std::nullopt;
    return plane;
}

std::uint32_t ColorTransform::apply_rgb(const ColorTransform& t, std::uint32_t rgb) {
    double c[3] = {double(rgb & 0xFF), double(rgb >> 8 & 0xFF), double(rgb >> 16 & 0xFF)};
    auto set_rgb = [&](std::uint32_t v) {
        c[0] = double(v & 0xFF), c[1] = double(v >> 8 & 0xFF), c[2] = double(v >> 16 & 0xFF);
    };
    if (t.color_change && (rgb & 0xFFFFFF) == (t.color_change->from & 0xFFFFFF)) set_rgb(t.color_change->to);
    if (t.grayscale) c[0] = c[1] = c[2] = luma(c[0], c[1], c[2]);
    if (t.duotone) {
        const double k = luma(c[0], c[1], c[2]) / 255.0;
        for (int i = 0; i < 3; ++i) {
            const double a = double(t.duotone->first >> (8 * i) & 0xFF);
            const double b = double(t.duotone->second >> (8 * i) & 0xFF);
            c[i] = a + k * (b - a);
        }
    }
    if (t.bi_level) c[0] = c[1] = c[2] = luma(c[0], c[1], c[2]) < *t.bi_level * 255.0 ? 0.0 : 255.0;
    if (t.lum) {
        const double contrast = t.lum->contrast;
        const double f = contrast < 0 ? contrast + 1.0 : 1.0 / (1.0 - std::min(contrast, 0.999));
        for (double& v : c) v = (v - 127.5) * f + 127.5 + t.lum->bright * 255.0 * (f + 1.0) * 0.5;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const double r = std::round(c[i]);
        const double v = std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 255.0);
        out |= std::uint32_t(v) << (8 * i);
    }
    return out;
}

}  // namespace pelkrender_effects::picture
