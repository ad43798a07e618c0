#pragma once
// Page operations: fills, strokes, glyph runs, images and nested groups with
// their clips and soft masks. A page's operations form a tree (a group holds
// operations; a soft mask holds a group); every node owns its children, so
// copying an operation copies its whole subtree.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelkrender_ir/annotation.hpp"
#include "pelkrender_ir/box.hpp"
#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"
#include "pelkrender_ir/resource.hpp"
#include "pelkrender_ir/text.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::op {

using geometry::Affine;
using geometry::Rect;

struct Fill {
    path::Path path;
    path::FillRule fill_rule = path::FillRule::NonZero;
    paint::Paint paint;
    bool operator==(const Fill&) const = default;
};

struct Stroke {
    path::Path path;
    paint::StrokeStyle style;
    paint::Paint paint;
    bool operator==(const Stroke&) const = default;
};

// Paints the whole image stretched to cover `rect` (in the current space).
struct ImageOp {
    resource::ImageId image;
    Rect rect;
    bool operator==(const ImageOp&) const = default;
};

// The variants of Clip, in declaration order.
struct PathClip {  // wire name "path"
    path::Path path;
    path::FillRule fill_rule = path::FillRule::NonZero;
    bool operator==(const PathClip&) const = default;
};
struct TextClip {  // wire name "text": the outlines of the clip-adding runs
    std::vector<text::GlyphRun> runs;
    bool operator==(const TextClip&) const = default;
};

struct Clip {
    std::variant<PathClip, TextClip> value;

    // Builder (defined in builder.cpp): the path clip of Path::rect(r), non_zero.
    static Clip rect(const Rect& r);

    bool operator==(const Clip&) const = default;
};

// PDF's sixteen blend modes in PDF's order.
enum class BlendMode : std::uint8_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    ColorBurn = 7,
    HardLight = 8,
    SoftLight = 9,
    Difference = 10,
    Exclusion = 11,
    Hue = 12,
    Saturation = 13,
    Color = 14,
    Luminosity = 15,
};

enum class SoftMaskKind : std::uint8_t { Alpha = 0, Luminosity = 1 };

struct Group;
struct SoftMask;
struct UnknownOp;

// Variants in declaration order: fill, stroke, glyph_run, image, group, and
// an operation of a kind this build does not know.
using Op = std::variant<Fill, Stroke, text::GlyphRun, ImageOp, Group, UnknownOp>;

// An operation of a newer minor IR version: its kind name and its payload,
// kept as a JSON value (objects hold their members in ascending byte order of
// their keys), never interpreted.
struct UnknownOp {
    std::string kind;

    UnknownOp();  // empty kind, null payload
    UnknownOp(std::string kind, nlohmann::json payload);
    UnknownOp(const UnknownOp& other);
    UnknownOp(UnknownOp&& other) noexcept;
    UnknownOp& operator=(const UnknownOp& other);
    UnknownOp& operator=(UnknownOp&& other) noexcept;
    ~UnknownOp();

    const nlohmann::json& payload() const;
    nlohmann::json& payload();

    // Same kind and the same payload, where an integer and a float are never
    // equal (5 differs from 5.0).
    bool operator==(const UnknownOp& other) const;

private:
    std::unique_ptr<nlohmann::json> payload_;  // null: a JSON null payload
};

// The operations of a group: a vector whose destruction takes nested groups
// and soft-mask chains apart iteratively, so a deep tree never exhausts the
// stack when it is freed.
struct OpList : std::vector<Op> {
    using std::vector<Op>::vector;
    // Defined below, once Group is complete.
    OpList() noexcept;
    OpList(std::vector<Op> ops) noexcept;
    OpList(const OpList&);
    OpList(OpList&&) noexcept;
    OpList& operator=(const OpList&);
    OpList& operator=(OpList&&) noexcept;
    ~OpList();
};

// Frees a soft mask without recursing down its group's nesting.
void box_dispose(std::unique_ptr<SoftMask>& mask) noexcept;

