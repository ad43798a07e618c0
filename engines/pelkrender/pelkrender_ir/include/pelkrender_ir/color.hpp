#pragma once
// Colour spaces, ICC profiles, colour-space resources and sampled functions.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/resource.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::color {

// Index into Document::icc_profiles.
struct IccProfileId {
    std::uint32_t value = 0;
    auto operator<=>(const IccProfileId&) const = default;
};
// Index into Document::color_spaces.
struct ColorSpaceId {
    std::uint32_t value = 0;
    auto operator<=>(const ColorSpaceId&) const = default;
};

// The variants of ColorSpace, in declaration order.
struct DeviceGray {
    bool operator==(const DeviceGray&) const = default;
};
struct DeviceRgb {
    bool operator==(const DeviceRgb&) const = default;
};
struct DeviceCmyk {
    bool operator==(const DeviceCmyk&) const = default;
};
struct IccBased {
    IccProfileId id;
    bool operator==(const IccBased&) const = default;
};
struct Resource {
    ColorSpaceId id;
    bool operator==(const Resource&) const = default;
};
using ColorSpace = std::variant<DeviceGray, DeviceRgb, DeviceCmyk, IccBased, Resource>;

// A sampled function table (PDF type 0 order: the first input varies fastest).
struct SampledFunction {
    std::vector<std::uint32_t> size;  // samples along each input dimension
    std::uint32_t outputs = 0;        // values per grid point
    std::vector<double> samples;
    bool operator==(const SampledFunction&) const = default;
};

struct IccProfile {
    base::SharedBytes data;            // the profile bytes
    std::uint8_t components = 0;       // 1, 3 or 4
    std::vector<double> range;         // (min, max) per component
    bool operator==(const IccProfile& o) const {
        return resource::same_bytes(data, o.data) && components == o.components && range == o.range;
    }
};

struct Xyz {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Xyz&) const = default;
};

// The kinds of ColorSpaceResource, in declaration order.
struct Lab {
    Xyz white_point;              // x, z > 0; y exactly 1
    Xyz black_point;              // each >= 0
    std::array<double, 4> range{};  // a min, a max, b min, b max
    bool operator==(const Lab&) const = default;
};
struct Separation {
    std::string name;  // colorant name
    ColorSpace alternate;
    SampledFunction tint_transform;  // 1 input
    bool operator==(const Separation&) const = default;
};
struct DeviceN {
    std::vector<std::string> names;  // "None" may repeat
    ColorSpace alternate;
    SampledFunction tint_transform;  // one input per name
    bool operator==(const DeviceN&) const = default;
};
using ColorSpaceResource = std::variant<Lab, Separation, DeviceN>;

}  // namespace pelkrender_ir::color

namespace base::wire {
template <>
struct Names<pelkrender_ir::color::ColorSpace> {
    static constexpr std::array<std::string_view, 5> list{"device_gray", "device_rgb", "device_cmyk",
                                                          "icc_based", "resource"};
};
}  // namespace base::wire

namespace pelkrender_ir::color {
constexpr std::string_view wire_name(const ColorSpace& s) { return base::wire::name(s); }
}  // namespace pelkrender_ir::color
