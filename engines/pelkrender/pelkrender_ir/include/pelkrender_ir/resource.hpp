#pragma once
// Image resources and the shared-bytes helpers of every resource table.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/bytes.hpp"

namespace pelkrender_ir::resource {

// The bytes of a shared buffer; a null buffer reads as empty.
inline base::ByteView view(const base::SharedBytes& bytes) {
    return bytes ? base::ByteView(*bytes) : base::ByteView();
}
// Resource bytes compare by content, not by owner.
inline bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) {
    base::ByteView x = view(a);
    base::ByteView y = view(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// Index into Document::images.
struct ImageId {
    std::uint32_t value = 0;
    auto operator<=>(const ImageId&) const = default;
};

// The variants of ImageSource.
struct EmbeddedImage {  // the encoded image file
    base::SharedBytes bytes;
    bool operator==(const EmbeddedImage& o) const { return same_bytes(bytes, o.bytes); }
};
struct KeyedImage {  // an image the back end resolves by key
    std::string key;
    bool operator==(const KeyedImage&) const = default;
};
using ImageSource = std::variant<EmbeddedImage, KeyedImage>;

// Pixel dimensions.
struct IntrinsicSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const IntrinsicSize&) const = default;
};

struct ImageResource {
    ImageSource source;
    std::string mime;  // e.g. "image/png"
    std::optional<IntrinsicSize> intrinsic_size;
    bool operator==(const ImageResource&) const = default;
};

}  // namespace pelkrender_ir::resource
