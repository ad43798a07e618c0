#pragma once
// Multi-page baseline RGB TIFF: one IFD per page, strips of at most 64 KiB of
// pixels, horizontal differencing, then LZW or zlib Deflate per strip.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_raster/raster.hpp"

namespace pelkrender_raster {

// Where the file goes: appended front to back, with small patches of bytes
// already written (links and page counts).
class TiffSink {
public:
    virtual ~TiffSink() = default;
    virtual std::uint64_t size() const = 0;
    virtual void append(base::ByteView bytes) = 0;
    virtual void patch(std::uint64_t position, base::ByteView bytes) = 0;
};

class TiffWriter {
public:
    // A writer holding the 8-byte header in memory.
    explicit TiffWriter(bool deflate);
    // A writer into a caller's sink; the header is appended to it.
    TiffWriter(bool deflate, TiffSink& sink);
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Appends one page (width >= 1, pixels of width * height * 3 bytes).
    // After a failure the file must be dropped.
    std::expected<void, RasterError> add_page(const RgbImage& page);

    // Writes the page count into every PageNumber entry; the file bytes
    // (empty when writing into a caller's sink).
    base::Bytes finish();

    std::size_t pages() const { return page_number_fields_.size(); }

private:
    class MemorySink : public TiffSink {
    public:
        base::Bytes bytes;
        std::uint64_t size() const override { return bytes.size(); }
        void append(base::ByteView b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
        void patch(std::uint64_t position, base::ByteView b) override;
    };

    MemorySink memory_;
    TiffSink* sink_;
    std::vector<std::uint64_t> page_number_fields_;
    std::uint64_t next_link_ = 4;
    bool deflate_;
};

// A TIFF of the pages in order; at least one page.
std::expected<base::Bytes, RasterError> encode_tiff(std::span<const RgbImage> pages, bool deflate);

// TIFF LZW of one strip: MSB-first codes, clear 256, end 257, widths 9 to 12
// bits changed one code early.
base::Bytes tiff_lzw(base::ByteView data);

}  // namespace pelkrender_raster
