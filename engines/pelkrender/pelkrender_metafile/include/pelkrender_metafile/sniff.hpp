#pragma once
// Recognition of Windows metafile pictures by their leading bytes.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkrender_metafile {

// "image/emf", "image/wmf" or none. EMF: at least 44 bytes, record type 1
// first and " EMF" at offset 40. WMF: the placeable header key, or a memory
// or disk metafile header (type 1 or 2, header size 9 words).
inline std::optional<std::string_view> sniff_mime(base::ByteView bytes) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() >= 44 && u32(0) == 1 && bytes[40] == ' ' && bytes[41] == 'E' && bytes[42] == 'M' &&
        bytes[43] == 'F')
        return "image/emf";
    if (bytes.size() >= 4) {
        if (u32(0) == 0x9AC6CDD7u) return "image/wmf";
        if ((bytes[0] == 1 || bytes[0] == 2) && bytes[1] == 0 && u16(2) == 9) return "image/wmf";
    }
    return std::nullopt;
}

}  // namespace pelkrender_metafile
