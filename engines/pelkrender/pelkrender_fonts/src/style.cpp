#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts::style {

std::string_view name(FontStyle s) { return base::wire::name(s); }

std::string_view debug_name(FontStyle s) {
    static constexpr std::array<std::string_view, 4> names{"Regular", "Bold", "Italic", "BoldItalic"};
    return names[static_cast<std::size_t>(s) & 3];
}

}  // namespace pelkrender_fonts::style
