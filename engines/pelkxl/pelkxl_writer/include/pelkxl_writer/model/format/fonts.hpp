#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pelkxl_writer/model/format/color.hpp"

namespace pelkxl_writer::model::format::fonts {

struct FontSpec {
    bool bold = false;
    bool italic = false;
    std::optional<std::string> underline{};
    bool strike = false;
    bool outline = false;
    bool shadow = false;
    bool condense = false;
    bool extend = false;
    std::optional<std::string> name{};
    std::optional<std::uint32_t> size{};  // whole points
    ColorRef color{};
    std::optional<std::uint8_t> family{};
    std::optional<std::uint8_t> charset{};
    std::optional<std::string> scheme{};
    std::optional<std::string> vert_align{};
    bool operator==(const FontSpec&) const = default;
};

}  // namespace pelkxl_writer::model::format::fonts