// A nested list of operations painted as one unit. A default Group is the
// identity transform, no clip, opacity 1, normal, not isolated, not knockout,
// no soft mask, no blend space, no structure tag and no operations.
struct Group {
    Affine transform;                 // group space -> parent space
    std::optional<Clip> clip;         // in the group's own space
    double opacity = 1.0;             // 0 to 1
    BlendMode blend_mode = BlendMode::Normal;
    bool isolated = false;
    bool knockout = false;
    Box<SoftMask> soft_mask;          // empty: no soft mask
    std::optional<color::ColorSpace> blend_space;
    std::optional<annotation::StructureTag> structure;
    OpList ops;

    // Builders (defined in builder.cpp): the same group with that one member
    // replaced; the previous value is dropped.
    [[nodiscard]] Group with_clip(Clip clip) &&;
    [[nodiscard]] Group with_clip(Clip clip) const&;
    [[nodiscard]] Group with_soft_mask(SoftMask mask) &&;
    [[nodiscard]] Group with_soft_mask(SoftMask mask) const&;
    [[nodiscard]] Group with_structure(annotation::StructureTag tag) &&;
    [[nodiscard]] Group with_structure(annotation::StructureTag tag) const&;

    bool operator==(const Group& other) const;
};

// The backdrop a luminosity mask's group is composited over.
struct MaskBackdrop {
    paint::Rgba color;               // sRGB, must be opaque
    std::vector<double> components;  // in the mask group's blend_space
    bool operator==(const MaskBackdrop&) const = default;
};

struct SoftMask {
    SoftMaskKind kind = SoftMaskKind::Alpha;
    Group group;  // in the masked group's space
    std::optional<MaskBackdrop> backdrop;
    std::optional<color::SampledFunction> transfer;  // nothing: identity
    bool operator==(const SoftMask&) const = default;
};


inline OpList::OpList() noexcept = default;
inline OpList::OpList(std::vector<Op> ops) noexcept : std::vector<Op>(std::move(ops)) {}
inline OpList::OpList(const OpList&) = default;
inline OpList::OpList(OpList&&) noexcept = default;
inline OpList& OpList::operator=(const OpList&) = default;
inline OpList& OpList::operator=(OpList&&) noexcept = default;

}  // namespace pelkrender_ir::op

namespace base::wire {
// The five known operation kinds; an UnknownOp carries its own kind name.
template <>
struct Names<pelkrender_ir::op::Op> {
    static constexpr std::array<std::string_view, 5> list{"fill", "stroke", "glyph_run", "image", "group"};
};
template <>
struct Names<decltype(pelkrender_ir::op::Clip::value)> {
    static constexpr std::array<std::string_view, 2> list{"path", "text"};
};
template <>
struct Names<pelkrender_ir::op::BlendMode> {
    static constexpr std::array<std::string_view, 16> list{
        "normal",     "multiply",   "screen",     "overlay",    "darken",     "lighten",
        "color_dodge", "color_burn", "hard_light", "soft_light", "difference", "exclusion",
        "hue",        "saturation", "color",      "luminosity"};
};
template <>
struct Names<pelkrender_ir::op::SoftMaskKind> {
    static constexpr std::array<std::string_view, 2> list{"alpha", "luminosity"};
};
}  // namespace base::wire

namespace pelkrender_ir::op {
// The kind name of an operation: its wire name, or an UnknownOp's own kind.
std::string_view kind_name(const Op& op);
// True for the five kinds this build knows.
constexpr bool is_known_kind(std::string_view kind) { return base::wire::index_of<Op>(kind).has_value(); }

constexpr std::string_view wire_name(const Clip& c) { return base::wire::name(c.value); }
constexpr std::string_view wire_name(BlendMode m) { return base::wire::name(m); }
constexpr std::string_view wire_name(SoftMaskKind k) { return base::wire::name(k); }
constexpr std::optional<BlendMode> parse_blend_mode(std::string_view t) { return base::wire::parse<BlendMode>(t); }
constexpr std::optional<SoftMaskKind> parse_soft_mask_kind(std::string_view t) {
    return base::wire::parse<SoftMaskKind>(t);
}
}  // namespace pelkrender_ir::op
