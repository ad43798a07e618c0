// The TIFF writer and its LZW encoder; Deflate is zlib's.
#include "pelkrender_raster/tiff.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <zlib.h>

namespace pelkrender_raster {

namespace {

constexpr std::uint16_t kEntries = 15;
constexpr std::uint64_t kIfdSize = 2 + 12 * kEntries + 4;  // 186
constexpr std::uint32_t kMaxPages = 65535;
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

RasterError tiff_error(const char* message) { return RasterError{Encode{"TIFF", message}}; }

void put16(base::Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(base::Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// MSB-first code packer.
class CodeWriter {
public:
    explicit CodeWriter(base::Bytes& out) : out_(out) {}
    void put(unsigned code, unsigned bits) {
        acc_ = (acc_ << bits) | code;
        n_ += bits;
        while (n_ >= 8) {
            n_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> n_));
        }
        acc_ &= (std::uint32_t{1} << n_) - 1;
    }
    void flush() {
        if (n_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - n_)));
        n_ = 0;
        acc_ = 0;
    }

private:
    base::Bytes& out_;
    std::uint32_t acc_ = 0;
    unsigned n_ = 0;
};

base::Bytes deflate_strip(base::ByteView data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    base::Bytes out(size);
    // A strip is at most 64 KiB plus one row; zlib cannot fail on it.
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

}  // namespace

base::Bytes tiff_lzw(base::ByteView data) {
    constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258, kLast = 4094;
    // Open-addressed table of (prefix << 8 | byte) + 1 → code; 0 is empty. At
    // most 3836 entries, and at most one per input byte, so short strips get
    // small tables; the size is a power of two at least twice the entries.
    unsigned log2 = 4;
    while (log2 < 13 && (std::size_t{1} << log2) < 2 * data.size() + 2) ++log2;
    const std::uint32_t mask = (1u << log2) - 1;
    struct Slot {
        std::uint32_t key;
        std::uint32_t code;
    };
    std::vector<Slot> table(std::size_t{mask} + 1, Slot{0, 0});
    base::Bytes out;
    out.reserve(data.size() / 2 + 16);
    CodeWriter w(out);
    unsigned bits = 9, next = kFirst, limit = 511;
    const auto grow = [&] {
        if (next == kLast) {
            w.put(kClear, bits);
            std::fill(table.begin(), table.end(), Slot{0, 0});
            bits = 9;
            limit = 511;
            next = kFirst;
        } else if (next > limit) {
            ++bits;
            limit = (1u << bits) - 1;
        }
    };
    w.put(kClear, bits);
    if (!data.empty()) {
        unsigned ent = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const std::uint32_t key = ((ent << 8) | data[i]) + 1;
            std::uint32_t h = (key * 0x9E3779B1u) >> (32 - log2);
            while (table[h].key != 0 && table[h].key != key) h = (h + 1) & mask;
            if (table[h].key == key) {
                ent = table[h].code;
                continue;
            }
            w.put(ent, bits);
            table[h] = {key, next++};
            ent = data[i];
            grow();
        }
        // The decoder adds an entry for the last code too; the end code takes
        // the width that follows it.
        w.put(ent, bits);
        ++next;
        grow();
    }
    w.put(kEnd, bits);
    w.flush();
    return out;
}

void TiffWriter::MemorySink::patch(std::uint64_t position, base::ByteView b) {
    std::memcpy(bytes.data() + position, b.data(), b.size());
}

TiffWriter::TiffWriter(bool deflate) : sink_(&memory_), deflate_(deflate) {
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    memory_.append(header);
}

TiffWriter::TiffWriter(bool deflate, TiffSink& sink) : sink_(&sink), deflate_(deflate) {
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    sink_->append(header);
}

