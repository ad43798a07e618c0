#pragma once
// The colour group that fonts, fill colours, border sides and gradient stops
// carry: each field optional, written by priority rgb, theme, indexed, auto.
#include <cstdint>
#include <optional>
#include <string>

namespace pelkxl_writer::model::format {

struct ColorRef {
    std::optional<std::string> rgb{};  // ARGB or RGB hex text, written unchanged
    std::optional<std::uint32_t> theme{};
    std::optional<std::uint32_t> indexed{};
    std::optional<bool> automatic{};  // the "auto" attribute
    std::optional<std::string> tint{};  // kept as the producer's text
    bool operator==(const ColorRef&) const = default;
};

}  // namespace pelkxl_writer::model::format
