#pragma once
// The guard that keeps far-away geometry out of the rasteriser: shapes that
// reach beyond a 2^20-pixel band around the target are mapped to device
// space and clipped to the band first.
#include <cstdint>
#include <optional>
#include <vector>

#include "pelkrender_raster/path.hpp"

namespace pelkrender_raster::guard {

inline constexpr double kBand = 1048576.0;  // 2^20 pixels
// The band the drawing code uses with Cairo, whose scan conversion loses
// shapes that reach about 2^16 pixels from the origin: 2^15 around each tile
// of at most 32767 pixels a side.
inline constexpr double kRasteriserBand = 32768.0;
inline constexpr int kMaxHalvings = 128;

// The four corners of `bounds` grown by `margin`, mapped by `t`, lie in
// [-2^20, width + 2^20] x [-2^20, height + 2^20]; corners with a non-finite
// coordinate are not judged. `band` replaces 2^20; (ox, oy) is subtracted
// from every mapped point (a tile's origin).
bool in_band(const Bounds& bounds, const Transform& t, std::uint32_t width, std::uint32_t height, double margin,
             double band = kBand, double ox = 0.0, double oy = 0.0);

// The path mapped to device pixels in double precision, less (ox, oy);
// nothing when a point is not finite.
std::optional<DevicePath> map_path(const Path& path, const Transform& t, double ox = 0.0, double oy = 0.0);

// Clips a device path to the guard band: every contour closed, segments that
// reach beyond the band but meet the page subdivided, then clipped against
// the band's four half-planes. Nothing when fewer than two commands or no
// finite bounds remain.
std::optional<DevicePath> guard_clip(const DevicePath& path, std::uint32_t width, std::uint32_t height,
                                     double band = kBand);

}  // namespace pelkrender_raster::guard

namespace pelkrender_raster::guard {

// An open or closed polyline in device pixels.
struct Polyline {
    std::vector<BasicPoint<double>> points;
    bool closed = false;
};

// Lengths along a device displacement as the stroke measures them (the
// user-space length of the displacement).
struct LengthMap {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0;  // inverse linear part
    double length(double dx, double dy) const;
};

// For strokes that reach beyond the band: the device path flattened to
// polylines (curves subdivided like guard_clip, then cut into at most 256
// chords within a quarter pixel), dashed with lengths measured by `lengths`
// when `dash` is given, and each polyline clipped to the band. Contours that
// stay whole keep their closing; cut ones become open pieces whose cut ends
// lie on the band, far outside the page.
std::vector<Polyline> band_polylines(const DevicePath& path, std::uint32_t width, std::uint32_t height,
                                     const std::optional<StrokeDash>& dash, const LengthMap& lengths,
                                     double band = kBand);

}  // namespace pelkrender_raster::guard
