#pragma once
// The one libpng read set-up behind both PNG decoders: input from memory, a
// memory limit, the message of a failure kept, palette and low-bit samples
// expanded, transparency to alpha, 16-bit samples stripped to their high
// bytes, no gamma handling.
#include <png.h>

#include <cstdint>

#include "base/bytes.hpp"

namespace pelkrender_raster::png_read {

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Reads the header and sets the transforms; `rgba` also widens grey to
    // r, g, b and adds opaque alpha, so every row is 4 bytes a pixel;
    // `keep_16` leaves 16-bit samples whole. `data` must outlive the reader.
    // False on failure (see message()).
    bool open(base::ByteView data, std::uint64_t memory_limit, bool rgba, bool keep_16 = false);
    // The whole image into `rows` (interlaced images too).
    bool read_image(png_bytepp rows);
    // The next row (non-interlaced images).
    bool read_row(png_bytep row);
    // The chunks after the image data.
    bool read_end();

    const char* message() const { return message_; }
    // The libpng handles, for reading header chunks after open().
    png_structp handle() const { return png_; }
    png_infop info() const { return info_; }
    // The input ended before libpng had what it needed.
    bool ran_out() const { return ran_out_; }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int color_type = 0;  // after the transforms
    bool interlaced = false;
    std::size_t row_bytes = 0;

private:
    static void on_error(png_structp png, png_const_charp msg);
    static void on_read(png_structp png, png_bytep out, png_size_t n);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    base::ByteView data_;
    std::size_t pos_ = 0;
    bool ran_out_ = false;
    char message_[256] = {};
};

}  // namespace pelkrender_raster::png_read
