#include "base/numtext.hpp"
#include <fmt/format.h>

#include "pelkrender_ir/validate.hpp"
#include "validate_detail.hpp"

namespace pelkrender_ir::validate {
namespace {

using detail::quoted;

struct Message {
    std::string operator()(const UnsupportedIrVersion& k) const {
        return fmt::format("ir_version {}.{} is not supported (expected major version {})",
                           k.found.major, k.found.minor, document::IrVersion::current().major);
    }
    std::string operator()(const NoPages&) const { return "document has no pages"; }
    std::string operator()(const NonFinite& k) const { return fmt::format("{} is not finite", k.field); }
    std::string operator()(const NotPositive& k) const {
        return fmt::format("{} must be > 0, got {}", k.field, base::numtext::plain(k.value));
    }
    std::string operator()(const Negative& k) const {
        return fmt::format("{} must be >= 0, got {}", k.field, base::numtext::plain(k.value));
    }
    std::string operator()(const OutOfRange& k) const {
        return fmt::format("{} must be in [{}, {}], got {}", k.field, base::numtext::plain(k.min),
                           base::numtext::plain(k.max), base::numtext::plain(k.value));
    }
    std::string operator()(const EmptyString& k) const { return fmt::format("{} must not be empty", k.field); }
    std::string operator()(const EmptyResourceData&) const { return "embedded resource data is empty"; }
    std::string operator()(const MissingUnitsPerEm&) const {
        return "embedded font must declare units_per_em";
    }
    std::string operator()(const ZeroUnitsPerEm&) const { return "units_per_em must not be 0"; }
    std::string operator()(const InvalidFontWeight& k) const {
        return fmt::format("font weight {} is outside 1..=1000", k.weight);
    }
    std::string operator()(const ZeroIntrinsicSize&) const {
        return "intrinsic image size has a zero dimension";
    }
    std::string operator()(const PathMissingMoveTo&) const { return "path does not start with move_to"; }
    std::string operator()(const NoGradientStops&) const { return "gradient has no stops"; }
    std::string operator()(const GradientStopsOutOfOrder& k) const {
        return fmt::format("gradient stop {} has a smaller offset than its predecessor", k.index);
    }
    std::string operator()(const DegenerateGradient&) const {
        return "gradient geometry is degenerate and defines no colors";
    }
    std::string operator()(const ZeroDashPattern&) const { return "dash array is empty or all zero"; }
    std::string operator()(const OddDashArray& k) const {
        return fmt::format("dash array has odd length {}; repeat it to make it even", k.len);
    }
    std::string operator()(const UnknownFont& k) const {
        return fmt::format("font id {} is not in the font table ({} fonts)", k.id, k.font_count);
    }
    std::string operator()(const UnknownImage& k) const {
        return fmt::format("image id {} is not in the image table ({} images)", k.id, k.image_count);
    }
    std::string operator()(const UnknownIccProfile& k) const {
        return fmt::format("ICC profile id {} is not in the profile table ({} profiles)", k.id,
                           k.profile_count);
    }
    std::string operator()(const UnknownColorSpace& k) const {
        return fmt::format("color space id {} is not in the color space table ({} color spaces)",
                           k.id, k.color_space_count);
    }
    std::string operator()(const InvalidIccComponents& k) const {
        return fmt::format("ICC profile has {} components, not 1, 3, or 4", k.components);
    }
    std::string operator()(const ComponentCount& k) const {
        return fmt::format("{} has {} entries, expected {}", k.field, k.found, k.expected);
    }
    std::string operator()(const InvalidRange& k) const {
        return fmt::format("{} has a non-finite bound or min > max", k.field);
    }
    std::string operator()(const InvalidAlternateSpace&) const {
        return "alternate space must not be a Separation or DeviceN space";
    }
    std::string operator()(const DuplicateColorant& k) const {
        return fmt::format("colorant {} appears more than once", quoted(k.name));
    }
    std::string operator()(const SampledFunctionShape& k) const {
        return fmt::format("sampled function maps {} inputs to {} outputs, expected {} to {}",
                           k.inputs, k.outputs, k.expected_inputs, k.expected_outputs);
    }
    std::string operator()(const SampledFunctionTooFewSamples& k) const {
        return fmt::format("sampled function dimension {} has {} samples, need at least 2",
                           k.dimension, k.size);
    }
    std::string operator()(const SampleCountMismatch& k) const {
        if (k.expected) {
            return fmt::format("sampled function has {} samples, expected {}", k.found, *k.expected);
        }
        return fmt::format("sampled function size overflows ({} samples given)", k.found);
    }
    std::string operator()(const TextPaintMismatch& k) const {
        return fmt::format("{} must be present exactly when the text render mode uses it", k.field);
    }
    std::string operator()(const TextClipModeOutsideClip&) const {
        return "glyph run op uses a clip-adding render mode outside a text clip";
    }
    std::string operator()(const TextClipWithoutClipRun&) const {
        return "text clip has no run whose render mode adds to the clip";
    }
    std::string operator()(const MaskBackdropOnAlphaMask&) const { return "alpha soft mask has a backdrop"; }
    std::string operator()(const MaskBackdropNotOpaque&) const { return "soft mask backdrop is not opaque"; }
    std::string operator()(const BlendSpaceOnNonIsolatedGroup&) const {
        return "non-isolated group declares a blend space";
    }
    std::string operator()(const StructureInSoftMask&) const { return "soft mask group has a structure tag"; }
    std::string operator()(const UnexpectedUnknownOp& k) const {
        return fmt::format("op kind {} is not part of IR {}.{} or earlier", quoted(k.kind),
                           document::IrVersion::current().major, document::IrVersion::current().minor);
    }
    std::string operator()(const ClusterOutOfBounds& k) const {
        return fmt::format("glyph {} cluster {} is outside the {}-byte text", k.glyph, k.cluster,
                           k.text_len);
    }
    std::string operator()(const ClusterNotCharBoundary& k) const {
        return fmt::format("glyph {} cluster {} is not on a UTF-8 character boundary", k.glyph,
                           k.cluster);
    }
    std::string operator()(const GlyphArrayLengthMismatch& k) const {
        return fmt::format(
            "shaped glyph arrays differ in length: {} glyph ids, {} advances, {} offsets, {} clusters",
            k.glyph_ids, k.advances, k.offsets, k.clusters);
    }
    std::string operator()(const GroupTooDeep& k) const {
        return fmt::format("groups nest deeper than {} levels", k.max);
    }
    std::string operator()(const UnknownPageTarget& k) const {
        return fmt::format("link targets page index {} but the document has {} pages", k.index,
                           k.page_count);
    }
    std::string operator()(const InvalidHeadingLevel& k) const {
        return fmt::format("heading level {} is outside 1..=6", k.level);
    }
    std::string operator()(const InvalidOmissionKind& k) const {
        return fmt::format("omission kind {} does not match ^[a-z][a-z0-9_.-]*$", quoted(k.kind));
    }
    std::string operator()(const OutsidePage& k) const {
        return fmt::format("{} extends outside the page", k.field);
    }
    std::string operator()(const InvalidDate& k) const {
        return fmt::format("{} is not a YYYY-MM-DDTHH:MM:SS date with a Z or +HH:MM offset", k.field);
    }
    std::string operator()(const NoQuads&) const { return "text markup annotation has no quads"; }
    std::string operator()(const DuplicateAnnotationId& k) const {
        return fmt::format("annotation id {} appears more than once on the page", quoted(k.id));
    }
    std::string operator()(const UnknownReplyTarget& k) const {
        return fmt::format("reply_to {} names no annotation on the page", quoted(k.id));
    }
    std::string operator()(const ReplyCycle&) const {
        return "reply_to chain loops back to this annotation";
    }
};

}  // namespace

std::string message(const ValidationErrorKind& kind) { return std::visit(Message{}, kind); }

std::string ValidationError::to_string() const {
    return fmt::format("{}: {}", locator, message(kind));
}

}  // namespace pelkrender_ir::validate
