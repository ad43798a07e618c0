#pragma once
// A PNG picture decoded row by row for resampling: two converted rows are
// kept; interlaced pictures are decoded whole when opened.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/bytes.hpp"
#include "pelkrender_raster/resample.hpp"

namespace pelkrender_raster::png_rows {

// The decoder's memory limit, also the limit of an interlaced picture.
inline constexpr std::uint64_t kPngMemoryLimit = 67108864;

class PngRows : public resample::Rows {
public:
    // Reads the header (palette and low-bit samples expanded, transparency to
    // alpha, 16-bit samples stripped); the decoder's message on failure. The
    // bytes are shared, not copied.
    static std::expected<std::unique_ptr<PngRows>, std::string> open(base::SharedBytes data);
    ~PngRows() override;

    std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {width_, height_}; }
    // Row y as straight RGBA; rows are decoded in order and the last two kept.
    std::expected<base::ByteView, std::string> row(std::uint32_t y) override;
    // Decodes what is left; whether every pixel was opaque.
    std::expected<bool, std::string> finish() override;

    struct Decoder;

private:
    PngRows() = default;
    std::expected<void, std::string> next_row();

    std::unique_ptr<Decoder> decoder_;
    base::Bytes slots_[2];
    base::Bytes whole_;  // interlaced pictures only
    base::Bytes raw_;    // one decoded row in the decoder's format
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t row_bytes_ = 0;
    std::uint32_t produced_ = 0;
    int channels_ = 4;
    bool finished_ = false;
    bool opaque_ = true;
};

// One straight pixel as an 8-bit premultiplied buffer would give it back.
void push_pixel(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

}  // namespace pelkrender_raster::png_rows
