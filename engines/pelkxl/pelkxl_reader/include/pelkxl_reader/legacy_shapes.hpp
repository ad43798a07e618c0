#pragma once
// The box of a VML shape as the legacy drawing readers take it from its tag.
#include <cstdint>
#include <optional>
#include <string>

#include "base/xml_pull.hpp"

namespace pelkxl_reader::legacy_shapes {

struct VmlShapeBox {
    std::optional<std::string> id;
    std::optional<std::string> clipboard_format;  // set later by the caller
    std::optional<std::string> relationship_id;   // set later by the caller
    std::optional<std::uint32_t> width;   // pixels
    std::optional<std::uint32_t> height;  // pixels
    bool operator==(const VmlShapeBox&) const = default;
};

// `id`, and the "width" and "height" of `style` in whole pixels. Never fails.
VmlShapeBox read_vml_shape_box(const base::xml_pull::Event& shape_tag);

}  // namespace pelkxl_reader::legacy_shapes
