// Output encoding: flattening, PNG (libpng), JPEG (libjpeg-turbo) and BMP.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include <fmt/format.h>

#include "base/numtext.hpp"
#include "jpeg_fail.hpp"
#include "pelkrender_raster/raster.hpp"
#include "pelkrender_raster/tiff.hpp"

namespace pelkrender_raster {

std::string RasterError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InvalidDpi>) {
                return fmt::format("DPI must be finite and positive, got {}", base::numtext::plain(e.dpi));
            } else if constexpr (std::is_same_v<E, InvalidDisplayList>) {
                return "invalid display list: " + e.error.to_string();
            } else if constexpr (std::is_same_v<E, PageSize>) {
                if (std::uint64_t{e.width} * e.height <= kMaxPagePixels)
                    return fmt::format("page size {}x{} cannot be rasterized", e.width, e.height);
                return fmt::format("image-pixel-limit: page size {}x{} exceeds {} pixels", e.width, e.height,
                                   kMaxPagePixels);
            } else if constexpr (std::is_same_v<E, PngEncode>) {
                return "could not encode PNG: " + e.message;
            } else if constexpr (std::is_same_v<E, JpegQuality>) {
                return fmt::format("JPEG quality must be in 1..=100, got {}", e.quality);
            } else if constexpr (std::is_same_v<E, InvalidImage>) {
                return "invalid raster image: " + e.message;
            } else if constexpr (std::is_same_v<E, PngDecode>) {
                return "could not decode PNG: " + e.message;
            } else {
                return fmt::format("could not encode {}: {}", e.format, e.message);
            }
        },
        value);
}

base::Bytes flatten_onto_white(base::ByteView rgba) {
    const std::size_t n = rgba.size() / 4;
    base::Bytes out(n * 3);
    const std::uint8_t* p = rgba.data();
    std::uint8_t* q = out.data();
    for (std::size_t i = 0; i < n; ++i, p += 4, q += 3) {
        const unsigned a = p[3];
        for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((p[k] * a + (255 - a) * 255 + 127) / 255);
    }
    return out;
}

namespace {

// ---- PNG ----------------------------------------------------------------

struct PngSink {
    base::Bytes* out;
    char message[256];
    std::jmp_buf jump;
};

extern "C" void png_sink_write(png_structp png, png_bytep data, png_size_t len) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + len);
}
extern "C" void png_sink_flush(png_structp) {}
extern "C" void png_sink_error(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "unknown error");
    std::longjmp(sink->jump, 1);
}
extern "C" void png_sink_warning(png_structp, png_const_charp) {}

