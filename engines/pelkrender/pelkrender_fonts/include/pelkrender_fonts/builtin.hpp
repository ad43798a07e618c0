#pragma once
// The process-wide faces every font set starts from, made from the catalogue
// and the embedded files, each list built once on first use. The CJK faces are
// built only when asked for, since their files must be decompressed first.
#include <expected>
#include <string>
#include <vector>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/manifest.hpp"

namespace pelkrender_fonts::builtin {

// `faces`, then `script_faces` except cjk, then `encoding_faces`, then
// `approximate_faces`, each in catalogue order, then the synthesized symbol
// faces; every font is parsed once as a check. Decompresses nothing.
const std::vector<FontFace>& builtin_face_list();

// One face per `math_faces` record.
const std::vector<FontFace>& builtin_math_faces();

// The Regular or Bold CJK face (the bold bit of `style` chooses), decompressing
// its file on the first call for that style only.
const FontFace& cjk_face(FontStyle style);

// The builds behind the lists (the catalogue part of the face list), for a given catalogue; the error is the fatal
// message ("manifest file {} is not embedded", "embedded font {} does not
// parse: {}", "math manifest file must be embedded").
std::expected<std::vector<FontFace>, std::string> build_face_list(const manifest::FontManifest& catalogue);
std::expected<std::vector<FontFace>, std::string> build_math_faces(const manifest::FontManifest& catalogue);

}  // namespace pelkrender_fonts::builtin
