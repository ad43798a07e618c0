// Image resources to premultiplied pixmaps: PNG through libpng, JPEG through
// libjpeg-turbo.
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "jpeg_fail.hpp"
#include "png_read.hpp"
#include "pelkrender_raster/codec.hpp"
#include "pelkrender_raster/interp.hpp"

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

std::string image_pixel_limit(std::string_view format, std::uint32_t w, std::uint32_t h) {
    return fmt::format("image-pixel-limit: {} dimensions {}x{} exceed {} pixels", format, w, h, kMaxImagePixels);
}

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

using Result = std::expected<codec::StraightImage, std::string>;

}  // namespace

std::optional<std::string> png_header_refusal(base::ByteView data) {
    if (data.size() < 24 || std::memcmp(data.data(), kPngSignature, 8) != 0 || be32(data.data() + 8) != 13 ||
        std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return std::string("PNG has no readable IHDR header");
    const std::uint32_t w = be32(data.data() + 16), h = be32(data.data() + 20);
    if (std::uint64_t{w} * h > kMaxImagePixels) return image_pixel_limit("PNG", w, h);
    return std::nullopt;
}

namespace {

// The IHDR checks and pixel limit of image resources, then the shared decoder
// and premultiplication.
std::expected<DecodedImage, std::string> decode_png(base::ByteView data) {
    if (auto refusal = png_header_refusal(data)) return std::unexpected(std::move(*refusal));
    auto straight = codec::decode_png(data);
    if (!straight) return std::unexpected(straight.error());
    DecodedImage out{straight->width, straight->height, std::move(straight->pixels)};
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const unsigned a = out.pixels[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) out.pixels[i + k] = std::uint8_t((out.pixels[i + k] * a + 127) / 255);
    }
    return out;
}

// The frame header (SOFn) of a JPEG stream, found by walking its segments.
struct Frame {
    int marker = 0;
    int precision = 0;
    std::uint32_t height = 0;
};

std::optional<Frame> find_frame(base::ByteView d) {
    std::size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) return std::nullopt;
        const int m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        const std::size_t len = std::size_t(d[i + 2]) << 8 | d[i + 3];
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (i + 9 > d.size()) return std::nullopt;
            return Frame{m, d[i + 4], std::uint32_t(d[i + 5]) << 8 | d[i + 6]};
        }
        if (m == 0xDA || m == 0xD9 || len < 2) return std::nullopt;
        i += 2 + len;
    }
    return std::nullopt;
}

