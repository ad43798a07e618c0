#pragma once
// Faces described as render IR font resources.
#include <string_view>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_ir/text.hpp"

namespace pelkrender_text::paragraph {

// `family` is copied; the source names the face's own family.
pelkrender_ir::text::FontResource font_resource(const pelkrender_fonts::FontFace& face, std::string_view family);

// The requested family, trimmed of white space, when the face carries its
// Office metrics; the face's own family otherwise.
pelkrender_ir::text::FontResource font_resource_requested(const pelkrender_fonts::FontFace& face,
                                                          std::string_view requested);

}  // namespace pelkrender_text::paragraph
