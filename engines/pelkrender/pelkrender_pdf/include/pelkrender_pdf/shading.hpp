#pragma once
// Axial and radial shadings with their colour functions.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pelkrender_ir/paint.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::shading {

struct Axial {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Radial {
    double r0 = 0, r1 = 0, cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
};
using Geometry = std::variant<Axial, Radial>;

struct ShadingRequest {
    Geometry geometry;
    std::vector<double> offsets;
    std::vector<std::vector<double>> colors;
    double t0 = 0.0;
    double t1 = 1.0;
    pelkrender_ir::paint::Extend extend = pelkrender_ir::paint::Extend::Pad;
};

// Writes the functions and the shading dictionary; returns the shading's number.
std::uint64_t write_shading(renderer::Renderer& r, const ShadingRequest& request, std::string_view color_space);

}  // namespace pelkrender_pdf::shading
