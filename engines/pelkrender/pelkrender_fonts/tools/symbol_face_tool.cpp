// Builds a symbol face at build time from a TrueType source and a recipe.
//
//   symbol_face_tool SOURCE RECIPE OUTPUT
//
// The recipe is text, one item a line:
//   family NAME
//   metrics WIN_ASCENT WIN_DESCENT ASCENDER DESCENDER LINE_GAP TYPO_ASCENDER TYPO_DESCENDER TYPO_LINE_GAP
//   slot CODE blank|bar|char VALUE X_MIN Y_MIN X_MAX Y_MAX ADVANCE
//   alias CODE_POINT SLOT
// where CODE, VALUE (a scalar value for char, else 0), CODE_POINT (a further
// code point mapped to the slot's glyph) and SLOT are hexadecimal.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pelkrender_fonts/symbol_faces.hpp"

namespace {

namespace sf = pelkrender_fonts::symbol_faces;

int fail(const std::string& message) {
    std::fprintf(stderr, "symbol_face_tool: %s\n", message.c_str());
    return 1;
}

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: symbol_face_tool SOURCE RECIPE OUTPUT");
    auto source = read_file(argv[1]);
    auto recipe = read_file(argv[2]);
    if (!source || !recipe) return fail("cannot read the source or the recipe");

    sf::SymbolFaceSpec spec;
    std::vector<sf::SymbolSlot> slots;
    std::vector<sf::CodeAlias> aliases;
    std::istringstream lines(*recipe);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        bool ok = true;
        if (kind == "family") {
            std::getline(in >> std::ws, spec.family);
            ok = !spec.family.empty();
        } else if (kind == "metrics") {
            ok = static_cast<bool>(in >> spec.win_ascent >> spec.win_descent >> spec.ascender >> spec.descender >>
                                   spec.line_gap >> spec.typo_ascender >> spec.typo_descender >> spec.typo_line_gap);
        } else if (kind == "slot") {
            unsigned code = 0, value = 0;
            std::string source_kind;
            sf::SymbolSlot slot;
            ok = static_cast<bool>(in >> std::hex >> code >> source_kind >> value >> std::dec >> slot.ink_box.x_min >>
                                   slot.ink_box.y_min >> slot.ink_box.x_max >> slot.ink_box.y_max >> slot.advance) &&
                 code >= 0x20 && code <= 0xFF;
            slot.code = static_cast<std::uint8_t>(code);
            if (source_kind == "blank") slot.source = sf::Blank{};
            else if (source_kind == "bar") slot.source = sf::Bar{};
            else if (source_kind == "char") slot.source = sf::Char{static_cast<char32_t>(value)};
            else ok = false;
            slots.push_back(slot);
        } else if (kind == "alias") {
            unsigned code = 0, slot = 0;
            ok = static_cast<bool>(in >> std::hex >> code >> slot) && code <= 0xFFFF && slot >= 0x20 && slot <= 0xFF;
            aliases.push_back({static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(slot)});
        } else {
            ok = false;
        }
        if (!ok) return fail("recipe line " + std::to_string(number) + " is not understood: " + line);
    }
    if (spec.family.empty()) return fail("the recipe names no family");

    auto built = sf::build_symbol_face(base::as_bytes(*source), slots, spec, aliases);
    if (!built) return fail(built.error());
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(built->data()), static_cast<std::streamsize>(built->size()));
    if (!out.flush()) return fail("cannot write the output");
    return 0;
}
