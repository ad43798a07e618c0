#include "pelkrender_effects/model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numtext.hpp"

namespace pelkrender_effects::model {

namespace {

std::optional<double> parse_finite(std::string_view text) {
    const auto v = base::numtext::parse_f64(text, base::numtext::kPlainFloat);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v;
}

constexpr std::array<std::string_view, 9> kAlignNames = {"tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"};

ShadowAlign read_align(const Element& element) {
    const auto text = element.attribute("algn");
    if (!text) return {};
    return ShadowAlign::parse(*text).value_or(ShadowAlign{});
}

double degrees(const Element& element, std::string_view name, double fallback) {
    const auto v = read_number(element, name);
    return v ? *v / 60000.0 : fallback;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const Element* first_child(const Element& element, std::string_view name) {
    for (std::size_t i = 0; i < element.child_count(); ++i)
        if (element.child(i).local_name() == name) return &element.child(i);
    return nullptr;
}

}  // namespace

std::optional<double> read_number(const Element& element, std::string_view name) {
    const auto text = element.attribute(name);
    if (!text) return std::nullopt;
    return parse_finite(*text);
}

double read_non_negative(const Element& element, std::string_view name) {
    return std::max(read_number(element, name).value_or(0.0), 0.0);
}

std::optional<double> read_fraction(const Element& element, std::string_view name) {
    const auto text = element.attribute(name);
    if (!text) return std::nullopt;
    const bool percent = !text->empty() && text->back() == '%';
    const auto v = parse_finite(percent ? text->substr(0, text->size() - 1) : *text);
    if (!v) return std::nullopt;
    const double r = *v / (percent ? 100.0 : 100000.0);
    if (!std::isfinite(r)) return std::nullopt;
    return r;
}

bool read_rot_with_shape(const Element& element) {
    const auto text = element.attribute("rotWithShape");
    if (!text) return true;
    if (*text == "0" || *text == "off" || *text == "false") return false;
    return true;
}

std::optional<ShadowAlign> ShadowAlign::parse(std::string_view text) {
    for (std::size_t i = 0; i < kAlignNames.size(); ++i)
        if (kAlignNames[i] == text) return ShadowAlign{static_cast<Value>(i)};
    return std::nullopt;
}

double ShadowAlign::fx() const { return static_cast<int>(value) % 3 * 0.5; }
double ShadowAlign::fy() const { return static_cast<int>(value) / 3 * 0.5; }

OuterShadow OuterShadow::parse(const Element& e) {
    OuterShadow s;
    s.blur_rad = read_non_negative(e, "blurRad");
    s.dist = read_non_negative(e, "dist");
    s.dir = degrees(e, "dir", s.dir);
    s.sx = read_fraction(e, "sx").value_or(s.sx);
    s.sy = read_fraction(e, "sy").value_or(s.sy);
    s.kx = degrees(e, "kx", s.kx);
    s.ky = degrees(e, "ky", s.ky);
    s.algn = read_align(e);
    s.rot_with_shape = read_rot_with_shape(e);
    return s;
}

Reflection Reflection::parse(const Element& e) {
    Reflection r;
    r.blur_rad = read_non_negative(e, "blurRad");
    r.st_a = read_fraction(e, "stA").value_or(r.st_a);
    r.end_a = read_fraction(e, "endA").value_or(r.end_a);
    r.st_pos = read_fraction(e, "stPos").value_or(r.st_pos);
    r.end_pos = read_fraction(e, "endPos").value_or(r.end_pos);
    r.dist = read_non_negative(e, "dist");
    r.dir = degrees(e, "dir", r.dir);
    r.fade_dir = degrees(e, "fadeDir", r.fade_dir);
    r.sx = read_fraction(e, "sx").value_or(r.sx);
    r.sy = read_fraction(e, "sy").value_or(r.sy);
    r.kx = degrees(e, "kx", r.kx);
    r.ky = degrees(e, "ky", r.ky);
    r.algn = read_align(e);
    r.rot_with_shape = read_rot_with_shape(e);
    return r;
}

std::optional<Colour> srgb_child_colour(const Element& element) {
    const Element* clr = first_child(element, "srgbClr");
    if (!clr) return std::nullopt;
    const auto val = clr->attribute("val");
    if (!val || val->size() != 6) return std::nullopt;
    Colour rgb = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit((*val)[2 * i]), lo = hex_digit((*val)[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb |= Colour(hi * 16 + lo) << (8 * i);
    }
    Colour alpha = 255;
    if (const Element* a = first_child(*clr, "alpha"))
        if (const auto v = read_number(*a, "val"))
            alpha = Colour(std::clamp(std::round(*v / 100000.0 * 255.0), 0.0, 255.0));
    return rgb | alpha << 24;
}

}  // namespace pelkrender_effects::model
