// Canonical shapes producers build over and over: lines, rectangles,
// rectangular clips, dash patterns and groups with one member replaced.
#include <utility>

#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"

namespace pelkrender_ir {

path::Path path::Path::line(Point from, Point to) {
    return Path{{MoveTo{from}, LineTo{to}}};
}

path::Path path::Path::rect(const Rect& r) {
    const double right = r.x + r.width;
    const double bottom = r.y + r.height;
    return Path{{
        MoveTo{Point{r.x, r.y}},
        LineTo{Point{right, r.y}},
        LineTo{Point{right, bottom}},
        LineTo{Point{r.x, bottom}},
        Close{},
    }};
}

op::Clip op::Clip::rect(const Rect& r) {
    return Clip{PathClip{path::Path::rect(r), path::FillRule::NonZero}};
}

paint::Dash paint::Dash::make(std::vector<double> array, double phase) {
    if (array.size() % 2 != 0) {
        const std::size_t n = array.size();
        array.reserve(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            array.push_back(array[i]);
        }
    }
    return Dash{std::move(array), phase};
}

op::Group op::Group::with_clip(Clip c) && {
    clip = std::move(c);
    return std::move(*this);
}

op::Group op::Group::with_clip(Clip c) const& { return Group(*this).with_clip(std::move(c)); }

op::Group op::Group::with_soft_mask(SoftMask mask) && {
    soft_mask = Box<SoftMask>(std::move(mask));
    return std::move(*this);
}

op::Group op::Group::with_soft_mask(SoftMask mask) const& {
    return Group(*this).with_soft_mask(std::move(mask));
}

op::Group op::Group::with_structure(annotation::StructureTag tag) && {
    structure = std::move(tag);
    return std::move(*this);
}

op::Group op::Group::with_structure(annotation::StructureTag tag) const& {
    return Group(*this).with_structure(std::move(tag));
}

}  // namespace pelkrender_ir
