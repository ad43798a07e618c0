#pragma once
// Fills and strokes through the rasteriser, each behind the guard.
#include <cairo.h>

#include <memory>

#include "pelkrender_ir/path.hpp"
#include "pelkrender_raster/layer.hpp"
#include "pelkrender_raster/path.hpp"

namespace pelkrender_raster {

struct PatternDelete {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDelete>;

// The rasteriser's paint: a shader (in the op's user space), source-over.
// A null shader paints nothing.
struct RasterPaint {
    Pattern shader;
    bool anti_alias = true;
};

RasterPaint solid_paint(double r, double g, double b, double a);

// Touches the path's device region grown by `reach` user units, mapped by `t`.
void touch_path(RasterLayer& layer, const Path& path, float reach, const Transform& t);

// Fills: when the path stays within the guard band, as it is under `t`;
// otherwise mapped to device pixels and clipped to the band first.
void guarded_fill(RasterLayer& layer, const Path& path, const RasterPaint& paint, pelkrender_ir::path::FillRule rule,
                  const Transform& t);
// Strokes, guarded the same way.
void guarded_stroke(RasterLayer& layer, const Path& path, const RasterPaint& paint, const Stroke& stroke,
                    const Transform& t);

// Touch, then guarded fill or stroke.
void fill_path_with_paint(RasterLayer& layer, const Path& path, const RasterPaint& paint,
                          pelkrender_ir::path::FillRule rule, const Transform& t);
void stroke_path_with_paint(RasterLayer& layer, const Path& path, const RasterPaint& paint, const Stroke& stroke,
                            const Transform& t);
// A path in device pixels filled with the non-zero rule and the given
// anti-aliasing; the paint's shader keeps its placement under `t`.
void fill_device_path_with_paint(RasterLayer& layer, const Path& device, const RasterPaint& paint, bool anti_alias,
                                 const Transform& t);

}  // namespace pelkrender_raster
