#pragma once
#include <optional>
#include <string>

#include "pelkxl_writer/model/format/color.hpp"

namespace pelkxl_writer::model::format::borders {

struct BorderSide {
    std::optional<std::string> style{};
    ColorRef color{};
    bool operator==(const BorderSide&) const = default;
};

struct BorderSpec {
    std::optional<BorderSide> start{};
    std::optional<BorderSide> end{};
    BorderSide left{};
    BorderSide right{};
    BorderSide top{};
    BorderSide bottom{};
    BorderSide diagonal{};
    std::optional<BorderSide> vertical{};
    std::optional<BorderSide> horizontal{};
    bool diagonal_up = false;
    bool diagonal_down = false;
    bool outline = true;
    bool operator==(const BorderSpec&) const = default;
};

}  // namespace pelkxl_writer::model::format::borders
