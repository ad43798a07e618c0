#pragma once
// Archives built record by record for tests, among them bombs: small archives
// whose entries inflate to far more than their size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"

namespace test_support {

// A raw deflate stream of `mib` MiB of zero bytes: one flushed block that
// refers to nothing before it, repeated, then an empty final block.
struct Zeros {
    base::Bytes stream;
    std::uint32_t crc = 0;
};

inline Zeros deflated_zeros(std::uint64_t mib) {
    const base::Bytes one(1 << 20, 0);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    base::Bytes block(deflateBound(&zs, one.size()) + 64), tail(64);
    zs.next_in = const_cast<base::Byte*>(one.data());
    zs.avail_in = static_cast<uInt>(one.size());
    zs.next_out = block.data();
    zs.avail_out = static_cast<uInt>(block.size());
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    block.resize(block.size() - zs.avail_out);
    zs.next_out = tail.data();
    zs.avail_out = static_cast<uInt>(tail.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    tail.resize(tail.size() - zs.avail_out);
    deflateEnd(&zs);
    Zeros z;
    const uLong crc_one = crc32_z(0, one.data(), one.size());
    for (std::uint64_t i = 0; i < mib; ++i) {
        z.stream.insert(z.stream.end(), block.begin(), block.end());
        z.crc = i == 0 ? crc_one : crc32_combine(z.crc, crc_one, static_cast<z_off_t>(one.size()));
    }
    z.stream.insert(z.stream.end(), tail.begin(), tail.end());
    return z;
}

// An archive written record by record, so that it can hold whatever the
// format allows: (record, stored bytes) per entry.
inline base::Bytes raw_archive(const std::vector<std::pair<base::zip::EntryRecord, base::ByteView>>& entries) {
    base::Bytes out, cd;
    for (const auto& [record, payload] : entries) {
        auto h = base::zip::make_entry_headers(record, out.size(), false);
        EXPECT_TRUE(h) << h.error().message;
        base::zip::append_local_header(out, h->local);
        out.insert(out.end(), payload.begin(), payload.end());
        base::zip::append_central_header(cd, h->central);
    }
    const std::uint64_t start = out.size();
    out.insert(out.end(), cd.begin(), cd.end());
    const base::Bytes tail = base::zip::encode_end_records(entries.size(), start, cd.size(), {}, false);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// An archive of `count` entries, each inflating to `mib` MiB of zeros and
// declaring `declared` bytes (the true size when 0).
inline base::Bytes zero_bomb(std::size_t count, std::uint64_t mib, std::uint64_t declared = 0) {
    const Zeros z = deflated_zeros(mib);
    std::vector<std::pair<base::zip::EntryRecord, base::ByteView>> entries;
    for (std::size_t i = 0; i < count; ++i) {
        base::zip::EntryRecord r;
        r.name = base::to_bytes("xl/media/zeros" + std::to_string(i) + ".bin");
        r.method = static_cast<std::uint16_t>(base::zip::Method::Deflated);
        r.crc32 = z.crc;
        r.compressed_size = z.stream.size();
        r.uncompressed_size = declared ? declared : mib << 20;
        entries.emplace_back(std::move(r), base::ByteView(z.stream));
    }
    return raw_archive(entries);
}

}  // namespace test_support
