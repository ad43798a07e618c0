#pragma once
// One run of text (one face, one size, one direction) shaped into positioned
// glyphs; where the face stands in for an Office family, its advances follow
// the Office applications.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hb.h>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "pelkrender_ir/text.hpp"
#include "pelkrender_text/error.hpp"

namespace pelkrender_text::shape {

// One face prepared for shaping.
struct FaceEntry {
    const pelkrender_fonts::FontFace* face = nullptr;  // never null; outlives the entry
    std::shared_ptr<pelkrender_fonts::face::FaceShaping> shaping;
    pelkrender_fonts::FontReader metrics;

    // Builds the face's shaping font object if it does not exist yet.
    static FaceEntry make(const pelkrender_fonts::FontFace& face);
};

struct ShapeRequest {
    std::vector<hb_feature_t> features;  // passed to the shaper unchanged
    std::string pre_context;             // text before the run, context only
    std::string post_context;            // text after the run, context only
    double size = 0;                     // every length of the result is in this unit
    std::optional<std::string> script;   // ISO 15924 tag; absent: guessed from the text
    std::optional<std::string> language;  // BCP 47 form
    bool rtl = false;
};

struct ShapedText {
    pelkrender_ir::text::ShapedGlyphs glyphs;  // clusters are byte offsets into the shaped text
    double width = 0;                          // sum of the advances
};

// Fails with InvalidSize (no run index) or InvalidScriptTag.
std::expected<ShapedText, TextError> shape_requested(const pelkrender_fonts::FontFace& face, std::string_view text,
                                                     const ShapeRequest& request,
                                                     std::optional<std::string_view> office_family);

// The one shaping routine; the request's size must be finite and positive.
ShapedText shape_with_face(const FaceEntry& entry, std::string_view text, const ShapeRequest& request,
                           std::optional<hb_script_t> script, std::optional<std::string_view> office_family);

}  // namespace pelkrender_text::shape
