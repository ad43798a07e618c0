// The compiled-in symbol faces: the two embedded encoding files with their
// extra slots and the four faces made from the Symbols 2 subset.
#include <fmt/format.h>

#include "fatal.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/symbol_faces.hpp"
#include "symbol_slots.hpp"

namespace pelkrender_fonts::symbol_faces {

namespace {

struct NewFace {
    std::string_view family;
    std::span<const detail::PackedSlot> slots;
    std::uint16_t win_ascent, win_descent;
    std::int16_t ascender, descender, line_gap, typo_ascender, typo_descender, typo_line_gap;
};

// The typo descender of both Dingbats faces is positive, as measured.
constexpr NewFace kNewFaces[] = {
    {"PelkRender Dingbats 2", detail::kDingbats2, 1727, 432, 1727, -432, 0, 1579, 420, 49},
    {"PelkRender Dingbats 3", detail::kDingbats3, 1900, 432, 1900, -432, 0, 1579, 420, 49},
    {"PelkRender Webdings", detail::kWebdings, 1638, 410, 1638, -410, 0, 1638, -410, 0},
    {"PelkRender Marlett", detail::kMarlett, 2048, 0, 1920, 0, 0, 2048, 0, 0},
};

std::vector<SymbolSlot> unpack(std::span<const detail::PackedSlot> packed) {
    std::vector<SymbolSlot> out;
    out.reserve(packed.size());
    for (const auto& p : packed) {
        SlotSource source = p.source == detail::kBlank ? SlotSource{Blank{}}
                            : p.source == detail::kBar ? SlotSource{Bar{}}
                                                       : SlotSource{Char{static_cast<char32_t>(p.source)}};
        out.push_back({source, {p.x_min, p.y_min, p.x_max, p.y_max}, p.advance, p.code});
    }
    return out;
}

}  // namespace

struct Extension {
    std::string_view file;
    std::span<const detail::PackedSlot> slots;
};

constexpr Extension kExtensions[] = {
    {"PelkRenderSymbol-Regular.ttf", detail::kSymbolExtension},
    {"PelkRenderDingbats-Regular.ttf", detail::kDingbatsExtension},
};

std::vector<SymbolSlot> extension_slots(std::string_view file) {
    for (const auto& e : kExtensions)
        if (e.file == file) return unpack(e.slots);
    return {};
}

const std::vector<ExtendedFace>& extended_encoding_faces() {
    static const std::vector<ExtendedFace> faces = [] {
        std::vector<ExtendedFace> out;
        for (const auto& e : kExtensions) {
            auto source = embedded::embedded_font_file(e.file);
            if (!source) pelkrender_fonts::detail::fatal(fmt::format("{} is not embedded", e.file));
            out.push_back({std::string(e.file), synthesize_symbol_face(*source, unpack(e.slots), std::nullopt)});
        }
        return out;
    }();
    return faces;
}

std::vector<SymbolSlot> synthesized_slots(std::string_view family) {
    for (const auto& f : kNewFaces)
        if (f.family == family) return unpack(f.slots);
    return {};
}

const std::vector<SynthesizedFace>& synthesized_symbol_faces() {
    static const std::vector<SynthesizedFace> faces = [] {
        constexpr std::string_view kSource = "NotoSansSymbols2-Subset.ttf";
        auto source = embedded::embedded_font_file(kSource);
        if (!source) pelkrender_fonts::detail::fatal(fmt::format("{} is not embedded", kSource));
        std::vector<SynthesizedFace> out;
        for (const auto& f : kNewFaces) {
            SymbolFaceSpec spec{std::string(f.family), f.win_ascent,     f.win_descent,    f.ascender,     f.descender,
                                f.line_gap,            f.typo_ascender, f.typo_descender, f.typo_line_gap};
            out.push_back({spec.family, synthesize_symbol_face(*source, unpack(f.slots), spec)});
        }
        return out;
    }();
    return faces;
}

}  // namespace pelkrender_fonts::symbol_faces
