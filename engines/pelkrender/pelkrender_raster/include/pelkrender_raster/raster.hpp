#pragma once
// The raster back end: paints a render IR document page by page into
// premultiplied layers and encodes each page as PNG, JPEG or BMP.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/backend.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_ir/validate.hpp"

namespace pelkrender_fonts::set {
class FontSet;
}

namespace pelkrender_raster {

// The output format: a kind byte and a parameter byte.
enum class RasterKind : std::uint8_t { Png = 0, Jpeg = 1, Bmp = 2, Tiff = 3 };

struct RasterFormat {
    RasterKind kind = RasterKind::Png;
    // The JPEG quality for Jpeg; 1 Deflate, 0 LZW for Tiff; unused otherwise.
    std::uint8_t parameter = 0;

    static constexpr RasterFormat png() { return {RasterKind::Png, 0}; }
    static constexpr RasterFormat jpeg(std::uint8_t quality) { return {RasterKind::Jpeg, quality}; }
    static constexpr RasterFormat bmp() { return {RasterKind::Bmp, 0}; }
    static constexpr RasterFormat tiff(bool deflate) { return {RasterKind::Tiff, std::uint8_t(deflate ? 1 : 0)}; }
    bool operator==(const RasterFormat&) const = default;
};

// The variants of RasterError, in declaration order.
struct InvalidDpi {
    double dpi = 0.0;
};
struct InvalidDisplayList {
    pelkrender_ir::validate::ValidationError error;
};
struct PageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PngEncode {
    std::string message;
};
struct JpegQuality {
    std::uint8_t quality = 0;
};
struct InvalidImage {
    std::string message;
};
struct PngDecode {
    std::string message;
};
struct Encode {
    std::string format;  // "JPEG", "BMP", "TIFF"
    std::string message;
};

struct RasterError {
    std::variant<InvalidDpi, InvalidDisplayList, PageSize, PngEncode, JpegQuality, InvalidImage, PngDecode, Encode>
        value;

    // The message text of the case.
    std::string to_string() const;
};

// An 8-bit RGB image: 3 bytes a pixel, rows top to bottom, no row padding.
struct RgbImage {
    base::Bytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const RgbImage&) const = default;
};

// The page pixel budget, checked before a page layer is allocated.
inline constexpr std::uint64_t kMaxPagePixels = 134217728;  // 2^27

// Straight RGBA bytes composited over white: 3 bytes for every whole 4-byte
// pixel, c' = (c * a + (255 - a) * 255 + 127) / 255.
base::Bytes flatten_onto_white(base::ByteView rgba);

// An 8-bit PNG of colour type 2 (RGB) or 6 (RGBA): IHDR, IDAT and IEND only,
// zlib level 6, adaptive row filters.
std::expected<base::Bytes, RasterError> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::uint8_t color_type, base::ByteView pixels);

// Encodes an RGB image with the two bytes of a RasterFormat: 0 PNG (RGB),
// 1 JPEG (parameter = quality), 2 BMP, 3 TIFF.
std::expected<base::Bytes, RasterError> encode_rgb(const RgbImage& image, std::uint8_t kind, std::uint8_t parameter);

// The back end's configuration; immutable while painting.
class RasterBackend {
public:
    using Settings = RasterBackend;
    using Error = RasterError;

    // Fails with InvalidDpi unless dpi is finite and positive, and with
    // JpegQuality when a JPEG quality lies outside 1..=100.
    static std::expected<RasterBackend, RasterError> make(std::shared_ptr<const pelkrender_fonts::set::FontSet> fonts,
                                                          double dpi, RasterFormat format);

    const std::shared_ptr<const pelkrender_fonts::set::FontSet>& fonts() const { return fonts_; }
    double dpi() const { return dpi_; }
    RasterFormat format() const { return format_; }

    // Validates the document and paints every page; the parts and the
    // omissions, or the first error.
    static std::expected<pelkrender_ir::backend::PaintOutput, RasterError> paint(
        const RasterBackend& backend, const pelkrender_ir::document::Document& doc);
    std::expected<pelkrender_ir::backend::PaintOutput, RasterError> paint(
        const pelkrender_ir::document::Document& doc) const {
        return paint(*this, doc);
    }

private:
    RasterBackend(std::shared_ptr<const pelkrender_fonts::set::FontSet> fonts, double dpi, RasterFormat format)
        : fonts_(std::move(fonts)), dpi_(dpi), format_(format) {}

    std::shared_ptr<const pelkrender_fonts::set::FontSet> fonts_;
    double dpi_ = 96.0;
    RasterFormat format_;
};

static_assert(pelkrender_ir::backend::Backend<RasterBackend>);

}  // namespace pelkrender_raster
