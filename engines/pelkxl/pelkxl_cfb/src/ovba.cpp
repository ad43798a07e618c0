#include "pelkxl_cfb/ovba.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace pelkxl_cfb::ovba {

namespace {

constexpr std::size_t kSearchBudget = 65536;
constexpr std::size_t kFinalSplit = 3584;
constexpr std::uint16_t kRawHeader = 0x3FFF;
constexpr std::uint16_t kCompressedHeader = 0xB000;

// Bits of a copy token that hold the offset when `produced` bytes of the chunk
// are already out: the smallest b with 2^b >= produced, at least 4.
unsigned bit_count(std::size_t produced) {
    unsigned b = 4;
    while (b < 16 && (std::size_t{1} << b) < produced) ++b;
    return b;
}

void push_u16(base::Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<base::Byte>(v & 0xFF));
    out.push_back(static_cast<base::Byte>(v >> 8));
}

void push_compressed_chunk(base::Bytes& out, const base::Bytes& data) {
    push_u16(out, static_cast<std::uint16_t>(kCompressedHeader | (data.size() - 1)));
    out.insert(out.end(), data.begin(), data.end());
}

std::string limit_error(std::size_t limit) {
    return fmt::format("OVBA decompressed output exceeds {} byte limit", limit);
}

}  // namespace

base::Bytes compress_ovba_chunk(base::ByteView in) {
    const std::size_t n = in.size();
    base::Bytes out;
    out.reserve(n + (n + 7) / 8);
    std::size_t budget = kSearchBudget;
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t flag_at = out.size();
        out.push_back(0);
        base::Byte flags = 0;
        for (unsigned i = 0; i < 8 && pos < n; ++i) {
            std::size_t best_len = 0;
            std::size_t best_off = 0;
            unsigned bits = 0;
            if (pos >= 3 && budget > 0) {
                bits = bit_count(pos);
                const std::size_t longest = std::min<std::size_t>((0xFFFFu >> bits) + 3, n - pos);
                const base::Byte first = in[pos];
                for (std::size_t o = 1; o <= pos && budget > 0; ++o) {
                    // Offsets whose first byte differs cost one unit each and
                    // never improve the match: skip them together.
                    const std::size_t span = std::min(pos - o + 1, budget);
                    const base::Byte* lo = in.data() + (pos - o) - (span - 1);
                    const void* hit = memrchr(lo, first, span);
                    if (hit == nullptr) {
                        budget -= span;
                        break;
                    }
                    const auto next = static_cast<std::size_t>(in.data() + pos - static_cast<const base::Byte*>(hit));
                    budget -= next - o;
                    o = next;
                    const std::size_t allow = std::min(budget, longest);
                    const base::Byte* back = in.data() + pos - o;
                    const base::Byte* here = in.data() + pos;
                    std::size_t m = 0;
                    if (o >= allow) {
                        while (m < allow && here[m] == back[m]) ++m;
                    } else {
                        // The source repeats the last o bytes.
                        std::size_t j = 0;
                        while (m < allow && here[m] == back[j]) {
                            ++m;
                            if (++j == o) j = 0;
                        }
                    }
                    budget -= m == allow ? allow : m + 1;
                    if (m > best_len) {
                        best_len = m;
                        best_off = o;
                    }
                    if (best_len == longest) break;
                }
            }
            if (best_len >= 3) {
                const auto token =
                    static_cast<std::uint16_t>(((best_off - 1) << (16 - bits)) | (best_len - 3));
                push_u16(out, token);
                flags = static_cast<base::Byte>(flags | (1u << i));
                pos += best_len;
            } else {
                out.push_back(in[pos]);
                ++pos;
            }
        }
        out[flag_at] = flags;
    }
    return out;
}

base::Bytes compress_ovba_stream(base::ByteView input) {
    base::Bytes out;
    out.reserve(input.size() + 2 * (input.size() / kChunkSize) + 1);
    out.push_back(0x01);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t r = input.size() - at;
        if (r >= kChunkSize) {
            base::Bytes data = compress_ovba_chunk(input.subspan(at, kChunkSize));
            if (data.size() >= kChunkSize) {
                push_u16(out, kRawHeader);
                out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                           input.begin() + static_cast<std::ptrdiff_t>(at + kChunkSize));
            } else {
                push_compressed_chunk(out, data);
            }
            at += kChunkSize;
            continue;
        }
        base::Bytes data = compress_ovba_chunk(input.subspan(at, r));
        if (data.size() > kChunkSize) {
            // A raw chunk must hold 4096 bytes: split the final piece instead.
            const std::size_t first = std::min(r, kFinalSplit);
            data = compress_ovba_chunk(input.subspan(at, first));
            push_compressed_chunk(out, data);
            at += first;
            continue;
        }
        push_compressed_chunk(out, data);
        at += r;
    }
    return out;
}