// Only plain data lives across the jump.
bool write_png(PngSink* sink, std::uint32_t width, std::uint32_t height, int color_type, const std::uint8_t* pixels,
               std::size_t row_bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_sink_error, png_sink_warning);
    if (!png) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(sink->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (!info) png_error(png, "out of memory");
    png_set_write_fn(png, sink, png_sink_write, png_sink_flush);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + std::size_t{y} * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------

bool write_jpeg(JpegFail* fail, jpeg_compress_struct* cinfo, unsigned char** buf, unsigned long* len,
                const RgbImage* image, int quality) {
    cinfo->err = jpeg_fail_install(fail);
    if (setjmp(fail->jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, buf, len);
    cinfo->image_width = image->width;
    cinfo->image_height = image->height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->write_JFIF_header = TRUE;
    cinfo->JFIF_major_version = 1;
    cinfo->JFIF_minor_version = 2;
    cinfo->density_unit = 0;
    cinfo->X_density = 1;
    cinfo->Y_density = 1;
    cinfo->write_Adobe_marker = FALSE;
    cinfo->optimize_coding = FALSE;
    cinfo->restart_interval = 0;
    const int luma = quality < 90 ? 2 : 1;
    cinfo->comp_info[0].h_samp_factor = luma;
    cinfo->comp_info[0].v_samp_factor = luma;
    for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    if (image->width == 0 || image->height == 0 ||
        image->pixels.size() < std::size_t{image->width} * image->height * 3) {
        std::snprintf(fail->message, sizeof fail->message, "pixel buffer does not match %ux%u", image->width,
                      image->height);
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_start_compress(cinfo, TRUE);
    const std::size_t row_bytes = std::size_t{image->width} * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->pixels.data() + cinfo->next_scanline * row_bytes);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

std::expected<base::Bytes, RasterError> encode_jpeg(const RgbImage& image, std::uint8_t quality) {
    if (image.width > 65535 || image.height > 65535)
        return std::unexpected(
            RasterError{Encode{"JPEG", fmt::format("{}x{} exceeds 65535 pixels on a side", image.width, image.height)}});
    JpegFail fail{};
    jpeg_compress_struct cinfo{};
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    const bool ok = write_jpeg(&fail, &cinfo, &buf, &len, &image, quality);
    base::Bytes out;
    if (ok) out.assign(buf, buf + len);
    std::free(buf);
    if (!ok) return std::unexpected(RasterError{Encode{"JPEG", fail.message}});
    return out;
}

// ---- BMP ----------------------------------------------------------------

void put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8); }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::expected<base::Bytes, RasterError> encode_bmp(const RgbImage& image) {
    const std::uint64_t stride = (std::uint64_t{image.width} * 3 + 3) / 4 * 4;
    const std::uint64_t size = stride * image.height;  // at most about 2^66 / 2^32: no overflow in 64 bits
    if (size + 54 > 0xFFFFFFFFull)
        return std::unexpected(
            RasterError{Encode{"BMP", fmt::format("{}x{} exceeds the 4 GiB file limit", image.width, image.height)}});
    const std::size_t row_bytes = std::size_t{image.width} * 3;
    if (image.pixels.size() < row_bytes * image.height)
        return std::unexpected(RasterError{
            Encode{"BMP", fmt::format("pixel buffer does not match {}x{}", image.width, image.height)}});
    base::Bytes out(54 + size, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B', h[1] = 'M';
    put32(h + 2, std::uint32_t(size + 54));
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, image.width);
    put32(h + 22, image.height);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, std::uint32_t(size));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.pixels.data() + std::size_t{image.height - 1 - y} * row_bytes;
        std::uint8_t* dst = out.data() + 54 + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < image.width; ++x, src += 3, dst += 3) {
            dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
        }
    }
    return out;
}

}  // namespace

std::expected<base::Bytes, RasterError> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                                                   base::ByteView pixels) {
    const int channels = color_type == 6 ? 4 : color_type == 2 ? 3 : 0;
    if (channels == 0) return std::unexpected(RasterError{PngEncode{fmt::format("unsupported colour type {}", color_type)}});
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return std::unexpected(RasterError{PngEncode{fmt::format("invalid image size {}x{}", width, height)}});
    const std::size_t row_bytes = std::size_t{width} * std::size_t(channels);
    if (pixels.size() != row_bytes * height)
        return std::unexpected(RasterError{PngEncode{fmt::format(
            "pixel buffer of {} bytes does not match {}x{} with {} channels", pixels.size(), width, height, channels)}});
    base::Bytes out;
    out.reserve(std::min<std::size_t>(pixels.size() / 4 + 1024, std::size_t{64} << 20));
    PngSink sink{&out, {}, {}};
    if (!write_png(&sink, width, height, color_type == 6 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, pixels.data(),
                   row_bytes))
        return std::unexpected(RasterError{PngEncode{sink.message}});
    return out;
}

std::expected<base::Bytes, RasterError> encode_rgb(const RgbImage& image, std::uint8_t kind, std::uint8_t parameter) {
    if (kind == 1 && (parameter == 0 || parameter > 100)) return std::unexpected(RasterError{JpegQuality{parameter}});
    switch (kind) {
        case 0: return encode_png(image.width, image.height, 2, image.pixels);
        case 1: return encode_jpeg(image, parameter);
        case 2: return encode_bmp(image);
        case 3: return encode_tiff(std::span<const RgbImage>(&image, 1), parameter == 1);
        default: return std::unexpected(RasterError{InvalidImage{fmt::format("unknown output format kind {}", kind)}});
    }
}

}  // namespace pelkrender_raster
