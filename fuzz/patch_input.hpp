#pragma once
// Fuzz input of the patch targets: a count byte, six bytes per cell patch,
// then the worksheet text.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_patch/sheet.hpp"

namespace patch_fuzz {

namespace sh = pelkxl_patch::sheet;
namespace ct = pelkxl_patch::sheet::cell_text;

struct Input {
    std::vector<sh::CellPatch> patches;
    std::string_view xml;
};

inline std::optional<ct::CachedValue> value_of(std::uint8_t which, std::uint8_t b) {
    switch (which % 7) {
    case 0: return std::nullopt;
    case 1: return ct::Number{double(b) / 8 - 3};
    case 2: return ct::Text{std::string("a\x01<&\r_x0041_", b % 12)};
    case 3: return ct::Boolean{(b & 1) != 0};
    case 4: return ct::Error{"#N/A"};
    case 5: return ct::Number{std::numeric_limits<double>::quiet_NaN()};
    default: return ct::Number{1e300 * double(b)};
    }
}

inline Input decode(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::size_t at = 0;
    const std::size_t count = size ? data[at++] % 9 : 0;
    for (std::size_t i = 0; i < count && at + 6 <= size; ++i, at += 6) {
        const std::uint8_t* p = data + at;
        const std::uint32_t row = 1 + p[0] % 12, column = 1 + p[1] % 6;
        const auto value = value_of(p[3], p[4]);
        std::string range = p[5] == 255 ? std::string("A0:") :
                            sh::a1_text(column, row) + ":" +
                                sh::a1_text(column + p[5] % 3, row + p[4] % 4 - (p[4] % 7 == 6 ? 2 : 0));
        sh::CellPatch patch{std::nullopt, std::nullopt, row, column};
        switch (p[2] % 5) {
        case 0: patch.payload = sh::Formula{value}; break;
        case 1: patch.payload = sh::SpillResize{value, std::move(range)}; break;
        case 2: patch.payload = sh::Constant{value}; break;
        case 3: break;
        default:
            patch.payload = sh::Formula{value};
            patch.style = p[5];
            break;
        }
        in.patches.push_back(std::move(patch));
    }
    in.xml = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
    return in;
}

}  // namespace patch_fuzz
