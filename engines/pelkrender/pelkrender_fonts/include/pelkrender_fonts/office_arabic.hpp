#pragma once
// Office advances of Arabic text: Arial by joining form with its ligatures,
// Traditional Arabic by its spaces.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pelkrender_fonts/profiles.hpp"

namespace pelkrender_fonts::office_arabic {

// Advances in 1/2048 em: regular isolated, initial, medial, final, then bold.
struct ArabicAdvance {
    char32_t code = 0;
    std::array<std::uint16_t, 8> advances{};
};

// Over a table sorted by code.
profiles::OfficeAdvances arial_advances(std::span<const ArabicAdvance> table,
                                        std::string_view text, bool bold, std::string_view before,
                                        std::string_view after);

profiles::OfficeAdvances space_advances(std::string_view text);

}  // namespace pelkrender_fonts::office_arabic
