#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pelkxl_writer/model/format/color.hpp"

namespace pelkxl_writer::model::format::fills {

struct GradientStopSpec {
    std::string position{};
    ColorRef color{};
    bool operator==(const GradientStopSpec&) const = default;
};

// Numbers are kept as the producer's text, so they compare and print as given.
struct GradientFillSpec {
    std::string type{};  // empty or "linear": the linear default
    std::string degree{};
    std::string left{};
    std::string right{};
    std::string top{};
    std::string bottom{};
    std::vector<GradientStopSpec> stops{};
    bool operator==(const GradientFillSpec&) const = default;
};

struct FillSpec {
    std::string pattern_type{};
    ColorRef fg_color{};
    ColorRef bg_color{};
    std::optional<GradientFillSpec> gradient{};  // when present the pattern is not written
    bool operator==(const FillSpec&) const = default;
};

}  // namespace pelkxl_writer::model::format::fills
