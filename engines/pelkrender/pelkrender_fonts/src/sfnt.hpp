#pragma once
// Bounds-checked big-endian reads.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkrender_fonts::sfnt {

inline std::optional<std::uint8_t> u8(base::ByteView d, std::size_t off) {
    if (off >= d.size()) return std::nullopt;
    return d[off];
}
inline std::optional<std::uint16_t> u16(base::ByteView d, std::size_t off) {
    if (off > d.size() || d.size() - off < 2) return std::nullopt;
    return static_cast<std::uint16_t>((d[off] << 8) | d[off + 1]);
}
inline std::optional<std::int16_t> i16(base::ByteView d, std::size_t off) {
    auto v = u16(d, off);
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
}
inline std::optional<std::uint32_t> u32(base::ByteView d, std::size_t off) {
    if (off > d.size() || d.size() - off < 4) return std::nullopt;
    return (std::uint32_t{d[off]} << 24) | (std::uint32_t{d[off + 1]} << 16) | (std::uint32_t{d[off + 2]} << 8) |
           std::uint32_t{d[off + 3]};
}
// Unchecked reads for offsets already known to lie inside.
inline std::uint16_t at16(base::ByteView d, std::size_t off) { return static_cast<std::uint16_t>((d[off] << 8) | d[off + 1]); }
inline std::int16_t ati16(base::ByteView d, std::size_t off) { return static_cast<std::int16_t>(at16(d, off)); }
inline std::uint32_t at32(base::ByteView d, std::size_t off) {
    return (std::uint32_t{d[off]} << 24) | (std::uint32_t{d[off + 1]} << 16) | (std::uint32_t{d[off + 2]} << 8) |
           std::uint32_t{d[off + 3]};
}
constexpr std::uint32_t tag(std::string_view t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}
inline bool fits(base::ByteView d, std::size_t off, std::size_t len) { return off <= d.size() && d.size() - off >= len; }

}  // namespace pelkrender_fonts::sfnt
