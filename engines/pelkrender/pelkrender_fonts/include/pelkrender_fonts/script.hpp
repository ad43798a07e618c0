#pragma once
// Script classes that have fallback faces.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/wire.hpp"

namespace pelkrender_fonts::script {

enum class Script : std::uint8_t {
    Arabic, Hebrew, Devanagari, Thai, Bengali, Gurmukhi, Gujarati, Oriya, Tamil,
    Telugu, Kannada, Malayalam, Sinhala, Armenian, Georgian, Symbols, Emoji, Cjk,
};

// The script class of a code point; none for Latin, Greek, Cyrillic, punctuation
// and everything else outside the classified ranges.
std::optional<Script> of(char32_t cp);

// Lower-case name ("arabic", ..., "cjk").
std::string_view name(Script s);

}  // namespace pelkrender_fonts::script

namespace pelkrender_fonts {
using script::Script;
}  // namespace pelkrender_fonts

template <>
struct base::wire::Names<pelkrender_fonts::script::Script> {
    static constexpr std::array<std::string_view, 18> list{
        "arabic", "hebrew", "devanagari", "thai", "bengali", "gurmukhi",
        "gujarati", "oriya", "tamil", "telugu", "kannada", "malayalam",
        "sinhala", "armenian", "georgian", "symbols", "emoji", "cjk"};
};
