#include "pelkrender_reactor/budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "base/zip.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_reactor::budget {

namespace zip = base::zip;

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::uint32_t be32(base::ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

std::uint32_t le16(base::ByteView b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }

bool starts_with(base::ByteView b, std::string_view sig) {
    return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}

// Fills `out` from `reader` until it is full or the entry ends; returns the
// count read, or false on a read failure.
std::optional<std::size_t> fill(zip::EntryReader& reader, std::span<base::Byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto got = reader.read(out.subspan(filled));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        filled += *got;
    }
    return filled;
}

}  // namespace

std::string_view Error::code() const {
    static constexpr std::array<std::string_view, 8> kCodes = {
        "image-pixel-limit", "image-pixel-limit", "page-limit",          "image-header-invalid",
        "cell-limit",        "cgroup-memory-limit", "cgroup-memory-busy", "cgroup-memory-unavailable",
    };
    return kCodes[value.index()];
}

std::string Error::to_string() const {
    return std::visit(
        Overloaded{
            [](const ImagePixelLimit&) { return fmt::format("image-pixel-limit: image exceeds {} pixels", kImagePixelLimit); },
            [](const RasterPixelLimit&) { return pelkrender_contract::budget::raster_pixel_limit_text(); },
            [](const PageLimit&) { return std::string(pelkrender_contract::engine::kPageLimitText); },
            [](const ImageHeaderInvalid&) {
                return std::string("image-header-invalid: cannot inspect embedded image header");
            },
            [](const CellLimit&) { return std::string(pelkrender_contract::engine::kCellLimitText); },
            [](const CgroupMemoryLimit& e) {
                return fmt::format(
                    "cgroup-memory-limit: request_bytes={}; estimate_bytes={}; memory.max={}; working_set_bytes={}; "
                    "refused before engine load; recovery: use a smaller input or a sandbox with sufficient memory",
                    e.request_bytes, e.estimate_bytes, e.memory_max, e.working_set_bytes);
            },
            [](const CgroupMemoryBusy& e) {
                return fmt::format(
                    "cgroup-memory-busy: request=conversion; estimate_bytes={}; memory.max={}; working_set_bytes={}; "
                    "reserved_bytes={}; admission wait exceeded {} ms; recovery: retry after sibling conversions "
                    "finish",
                    e.estimate_bytes, e.memory_max, e.working_set_bytes, e.reserved_bytes, kAdmissionWaitMs);
            },
            [](const CgroupMemoryUnavailable&) {
                return std::string(
                    "cgroup-memory-unavailable: memory.max=unknown; estimate_bytes=unknown; request=conversion; cannot "
                    "read or lock cgroup memory accounting; recovery: expose readable cgroup v2 "
                    "memory.max/current/stat with advisory locking");
            },
        },
        value);
}

ImageHeader image_dimensions(base::ByteView b) {
    const std::size_t n = b.size();
    if (n < 6) return NoImage{};
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) {
        if (n < 10) return ImageHeaderInvalid{};
        return Dimensions{le16(b, 6), le16(b, 8)};
    }
    if (n >= 8 && starts_with(b, "\x89PNG\r\n\x1a\n")) {
        if (n < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return ImageHeaderInvalid{};
        return Dimensions{be32(b, 16), be32(b, 20)};
    }
    return NoImage{};
}

std::expected<void, Error> check_input(base::ByteView bytes) {
    const ImageHeader whole = image_dimensions(bytes);
    if (std::holds_alternative<ImageHeaderInvalid>(whole)) return std::unexpected(Error{ImageHeaderInvalid{}});
    if (const auto* d = std::get_if<Dimensions>(&whole)) {
        if (std::uint64_t{d->width} * std::uint64_t{d->height} > kImagePixelLimit) {
            return std::unexpected(Error{ImagePixelLimit{}});
        }
    }

    auto archive = zip::Archive::open(bytes);
    if (!archive || archive->size() == 0) return {};

    bool invalid = false;
    base::Bytes prefix;
    for (std::size_t i = 0; i < archive->size(); ++i) {
        auto reader = archive->open_entry(i);
        if (!reader) return std::unexpected(Error{ImageHeaderInvalid{}});
        const std::string& name = archive->entry(i).name;
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;

        prefix.assign(kHeaderPrefix, 0);
        auto got = fill(*reader, prefix);
        if (!got) {
            invalid = true;
            continue;
        }
        prefix.resize(*got);
        if (prefix.size() >= 3 && prefix[0] == 0xFF && prefix[1] == 0xD8 && prefix[2] == 0xFF &&
            prefix.size() == kHeaderPrefix) {
            const std::size_t have = prefix.size();
            prefix.resize(kJpegPrefix);
            auto more = fill(*reader, std::span<base::Byte>(prefix).subspan(have));
            if (!more) {
                invalid = true;
                continue;
            }
            prefix.resize(have + *more);
        }
        if (!invalid && std::holds_alternative<ImageHeaderInvalid>(image_dimensions(prefix))) invalid = true;
    }
    if (invalid) return std::unexpected(Error{ImageHeaderInvalid{}});
    return {};
}

std::uint64_t expanded_size_within(base::ByteView bytes, std::uint64_t limit) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) return 0;
    std::uint64_t total = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < archive->size(); ++i) {
        if (!archive->data_range(i)) return 0;
        const std::uint64_t size = archive->entry(i).uncompressed_size;
        total = size > kMax - total ? kMax : total + size;
    }
    return total > limit ? 0 : total;
}

}  // namespace pelkrender_reactor::budget