// Plain data only across the jumps. On failure the decompressor is destroyed.
bool jpeg_read_head(JpegFail* fail, jpeg_decompress_struct* cinfo, const std::uint8_t* data, std::size_t size) {
    cinfo->err = jpeg_fail_install(fail);
    if (setjmp(fail->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool jpeg_read_body(JpegFail* fail, jpeg_decompress_struct* cinfo, std::uint8_t* out, std::size_t out_size,
                    std::uint32_t* out_w, std::uint32_t* out_h) {
    if (setjmp(fail->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // CMYK and YCCK images come out as CMYK and are turned into RGB below
    // (Adobe's files store the inks inverted).
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    const bool inverted = cinfo->saw_Adobe_marker;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    *out_w = cinfo->output_width;
    *out_h = cinfo->output_height;
    const std::size_t row = std::size_t{cinfo->output_width} * 4;
    if (std::size_t{cinfo->output_height} * row != out_size) {
        jpeg_destroy_decompress(cinfo);
        return true;  // the caller compares the sizes
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW r = out + std::size_t{cinfo->output_scanline} * row;
        jpeg_read_scanlines(cinfo, &r, 1);
        if (cmyk) {
            for (std::size_t i = 0; i < row; i += 4) {
                unsigned c = r[i], m = r[i + 1], y = r[i + 2], k = r[i + 3];
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                r[i] = JSAMPLE((c * k + 127) / 255);
                r[i + 1] = JSAMPLE((m * k + 127) / 255);
                r[i + 2] = JSAMPLE((y * k + 127) / 255);
                r[i + 3] = 255;
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

namespace codec {

Result decode_jpeg(base::ByteView data, const DecodeLimits& limits) {
    auto decoder_error = [](std::string_view m) { return fmt::format("could not decode JPEG image: {}", m); };
    if (const auto frame = find_frame(data)) {
        const bool lossless = frame->marker == 0xC3 || frame->marker == 0xC7 || frame->marker == 0xCB ||
                              frame->marker == 0xCF;
        const bool progressive = frame->marker == 0xC2 || frame->marker == 0xC6 || frame->marker == 0xCA ||
                                 frame->marker == 0xCE;
        if (!lossless && frame->precision == 12)
            return std::unexpected(decoder_error("12-bit JPEG pixel decoding is not supported"));
        if (progressive && frame->height == 0)
            return std::unexpected(decoder_error("progressive JPEG with in-scan DNL is not supported"));
    }
    JpegFail fail{};
    jpeg_decompress_struct cinfo{};
    if (!jpeg_read_head(&fail, &cinfo, data.data(), data.size())) return std::unexpected(decoder_error(fail.message));
    const std::uint32_t w = cinfo.image_width, h = cinfo.image_height;
    auto give_up = [&](std::string m) {
        jpeg_destroy_decompress(&cinfo);
        return std::unexpected(std::move(m));
    };
    if (w == 0 || h == 0) return give_up("JPEG decoder did not report image dimensions");
    if (w > limits.max_jpeg_side || h > limits.max_jpeg_side)
        return give_up(decoder_error(
            fmt::format("image of {}x{} pixels exceeds the {} pixel limit on a side", w, h, limits.max_jpeg_side)));
    if (std::uint64_t{w} * h > limits.max_pixels)
        return give_up(fmt::format("image-pixel-limit: JPEG dimensions {}x{} exceed {} pixels", w, h,
                                   limits.max_pixels));
    StraightImage out{w, h, base::Bytes(std::size_t{w} * h * 4)};
    std::uint32_t ow = 0, oh = 0;
    if (!jpeg_read_body(&fail, &cinfo, out.pixels.data(), out.pixels.size(), &ow, &oh))
        return std::unexpected(decoder_error(fail.message));
    if (ow == 0 || oh == 0) return std::unexpected(std::string("JPEG dimensions cannot be represented by the raster backend"));
    if (ow != w || oh != h) return std::unexpected(std::string("JPEG pixel buffer does not match its dimensions"));
    return out;
}

Result decode_png(base::ByteView data, const DecodeLimits& limits) {
    if (data.size() < 8 || std::memcmp(data.data(), kPngSignature, 8) != 0)
        return std::unexpected(std::string("could not decode PNG image: no PNG signature"));
    png_read::Reader reader;
    auto failed = [&] { return std::unexpected(fmt::format("could not decode PNG image: {}", reader.message())); };
    if (!reader.open(data, limits.png_memory, true)) return failed();
    if (std::uint64_t{reader.width} * reader.height > limits.max_pixels || reader.row_bytes != std::size_t{reader.width} * 4)
        return std::unexpected(fmt::format("image-pixel-limit: PNG dimensions {}x{} exceed {} pixels", reader.width,
                                           reader.height, limits.max_pixels));
    StraightImage out{reader.width, reader.height, base::Bytes(reader.row_bytes * reader.height)};
    std::vector<png_bytep> rows(reader.height);
    for (std::uint32_t y = 0; y < reader.height; ++y) rows[y] = out.pixels.data() + std::size_t{y} * reader.row_bytes;
    if (!reader.read_image(rows.data())) return failed();
    return out;
}

std::expected<PngSamples, std::string> decode_png_samples(base::ByteView data, const DecodeLimits& limits) {
    if (data.size() < 8 || std::memcmp(data.data(), kPngSignature, 8) != 0)
        return std::unexpected(std::string("could not decode PNG image: no PNG signature"));
    png_read::Reader reader;
    if (!reader.open(data, limits.png_memory, false, true))
        return std::unexpected(fmt::format("could not decode PNG image: {}", reader.message()));
    png_structp png = reader.handle();
    png_infop info = reader.info();
    PngSamples out;
    out.width = reader.width;
    out.height = reader.height;
    out.color_type = static_cast<std::uint8_t>(reader.color_type);
    out.bit_depth = png_get_bit_depth(png, info);
    out.channels = png_get_channels(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_len = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_len) && profile)
        out.icc = base::Bytes(profile, profile + profile_len);
    int intent = 0;
    out.srgb = png_get_sRGB(png, info, &intent) != 0;
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma)) out.gamma = static_cast<std::uint32_t>(gamma);
    png_fixed_point c[8] = {};
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
        std::array<std::uint32_t, 8> v{};
        for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint32_t>(c[i]);
        out.chromaticities = v;
    }
    const std::uint64_t row = std::uint64_t{reader.width} * out.channels * (out.bit_depth == 16 ? 2 : 1);
    if (std::uint64_t{reader.width} * reader.height > limits.max_pixels || row != reader.row_bytes)
        return std::unexpected(fmt::format("image-pixel-limit: PNG dimensions {}x{} exceed {} pixels", reader.width,
                                           reader.height, limits.max_pixels));
    out.samples.resize(reader.row_bytes * reader.height);
    std::vector<png_bytep> rows(reader.height);
    for (std::uint32_t y = 0; y < reader.height; ++y) rows[y] = out.samples.data() + std::size_t{y} * reader.row_bytes;
    if (!reader.read_image(rows.data()))
        return std::unexpected(fmt::format("could not decode PNG image: {}", reader.message()));
    return out;
}

}  // namespace codec

namespace {

bool starts_with(base::ByteView d, std::initializer_list<std::uint8_t> sig) {
    return d.size() >= sig.size() && std::equal(sig.begin(), sig.end(), d.begin());
}

}  // namespace

std::optional<DecodedImage> decode_image(std::vector<ir::document::Omission>& omissions,
                                         const ir::resource::ImageResource& image, const std::string& locator) {
    auto refuse = [&](std::string_view reason) -> std::optional<DecodedImage> {
        record_omission(omissions, locator, "image", reason);
        return std::nullopt;
    };
    const auto* embedded = std::get_if<ir::resource::EmbeddedImage>(&image.source);
    if (!embedded) return refuse("external image resource cannot be resolved by the raster backend");
    const base::ByteView data = ir::resource::view(embedded->bytes);
    const bool png_type = base::ascii::equals_ignore_case(image.mime, "image/png") ||
                          base::ascii::equals_ignore_case(image.mime, "application/octet-stream");
    const bool jpeg_type = base::ascii::equals_ignore_case(image.mime, "image/jpeg");
    if (!png_type && !jpeg_type) return refuse("only PNG and JPEG raster images are supported");
    // The signature decides between the two; the type only when neither matches.
    bool as_jpeg = jpeg_type;
    if (starts_with(data, {0x89, 'P', 'N', 'G'})) as_jpeg = false;
    if (starts_with(data, {0xFF, 0xD8, 0xFF})) as_jpeg = true;
    if (!as_jpeg) {
        auto r = decode_png(data);
        if (!r) return refuse(r.error());
        return std::move(*r);
    }
    auto r = codec::decode_jpeg(data);
    if (!r) return refuse(r.error());
    return DecodedImage{r->width, r->height, std::move(r->pixels)};
}

}  // namespace pelkrender_raster
