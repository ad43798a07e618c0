#pragma once
// Content identities: SHA-256 digests of part contents and of ordered name lists.
#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkrender_agent {

struct ContentId {
    std::array<std::uint8_t, 32> bytes{};

    // Digest of some content.
    static ContentId of(base::ByteView content);
    static ContentId of(std::string_view content) { return of(base::as_bytes(content)); }

    // 64 lower-case hexadecimal characters, high nibble first.
    std::string to_hex() const;

    friend bool operator==(const ContentId&, const ContentId&) = default;
    friend auto operator<=>(const ContentId&, const ContentId&) = default;
};

// Identity of an ordered list of names: SHA-256 over, for each name, its byte
// length as a little-endian u64 followed by its bytes. Neither sorts nor dedups.
ContentId name_list_id(std::span<const std::string> names);
ContentId name_list_id(std::span<const std::string_view> names);

struct ContentIdHash {
    std::size_t operator()(const ContentId& id) const noexcept {
        std::size_t h;
        static_assert(sizeof h <= 32);
        __builtin_memcpy(&h, id.bytes.data(), sizeof h);
        return h;
    }
};

}  // namespace pelkrender_agent
