#pragma once
// The operation interpreter: render IR operations to content-stream text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::painter {

using pelkrender_ir::geometry::Affine;

struct Painter {
    std::optional<std::uint64_t> owner_form;
    std::optional<std::uint64_t> current_element;
    std::string content;
    std::vector<std::uint64_t> marked_refs;
    renderer::Renderer* renderer = nullptr;
    std::uint64_t page_index = 0;
    renderer::ResourceSet resources;
    Affine ctm;
    Affine stream_to_page;
    bool marking = true;

    // A painter for a page's content of the given height.
    static Painter for_page(renderer::Renderer& r, std::uint64_t page_index, double height);

    void paint_ops(const pelkrender_ir::op::OpList& ops, std::string_view parent_locator);
    void paint_ops(const std::vector<pelkrender_ir::op::Op>& ops, std::string_view parent_locator);
    void paint_op(const pelkrender_ir::op::Op& op, std::string_view locator);
};

// Result of setting a paint.
struct Painted {
    bool ext_gstate = false;
};
struct Unavailable {};
using SetPaint = std::variant<Painted, Unavailable>;

// Names an ExtGState object in the painter's resources.
std::string name_ext_gstate(Painter& p, std::uint64_t number);
// The current user space to page space.
Affine full_transform(const Painter& p);
void write_path(std::string& content, const std::vector<pelkrender_ir::path::PathSegment>& segments);
void write_stroke_style(std::string& content, const pelkrender_ir::paint::StrokeStyle& style);
bool set_alpha(Painter& p, std::uint8_t alpha, bool stroking);
SetPaint set_paint(Painter& p, const pelkrender_ir::paint::Paint& paint, bool stroking, std::string_view locator);
void write_clip(Painter& p, const pelkrender_ir::op::Clip& clip, std::string_view locator);
void paint_group(Painter& p, const pelkrender_ir::op::Group& group, std::string_view locator);

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Box&) const = default;
};
std::optional<Box> page_area_in_user_space(const Affine& m, double width, double height, double margin);

// The resource name ("X9", "P12", ...) of an object in a category, added once.
std::string name_resource(std::map<std::string, std::uint64_t>& category, std::string_view prefix,
                          std::uint64_t number);
// The /CS operand of a group or interpolation space ("/DeviceRGB" for none).
std::string group_space(Painter& p, const std::optional<pelkrender_ir::color::ColorSpace>& space);

// Gradient and image paints as shading and tiling patterns.
SetPaint set_pattern_paint(Painter& p, const pelkrender_ir::paint::Paint& paint, bool stroking,
                           std::string_view locator);
// "P{n}" in the Pattern category, then the pattern colour operators.
void pattern_paint(Painter& p, std::uint64_t pattern, bool stroking);
// The embedded image of an index, or none with an omission.
std::optional<renderer::EmbeddedImage> image_xobject(renderer::Renderer& r, std::uint32_t index,
                                                     std::string_view locator);
// "q w 0 0 h x y cm /name Do Q\n".
std::string place_image(std::string_view name, double width, double height, double x, double y);
struct PadSegment {
    double start = 0, end = 0, offset = 0, extent = 0;
    bool operator==(const PadSegment&) const = default;
};
// The regions of a pad image cell along one axis: the image, and the first and
// last pixel rows or columns stretched over what lies before and after it.
std::vector<PadSegment> pad_segments(double low, double high, double size, double pixels);
// An image operation: the image placed in its rectangle, or the placeholder.
void paint_image(Painter& p, const pelkrender_ir::op::ImageOp& image, std::string_view locator);

}  // namespace pelkrender_pdf::painter
