#pragma once
// Budget checks on raw input bytes and the reactor's budget refusals.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/bytes.hpp"
#include "pelkrender_contract/budget.hpp"

namespace pelkrender_reactor::budget {

inline constexpr std::uint64_t kImagePixelLimit = 33'554'432;
inline constexpr std::uint64_t kRasterPixelLimit = pelkrender_contract::budget::kMaxRasterPixels;
inline constexpr std::uint64_t kAdmissionWaitMs = 30'000;
inline constexpr std::size_t kHeaderPrefix = 26;
inline constexpr std::size_t kJpegPrefix = 65'536;

struct ImagePixelLimit {
    friend bool operator==(const ImagePixelLimit&, const ImagePixelLimit&) = default;
};
struct RasterPixelLimit {
    friend bool operator==(const RasterPixelLimit&, const RasterPixelLimit&) = default;
};
struct PageLimit {
    friend bool operator==(const PageLimit&, const PageLimit&) = default;
};
struct ImageHeaderInvalid {
    friend bool operator==(const ImageHeaderInvalid&, const ImageHeaderInvalid&) = default;
};
struct CellLimit {
    friend bool operator==(const CellLimit&, const CellLimit&) = default;
};
struct CgroupMemoryLimit {
    std::uint64_t request_bytes = 0;
    std::uint64_t estimate_bytes = 0;
    std::uint64_t memory_max = 0;
    std::uint64_t working_set_bytes = 0;
    friend bool operator==(const CgroupMemoryLimit&, const CgroupMemoryLimit&) = default;
};
struct CgroupMemoryBusy {
    std::uint64_t estimate_bytes = 0;
    std::uint64_t memory_max = 0;
    std::uint64_t working_set_bytes = 0;
    std::uint64_t reserved_bytes = 0;
    friend bool operator==(const CgroupMemoryBusy&, const CgroupMemoryBusy&) = default;
};
struct CgroupMemoryUnavailable {
    friend bool operator==(const CgroupMemoryUnavailable&, const CgroupMemoryUnavailable&) = default;
};

// A budget refusal; the variant index is its tag.
struct Error {
    std::variant<ImagePixelLimit, RasterPixelLimit, PageLimit, ImageHeaderInvalid, CellLimit, CgroupMemoryLimit,
                 CgroupMemoryBusy, CgroupMemoryUnavailable>
        value;

    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    // Kebab-case code, e.g. "image-pixel-limit".
    std::string_view code() const;
    // The full refusal text, beginning with the code and a colon.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// Width and height declared by an image header.
struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};
struct NoImage {
    friend bool operator==(const NoImage&, const NoImage&) = default;
};
using ImageHeader = std::variant<NoImage, Dimensions, ImageHeaderInvalid>;

// Reads the GIF or PNG header at the start of `bytes`; anything else is no image.
ImageHeader image_dimensions(base::ByteView bytes);

// Refuses an oversized image, or a package with an entry whose image header
// cannot be inspected. Reads at most a short prefix of each entry.
std::expected<void, Error> check_input(base::ByteView bytes);

// Total declared expanded size of the package's entries, or 0 when it is
// above `limit` or cannot be told from the central directory.
std::uint64_t expanded_size_within(base::ByteView bytes, std::uint64_t limit);

}  // namespace pelkrender_reactor::budget
