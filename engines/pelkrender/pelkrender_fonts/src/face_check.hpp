#pragma once
// Parsing a face as read_face_key does, with its errors.
#include <cstdint>
#include <expected>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/reader.hpp"

namespace pelkrender_fonts::face {

// A collection index past the end is "index out of range" with the face count
// (numFonts of a collection header, otherwise 1); other failures are the read error.
std::expected<reader::FontReader, FontFaceError> parse_face(base::ByteView bytes, std::uint32_t index);

}  // namespace pelkrender_fonts::face
