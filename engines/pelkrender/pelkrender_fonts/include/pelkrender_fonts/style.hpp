#pragma once
// Font styles and generic families.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/wire.hpp"

namespace pelkrender_fonts::style {

// Bit 0 is bold, bit 1 is italic.
enum class FontStyle : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

enum class GenericFamily : std::uint8_t { SansSerif = 0, Serif = 1, Monospace = 2 };

// Lower-case name ("regular", "bold", "italic", "bold_italic").
std::string_view name(FontStyle s);
// Debug name ("Regular", "Bold", "Italic", "BoldItalic").
std::string_view debug_name(FontStyle s);

}  // namespace pelkrender_fonts::style

namespace pelkrender_fonts {
using style::FontStyle;
using style::GenericFamily;
}  // namespace pelkrender_fonts

template <>
struct base::wire::Names<pelkrender_fonts::style::FontStyle> {
    static constexpr std::array<std::string_view, 4> list{"regular", "bold", "italic", "bold_italic"};
};
