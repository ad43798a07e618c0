#include "pelkrender_fonts/builtin.hpp"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "fatal.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/symbol_faces.hpp"

namespace pelkrender_fonts::builtin {

namespace {

using Faces = std::expected<std::vector<FontFace>, std::string>;

// Parses the file as face 0 (a check only) and makes the face over its bytes.
std::expected<void, std::string> add_face(std::vector<FontFace>& out, const std::string& family, FontStyle style,
                                          const std::string& file) {
    auto bytes = embedded::embedded_font_file(file);
    if (!bytes) return std::unexpected(fmt::format("manifest file {} is not embedded", file));
    // The encoding files are used with their extra slots.
    if (!symbol_faces::extension_slots(file).empty()) {
        for (const auto& f : symbol_faces::extended_encoding_faces())
            if (f.file == file) bytes = std::span<const std::uint8_t>(f.bytes);
    }
    if (auto parsed = reader::FontReader::parse(*bytes, 0); !parsed)
        return std::unexpected(fmt::format("embedded font {} does not parse: {}", file, parsed.error().to_string()));
    out.push_back(FontFace::from_static(family, style, file, *bytes));
    return {};
}

const manifest::FontManifest& catalogue() {
    auto m = manifest::font_manifest();
    if (!m) detail::fatal(m.error().to_string());
    return m->get();
}

}  // namespace

Faces build_face_list(const manifest::FontManifest& m) {
    std::vector<FontFace> out;
    out.reserve(m.faces.size() + m.script_faces.size() + m.encoding_faces.size() + m.approximate_faces.size());
    for (const auto& r : m.faces)
        if (auto e = add_face(out, r.family, r.style, r.file); !e) return std::unexpected(e.error());
    for (const auto& r : m.script_faces) {
        if (r.script == Script::Cjk) continue;
        if (auto e = add_face(out, r.family, r.style, r.file); !e) return std::unexpected(e.error());
    }
    for (const auto& r : m.encoding_faces)
        if (auto e = add_face(out, r.family, r.style, r.file); !e) return std::unexpected(e.error());
    for (const auto& r : m.approximate_faces)
        if (auto e = add_face(out, r.family, r.style, r.file); !e) return std::unexpected(e.error());
    return out;
}

Faces add_synthesized_faces(std::vector<FontFace> out) {
    for (const auto& f : symbol_faces::synthesized_symbol_faces()) {
        if (auto parsed = reader::FontReader::parse(f.bytes, 0); !parsed)
            return std::unexpected(fmt::format("synthesized {} does not parse: {}", f.family, parsed.error().to_string()));
        out.push_back(FontFace::from_static(f.family, FontStyle::Regular, "NotoSansSymbols2-Subset.ttf", f.bytes));
    }
    return out;
}

Faces build_math_faces(const manifest::FontManifest& m) {
    std::vector<FontFace> out;
    for (const auto& r : m.math_faces) {
        auto bytes = embedded::embedded_font_file(r.file);
        if (!bytes) return std::unexpected(std::string("math manifest file must be embedded"));
        out.push_back(FontFace::from_static(r.family, r.style, r.file, *bytes));
    }
    return out;
}

const std::vector<FontFace>& builtin_face_list() {
    static const std::vector<FontFace> faces = [] {
        auto built = build_face_list(catalogue());
        if (built) built = add_synthesized_faces(std::move(*built));
        if (!built) detail::fatal(built.error());
        return std::move(*built);
    }();
    return faces;
}

const std::vector<FontFace>& builtin_math_faces() {
    static const std::vector<FontFace> faces = [] {
        auto built = build_math_faces(catalogue());
        if (!built) detail::fatal(built.error());
        return std::move(*built);
    }();
    return faces;
}

const FontFace& cjk_face(FontStyle style) {
    static constexpr std::array<std::string_view, 2> kFiles{"NotoSerifCJKjp-Subset-Regular.otf.br",
                                                           "NotoSerifCJKjp-Subset-Bold.otf.br"};
    struct Cell {
        std::once_flag once;
        std::optional<FontFace> face;
    };
    static std::array<Cell, 2> cells;
    const std::size_t i = (static_cast<unsigned>(style) & 1u) ? 1 : 0;
    std::call_once(cells[i].once, [i] {
        auto bytes = embedded::embedded_font_file(kFiles[i]);
        if (!bytes) detail::fatal("CJK feature requires embedded font bytes");
        cells[i].face = FontFace::from_static("Noto Serif CJK JP", i ? FontStyle::Bold : FontStyle::Regular, kFiles[i],
                                              *bytes);
    });
    return *cells[i].face;
}

}  // namespace pelkrender_fonts::builtin