std::expected<base::Bytes, std::string> decompress_ovba_stream(base::ByteView data, std::size_t limit) {
    if (data.empty()) return std::unexpected(std::string("missing compression signature"));
    if (data[0] != 0x01) return std::unexpected(std::string("invalid compression signature"));
    // A chunk yields at most 4,096 copied bytes plus one literal per data
    // byte. Room for the sum of those bounds, at most 16 bytes per input byte
    // and never past the limit; when that runs out it grows once, straight to
    // the sum, so the peak stays within the limit plus the first room.
    std::size_t bound = 0;
    for (std::size_t q = 1; q + 2 <= data.size() && bound < limit;) {
        const std::size_t size = (static_cast<std::size_t>(data[q] | (data[q + 1] << 8)) & 0x0FFFu) + 1;
        bound += kChunkSize + size;
        q += 2 + size;
    }
    bound = std::min(bound, limit);
    base::Bytes out(std::min(bound, data.size() <= limit / 16 ? 16 * data.size() : limit));
    auto grow = [&](std::size_t need) {
        if (out.size() >= need) return;
        const std::size_t to = std::max(bound, need);
        out.reserve(to);
        out.resize(to);
    };
    std::size_t w = 0;
    std::size_t p = 1;
    while (p < data.size()) {
        if (data.size() - p < 2) return std::unexpected(std::string("truncated chunk header"));
        const auto header = static_cast<std::uint16_t>(data[p] | (data[p + 1] << 8));
        p += 2;
        if (((header >> 12) & 0x7) != 0x3) return std::unexpected(std::string("invalid chunk signature"));
        const std::size_t size = (header & 0x0FFFu) + 1;
        if (size > data.size() - p) return std::unexpected(std::string("truncated chunk data"));
        const std::size_t end = p + size;
        if ((header & 0x8000u) == 0) {
            if (size != kChunkSize)
                return std::unexpected(std::string("uncompressed OVBA chunk must contain 4096 bytes"));
            if (kChunkSize > limit - w) return std::unexpected(limit_error(limit));
            grow(w + kChunkSize);
            std::memcpy(out.data() + w, data.data() + p, kChunkSize);
            w += kChunkSize;
            p = end;
            continue;
        }
        // Copies end within the first 4,096 bytes of the chunk and every
        // literal takes a data byte: room for both, never past the limit,
        // trimmed afterwards.
        const std::size_t chunk_start = w;
        grow(chunk_start + std::min(limit - chunk_start, kChunkSize + size));
        base::Byte* const o = out.data();
        while (p < end) {
            const base::Byte flags = data[p++];
            if (flags == 0 && end - p >= 8 && limit - w >= 8) {
                std::memcpy(o + w, data.data() + p, 8);
                w += 8;
                p += 8;
                continue;
            }
            for (unsigned i = 0; i < 8 && p < end; ++i) {
                if ((flags & (1u << i)) == 0) {
                    if (w >= limit) return std::unexpected(limit_error(limit));
                    o[w++] = data[p++];
                    continue;
                }
                if (end - p < 2) return std::unexpected(std::string("truncated copy token"));
                const auto token = static_cast<std::uint16_t>(data[p] | (data[p + 1] << 8));
                p += 2;
                const std::size_t produced = w - chunk_start;
                if (produced == 0) return std::unexpected(std::string("copy token before literal data"));
                const unsigned bits = bit_count(produced);
                const std::size_t offset = (static_cast<std::size_t>(token) >> (16 - bits)) + 1;
                const std::size_t length = (token & (0xFFFFu >> bits)) + 3;
                if (offset > produced)
                    return std::unexpected(std::string("copy token offset exceeds chunk output"));
                // The faults a byte-by-byte copy would meet, in its order: the
                // limit before a byte, the chunk bound after it.
                const std::size_t room = limit - w;
                const std::size_t to_chunk_bound = produced <= kChunkSize ? kChunkSize - produced + 1 : 1;
                if (to_chunk_bound <= length && to_chunk_bound <= room)
                    return std::unexpected(std::string("decompressed chunk exceeds 4096 bytes"));
                if (length > room) return std::unexpected(limit_error(limit));
                base::Byte* dst = o + w;
                const base::Byte* src = dst - offset;
                // An overlapping copy repeats the last `offset` bytes: copy
                // whole periods, each pass twice as long as the one before.
                for (std::size_t k = 0, n = offset; k < length; k += n, n *= 2)
                    std::memcpy(dst + k, src, std::min(n, length - k));
                w += length;
            }
        }
        p = end;
    }
    out.resize(w);
    return out;
}

}  // namespace pelkxl_cfb::ovba
