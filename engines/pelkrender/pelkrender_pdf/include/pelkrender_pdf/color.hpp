#pragma once
// Colour spaces written once per document, and PDF sampled functions.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::color {

// A device space name without the slash, or a colour-space object number.
using ColorSpaceOperand = std::variant<std::string, std::uint64_t>;

// "/DeviceRGB" or "{} 0 R".
std::string operand_text(const ColorSpaceOperand& operand);

// kind: 0 gray, 1 RGB, 2 CMYK, 3 ICC-based, 4 resource.
std::expected<ColorSpaceOperand, PdfError> color_space(renderer::Renderer& r, std::uint8_t kind,
                                                       std::uint32_t index);
std::expected<ColorSpaceOperand, PdfError> color_space(renderer::Renderer& r,
                                                       const pelkrender_ir::color::ColorSpace& space);

using Range = std::pair<double, double>;
std::expected<std::vector<Range>, PdfError> component_ranges(const pelkrender_ir::document::Document& doc,
                                                             std::uint8_t kind, std::uint32_t index);

// Writes a type 0 function stream; returns its object number.
std::uint64_t sampled_function(renderer::Renderer& r, const pelkrender_ir::color::SampledFunction& function,
                               const std::vector<Range>& output_ranges);

// Writes an image's ICC profile stream; returns "[/ICCBased {} 0 R]".
std::string icc_image_space(renderer::Renderer& r, base::ByteView profile, std::uint8_t components);

// The (kind, index) pair of an IR colour space.
std::pair<std::uint8_t, std::uint32_t> kind_of(const pelkrender_ir::color::ColorSpace& space);

}  // namespace pelkrender_pdf::color