std::expected<void, RasterError> TiffWriter::add_page(const RgbImage& page) {
    if (page_number_fields_.size() >= kMaxPages) return std::unexpected(tiff_error("more than 65535 pages"));
    const std::uint64_t row = std::uint64_t{3} * page.width;
    if (page.width == 0 || page.pixels.size() != row * page.height)
        return std::unexpected(RasterError{InvalidImage{"TIFF page pixels do not match its size"}});
    const std::uint32_t rows_per_strip = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(65536 / row));
    const std::uint32_t strips = page.height == 0 ? 0 : (page.height - 1) / rows_per_strip + 1;

    std::vector<std::uint32_t> offsets, counts;
    offsets.reserve(strips);
    counts.reserve(strips);
    base::Bytes buffer(static_cast<std::size_t>(row * rows_per_strip));
    for (std::uint32_t k = 0; k < strips; ++k) {
        const std::uint32_t first = k * rows_per_strip;
        const std::uint32_t n = std::min(rows_per_strip, page.height - first);
        const std::size_t len = static_cast<std::size_t>(row * n);
        std::memcpy(buffer.data(), page.pixels.data() + first * row, len);
        for (std::uint32_t r = 0; r < n; ++r) {
            std::uint8_t* p = buffer.data() + r * row;
            for (std::size_t i = static_cast<std::size_t>(row) - 1; i >= 3; --i)
                p[i] = static_cast<std::uint8_t>(p[i] - p[i - 3]);
        }
        const base::ByteView strip(buffer.data(), len);
        const base::Bytes packed = deflate_ ? deflate_strip(strip) : tiff_lzw(strip);
        offsets.push_back(static_cast<std::uint32_t>(sink_->size()));
        counts.push_back(static_cast<std::uint32_t>(packed.size()));
        sink_->append(packed);
    }
    if (sink_->size() % 2 != 0) {
        const std::uint8_t zero = 0;
        sink_->append(base::ByteView(&zero, 1));
    }
    const std::uint64_t ifd = sink_->size();
    sink_->patch(next_link_, le32(static_cast<std::uint32_t>(ifd)));

    base::Bytes dir, overflow;
    dir.reserve(kIfdSize);
    put16(dir, kEntries);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, base::ByteView value) {
        put16(dir, tag);
        put16(dir, type);
        put32(dir, count);
        if (value.size() <= 4) {
            dir.insert(dir.end(), value.begin(), value.end());
            for (std::size_t i = value.size(); i < 4; ++i) dir.push_back(0);
        } else {
            put32(dir, static_cast<std::uint32_t>(ifd + kIfdSize + overflow.size()));
            overflow.insert(overflow.end(), value.begin(), value.end());
            if (value.size() % 2 != 0) overflow.push_back(0);
        }
    };
    const auto longs = [](std::span<const std::uint32_t> v) {
        base::Bytes b;
        for (const auto x : v) put32(b, x);
        return b;
    };
    const auto shorts = [](std::initializer_list<std::uint16_t> v) {
        base::Bytes b;
        for (const auto x : v) put16(b, x);
        return b;
    };
    constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
    const std::uint16_t index = static_cast<std::uint16_t>(page_number_fields_.size());
    entry(256, kLong, 1, longs(std::array{page.width}));
    entry(257, kLong, 1, longs(std::array{page.height}));
    entry(258, kShort, 3, shorts({8, 8, 8}));
    entry(259, kShort, 1, shorts({static_cast<std::uint16_t>(deflate_ ? 8 : 5)}));
    entry(262, kShort, 1, shorts({2}));
    entry(273, kLong, strips, longs(offsets));
    entry(277, kShort, 1, shorts({3}));
    entry(278, kLong, 1, longs(std::array{rows_per_strip}));
    entry(279, kLong, strips, longs(counts));
    entry(282, kRational, 1, longs(std::array<std::uint32_t, 2>{1, 1}));
    entry(283, kRational, 1, longs(std::array<std::uint32_t, 2>{1, 1}));
    entry(284, kShort, 1, shorts({1}));
    entry(296, kShort, 1, shorts({1}));
    page_number_fields_.push_back(ifd + dir.size() + 8);
    entry(297, kShort, 2, shorts({index, 0}));
    entry(317, kShort, 1, shorts({2}));
    next_link_ = ifd + dir.size();
    put32(dir, 0);
    sink_->append(dir);
    sink_->append(overflow);
    if (sink_->size() >= kOffsetLimit) return std::unexpected(tiff_error("output exceeds the 4 GiB offset limit"));
    return {};
}

base::Bytes TiffWriter::finish() {
    const auto total = static_cast<std::uint16_t>(page_number_fields_.size());
    const std::uint8_t count[2] = {static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8)};
    for (const auto p : page_number_fields_) sink_->patch(p + 2, count);
    return std::move(memory_.bytes);
}

std::expected<base::Bytes, RasterError> encode_tiff(std::span<const RgbImage> pages, bool deflate) {
    if (pages.empty()) return std::unexpected(RasterError{InvalidImage{"a TIFF needs at least one page"}});
    TiffWriter writer(deflate);
    for (const auto& page : pages)
        if (auto added = writer.add_page(page); !added) return std::unexpected(std::move(added).error());
    return writer.finish();
}

}  // namespace pelkrender_raster
