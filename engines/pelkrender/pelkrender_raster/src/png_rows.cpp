#include "pelkrender_raster/png_rows.hpp"

#include "pelkrender_raster/interp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "png_read.hpp"

#include <fmt/format.h>

namespace pelkrender_raster::png_rows {

struct PngRows::Decoder {
    base::SharedBytes data;
    png_read::Reader reader;
};

namespace {

// The decoder's message; running out of input or of image data is one text.
std::string decoder_message(const png_read::Reader& r) {
    const std::string_view m = r.message();
    if (r.ran_out() || m.ends_with("Not enough image data")) return "image data ended early";
    return std::string(m);
}

}  // namespace

void push_pixel(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[3] = a;
    const std::uint8_t c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        if (a == 255) {
            out[k] = c[k];
            continue;
        }
        const unsigned t = unsigned{c[k]} * a + 128;
        const unsigned p = (t + (t >> 8)) >> 8;
        out[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255.0, std::trunc(p / (a / 255.0) + 0.5)));
    }
}

PngRows::~PngRows() = default;

std::expected<std::unique_ptr<PngRows>, std::string> PngRows::open(base::SharedBytes data) {
    std::unique_ptr<PngRows> rows(new PngRows());
    rows->decoder_ = std::make_unique<Decoder>();
    Decoder& d = *rows->decoder_;
    d.data = std::move(data);
    png_read::Reader& reader = d.reader;
    if (!reader.open(d.data ? base::ByteView(*d.data) : base::ByteView(), kPngMemoryLimit, false)) return std::unexpected(decoder_message(reader));
    rows->width_ = reader.width;
    rows->height_ = reader.height;
    const int color_type = reader.color_type;
    const bool interlaced = reader.interlaced;
    if (std::uint64_t{rows->width_} * rows->height_ > kMaxImagePixels)
        return std::unexpected(image_pixel_limit("PNG", rows->width_, rows->height_));
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: rows->channels_ = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: rows->channels_ = 2; break;
        case PNG_COLOR_TYPE_RGB: rows->channels_ = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: rows->channels_ = 4; break;
        default: return std::unexpected(fmt::format("unexpected colour type {}", color_type));
    }
    rows->row_bytes_ = std::size_t{rows->width_} * rows->channels_;
    for (auto& s : rows->slots_) s.resize(std::size_t{rows->width_} * 4);
    if (interlaced) {
        if (std::uint64_t{rows->row_bytes_} * rows->height_ > kPngMemoryLimit)
            return std::unexpected(fmt::format("interlaced image of {}x{} exceeds the memory limit", rows->width_,
                                               rows->height_));
        rows->whole_.resize(rows->row_bytes_ * rows->height_);
        std::vector<png_bytep> pointers(rows->height_);
        for (std::uint32_t y = 0; y < rows->height_; ++y) pointers[y] = rows->whole_.data() + y * rows->row_bytes_;
        if (!reader.read_image(pointers.data())) return std::unexpected(decoder_message(reader));
    } else {
        rows->raw_.resize(rows->row_bytes_);
    }
    return rows;
}

std::expected<void, std::string> PngRows::next_row() {
    const std::uint8_t* src;
    if (!whole_.empty()) {
        src = whole_.data() + produced_ * row_bytes_;
    } else {
        if (!decoder_->reader.read_row(raw_.data()))
            return std::unexpected("could not decode PNG image: " + decoder_message(decoder_->reader));
        src = raw_.data();
    }
    std::uint8_t* out = slots_[produced_ % 2].data();
    for (std::uint32_t x = 0; x < width_; ++x, out += 4, src += channels_) {
        switch (channels_) {
            case 1: out[0] = out[1] = out[2] = src[0], out[3] = 255; break;
            case 3: std::memcpy(out, src, 3), out[3] = 255; break;
            case 2:
                opaque_ = opaque_ && src[1] == 255;
                push_pixel(out, src[0], src[0], src[0], src[1]);
                break;
            default:
                opaque_ = opaque_ && src[3] == 255;
                push_pixel(out, src[0], src[1], src[2], src[3]);
        }
    }
    ++produced_;
    return {};
}

std::expected<base::ByteView, std::string> PngRows::row(std::uint32_t y) {
    if (y >= height_) return std::unexpected(fmt::format("PNG row {} is outside the image", y));
    if (std::uint64_t{y} + 2 < produced_) return std::unexpected(fmt::format("PNG row {} requested after row {}", y, produced_ - 1));
    while (y >= produced_)
        if (auto r = next_row(); !r) return std::unexpected(std::move(r).error());
    return base::ByteView(slots_[y % 2]);
}

std::expected<bool, std::string> PngRows::finish() {
    while (produced_ < height_)
        if (auto r = next_row(); !r) return std::unexpected(std::move(r).error());
    if (!finished_) {
        finished_ = true;
        // The image is complete; only a damaged rest of the data fails.
        const png_read::Reader& reader = decoder_->reader;
        if (!decoder_->reader.read_end() && !reader.ran_out())
            return std::unexpected(fmt::format("could not decode PNG image: {}", reader.message()));
    }
    return opaque_;
}

}  // namespace pelkrender_raster::png_rows
