#pragma once
// The effect values read from DrawingML effect elements: outer shadows,
// reflections and their alignment, plus the attribute and colour readers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pelkrender_effects::model {

// One element of the caller's XML tree. Names are local names (no prefix).
class Element {
public:
    virtual ~Element() = default;
    virtual std::string_view local_name() const = 0;
    // The text of the first attribute with this local name.
    virtual std::optional<std::string_view> attribute(std::string_view local_name) const = 0;
    // Child elements only, in document order.
    virtual std::size_t child_count() const = 0;
    virtual const Element& child(std::size_t index) const = 0;
};

// Straight RGBA: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
using Colour = std::uint32_t;
inline constexpr Colour kOpaqueBlack = 0xFF000000u;

// Reads the colour of an effect element.
using ColourReader = std::function<std::optional<Colour>(const Element&)>;

// Attribute readers; the lengths stay in the XML's units.
std::optional<double> read_number(const Element& element, std::string_view name);
// Missing, unparsable and negative values give 0.
double read_non_negative(const Element& element, std::string_view name);
// "50%" and "50000" are both 0.5.
std::optional<double> read_fraction(const Element& element, std::string_view name);
// "1", "on", "true" and "0", "off", "false"; anything else is true.
bool read_rot_with_shape(const Element& element);

// The anchor of a scaled or skewed shadow or reflection.
struct ShadowAlign {
    enum class Value : std::uint8_t { Tl, T, Tr, L, Ctr, R, Bl, B, Br };
    Value value = Value::B;

    // The exact lower-case names "tl" .. "br".
    static std::optional<ShadowAlign> parse(std::string_view text);
    // The anchor's fractions of the box: 0, 0.5 or 1.
    double fx() const;
    double fy() const;
    bool operator==(const ShadowAlign&) const = default;
};

// One outer shadow; lengths in EMU, angles in degrees, scales as fractions.
struct OuterShadow {
    double blur_rad = 0.0;
    double dist = 0.0;
    double dir = 0.0;
    double sx = 1.0;
    double sy = 1.0;
    double kx = 0.0;
    double ky = 0.0;
    ShadowAlign algn;
    bool rot_with_shape = true;

    static OuterShadow parse(const Element& element);
    bool operator==(const OuterShadow&) const = default;
};

// One reflection; lengths in EMU, angles in degrees, the rest fractions
// (not range-checked here).
struct Reflection {
    double blur_rad = 0.0;
    double st_a = 1.0;
    double end_a = 0.0;
    double st_pos = 0.0;
    double end_pos = 1.0;
    double dist = 0.0;
    double dir = 0.0;
    double fade_dir = 90.0;
    double sx = 1.0;
    double sy = 1.0;
    double kx = 0.0;
    double ky = 0.0;
    ShadowAlign algn;
    bool rot_with_shape = true;

    static Reflection parse(const Element& element);
    bool operator==(const Reflection&) const = default;
};

// The colour of the first srgbClr child with its alpha child; nothing for
// other colour forms or a malformed value.
std::optional<Colour> srgb_child_colour(const Element& element);

}  // namespace pelkrender_effects::model
