#include "pelkrender_pdf/shading.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace pelkrender_pdf::shading {

using writer::push_real;

namespace {

std::string join(const std::vector<double>& values) {
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ' ';
        push_real(s, values[i]);
    }
    return s;
}

struct Segment {
    double t;
    std::size_t a, b;
};

}  // namespace

std::uint64_t write_shading(renderer::Renderer& r, const ShadingRequest& q, std::string_view color_space) {
    auto& pdf = r.pdf;
    const std::size_t n = std::min(q.offsets.size(), q.colors.size());
    std::uint64_t function = 0;
    if (n == 0) {
        function = pdf.add_object("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 0] /N 1 >>");
    } else {
        std::vector<Segment> segments;
        if (q.offsets[0] > 0) segments.push_back({q.offsets[0], 0, 0});
        for (std::size_t i = 1; i < n; ++i) {
            const double last = segments.empty() ? 0.0 : segments.back().t;
            if (q.offsets[i] > last) segments.push_back({q.offsets[i], i - 1, i});
        }
        if (segments.empty() || segments.back().t < 1) segments.push_back({1.0, n - 1, n - 1});
        std::vector<std::uint64_t> functions;
        for (const auto& s : segments)
            functions.push_back(pdf.add_object(fmt::format("<< /FunctionType 2 /Domain [0 1] /C0 [{}] /C1 [{}] /N 1 >>",
                                                           join(q.colors[s.a]), join(q.colors[s.b]))));
        if (functions.size() == 1) {
            function = functions[0];
        } else {
            std::vector<double> bounds;
            std::string encode;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (i + 1 < segments.size()) bounds.push_back(segments[i].t);
                if (i) encode += ' ';
                encode += "0 1";
            }
            function = pdf.add_object(
                fmt::format("<< /FunctionType 3 /Domain [0 1] /Functions [{}] /Bounds [{}] /Encode [{}] >>",
                            writer::refs(functions), join(bounds), encode));
        }
    }
    if (q.extend != pelkrender_ir::paint::Extend::Pad) {
        const double k0 = std::floor(q.t0);
        double k1 = std::ceil(q.t1);
        if (k1 <= k0) k1 = k0 + 1;
        // The caller bounds the period count; counting by index keeps the
        // loop finite even where k0 + 1 rounds back to k0.
        const auto count = static_cast<std::uint64_t>(std::max(1.0, k1 - k0));
        if (!(k0 == 0 && count == 1)) {
            std::vector<std::uint64_t> functions;
            std::vector<double> bounds;
            std::string encode;
            for (std::uint64_t i = 0; i < count; ++i) {
                const double k = k0 + double(i);
                functions.push_back(function);
                if (i > 0) {
                    bounds.push_back(k);
                    encode += ' ';
                }
                const bool odd = std::fmod(std::fabs(k), 2.0) == 1.0;
                encode += q.extend == pelkrender_ir::paint::Extend::Reflect && odd ? "1 0" : "0 1";
            }
            function = pdf.add_object(
                fmt::format("<< /FunctionType 3 /Domain [{} {}] /Functions [{}] /Bounds [{}] /Encode [{}] >>",
                            writer::real(k0), writer::real(k1), writer::refs(functions), join(bounds), encode));
        }
    }
    std::vector<double> coords;
    int type = 2;
    if (const auto* a = std::get_if<Axial>(&q.geometry)) {
        for (const double t : {q.t0, q.t1}) {
            coords.push_back(a->x0 + (a->x1 - a->x0) * t);
            coords.push_back(a->y0 + (a->y1 - a->y0) * t);
        }
    } else {
        const auto& g = std::get<Radial>(q.geometry);
        type = 3;
        for (const double t : {q.t0, q.t1}) {
            coords.push_back(g.cx0 + (g.cx1 - g.cx0) * t);
            coords.push_back(g.cy0 + (g.cy1 - g.cy0) * t);
            const double radius = g.r0 + (g.r1 - g.r0) * t;
            coords.push_back(radius > 0 ? radius : 0.0);
        }
    }
    return pdf.add_object(fmt::format(
        "<< /ShadingType {} /ColorSpace {} /Coords [{}] /Domain [{} {}] /Function {} 0 R /Extend [true true] >>", type,
        color_space, join(coords), writer::real(q.t0), writer::real(q.t1), function));
}

}  // namespace pelkrender_pdf::shading
