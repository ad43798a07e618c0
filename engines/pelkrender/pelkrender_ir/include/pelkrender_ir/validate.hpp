#pragma once
// Render IR validation: the first broken rule of a document, with its locator.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "pelkrender_ir/document.hpp"

namespace pelkrender_ir::validate {

// Groups may nest this deep (the top-level group of a page is depth 0).
inline constexpr std::size_t kMaxGroupDepth = 32;

struct UnsupportedIrVersion { document::IrVersion found; };
struct NoPages {};
struct NonFinite { std::string field; };
struct NotPositive { std::string field; double value; };
struct Negative { std::string field; double value; };
struct OutOfRange { std::string field; double value; double min; double max; };
struct EmptyString { std::string field; };
struct EmptyResourceData {};
struct MissingUnitsPerEm {};
struct ZeroUnitsPerEm {};
struct InvalidFontWeight { std::uint16_t weight; };
struct ZeroIntrinsicSize {};
struct PathMissingMoveTo {};
struct NoGradientStops {};
struct GradientStopsOutOfOrder { std::size_t index; };
struct DegenerateGradient {};
struct ZeroDashPattern {};
struct OddDashArray { std::size_t len; };
struct UnknownFont { std::uint32_t id; std::size_t font_count; };
struct UnknownImage { std::uint32_t id; std::size_t image_count; };
struct UnknownIccProfile { std::uint32_t id; std::size_t profile_count; };
struct UnknownColorSpace { std::uint32_t id; std::size_t color_space_count; };
struct InvalidIccComponents { std::uint8_t components; };
struct ComponentCount { std::string field; std::size_t found; std::size_t expected; };
struct InvalidRange { std::string field; };
struct InvalidAlternateSpace {};
struct DuplicateColorant { std::string name; };
struct SampledFunctionShape {
    std::size_t inputs;
    std::uint32_t outputs;
    std::size_t expected_inputs;
    std::size_t expected_outputs;
};
struct SampledFunctionTooFewSamples { std::size_t dimension; std::uint32_t size; };
// `expected` is absent when the expected count overflows 64 bits.
struct SampleCountMismatch { std::size_t found; std::optional<std::uint64_t> expected; };
struct TextPaintMismatch { std::string field; };
struct TextClipModeOutsideClip {};
struct TextClipWithoutClipRun {};
struct MaskBackdropOnAlphaMask {};
struct MaskBackdropNotOpaque {};
struct BlendSpaceOnNonIsolatedGroup {};
struct StructureInSoftMask {};
struct UnexpectedUnknownOp { std::string kind; };
struct ClusterOutOfBounds { std::size_t glyph; std::uint32_t cluster; std::size_t text_len; };
struct ClusterNotCharBoundary { std::size_t glyph; std::uint32_t cluster; };
struct GlyphArrayLengthMismatch {
    std::size_t glyph_ids;
    std::size_t advances;
    std::size_t offsets;
    std::size_t clusters;
};
struct GroupTooDeep { std::size_t max; };
struct UnknownPageTarget { std::uint32_t index; std::size_t page_count; };
struct InvalidHeadingLevel { std::uint8_t level; };
struct InvalidOmissionKind { std::string kind; };
struct OutsidePage { std::string field; };
struct InvalidDate { std::string field; };
struct NoQuads {};
struct DuplicateAnnotationId { std::string id; };
struct UnknownReplyTarget { std::string id; };
struct ReplyCycle {};

using ValidationErrorKind = std::variant<
    UnsupportedIrVersion, NoPages, NonFinite, NotPositive, Negative, OutOfRange, EmptyString,
    EmptyResourceData, MissingUnitsPerEm, ZeroUnitsPerEm, InvalidFontWeight, ZeroIntrinsicSize,
    PathMissingMoveTo, NoGradientStops, GradientStopsOutOfOrder, DegenerateGradient,
    ZeroDashPattern, OddDashArray, UnknownFont, UnknownImage, UnknownIccProfile,
    UnknownColorSpace, InvalidIccComponents, ComponentCount, InvalidRange, InvalidAlternateSpace,
    DuplicateColorant, SampledFunctionShape, SampledFunctionTooFewSamples, SampleCountMismatch,
    TextPaintMismatch, TextClipModeOutsideClip, TextClipWithoutClipRun, MaskBackdropOnAlphaMask,
    MaskBackdropNotOpaque, BlendSpaceOnNonIsolatedGroup, StructureInSoftMask, UnexpectedUnknownOp,
    ClusterOutOfBounds, ClusterNotCharBoundary, GlyphArrayLengthMismatch, GroupTooDeep,
    UnknownPageTarget, InvalidHeadingLevel, InvalidOmissionKind, OutsidePage, InvalidDate, NoQuads,
    DuplicateAnnotationId, UnknownReplyTarget, ReplyCycle>;

// The kind's fixed English message.
std::string message(const ValidationErrorKind& kind);

struct ValidationError {
    std::string locator;
    ValidationErrorKind kind;

    // "{locator}: {message}".
    std::string to_string() const;
};

// What the resource pass learns and the page pass reads. Refers to the
// document's tables: valid while the document lives and is unchanged.
struct ValidationContext {
    std::span<const color::IccProfile> icc_profiles;
    std::span<const color::ColorSpaceResource> color_spaces;
    std::size_t font_count = 0;
    std::size_t image_count = 0;
    std::size_t page_count = 0;
    // The document's minor version is newer than this build's.
    bool newer_minor = false;
};

// Header and resource tables, with `page_count` as the number of pages.
std::expected<ValidationContext, ValidationError> validate_resources(
    const document::Document& document, std::size_t page_count);

// The same pass under the name the streaming page writers use.
inline std::expected<ValidationContext, ValidationError> validate_header(
    const document::Document& document, std::size_t page_count) {
    return validate_resources(document, page_count);
}

// One page (zero-based `page_index`) against a context from validate_resources.
std::expected<void, ValidationError> validate_page(const ValidationContext& context,
                                                   std::size_t page_index,
                                                   const document::Page& page);

}  // namespace pelkrender_ir::validate
