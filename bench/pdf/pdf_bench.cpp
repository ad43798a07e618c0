// A 200-page document of 2,000 fills and strokes per page written as PDF by
// the PDF back end beside Cairo's PDF surface drawing the same shapes, in
// the same run (goal: at least Cairo's pages per second). Cairo is the
// library under python3-cairo's PDF surface, called directly so that the
// reference carries no interpreter time. Also objects per second of the
// object writer alone, and 200 photographs embedded beside Cairo.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/writer.hpp"
#include "pelkrender_raster/raster.hpp"

namespace {

namespace ir = pelkrender_ir;

constexpr int kPages = 200, kShapes = 2000;
constexpr double kW = 595.276, kH = 841.89;

struct Shape {
    bool stroke;
    std::vector<double> pts;  // polygon; a cubic every third point pair when curved
    bool curved;
    ir::paint::Rgba color;
    double width;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> x(0, kW), y(0, kH), d(-25, 25), w(0.3, 4);
        std::uniform_int_distribution<int> b(0, 255), k(0, 3);
        std::vector<Shape> out;
        for (int i = 0; i < kShapes; ++i) {
            Shape s;
            const int kind = k(rng);
            s.stroke = kind >= 2;
            s.curved = kind % 2 == 1;
            const double cx = x(rng), cy = y(rng);
            const int n = s.curved ? 7 : 5;
            for (int j = 0; j < n; ++j) s.pts.insert(s.pts.end(), {cx + d(rng), cy + d(rng)});
            s.color = {std::uint8_t(b(rng)), std::uint8_t(b(rng)), std::uint8_t(b(rng)), 255};
            s.width = w(rng);
            out.push_back(std::move(s));
        }
        return out;
    }();
    return all;
}

ir::path::Path ir_path(const Shape& s) {
    ir::path::Path p;
    p.segments.push_back(ir::path::MoveTo{{s.pts[0], s.pts[1]}});
    if (s.curved) {
        p.segments.push_back(ir::path::CubicTo{{s.pts[2], s.pts[3]}, {s.pts[4], s.pts[5]}, {s.pts[6], s.pts[7]}});
        p.segments.push_back(ir::path::CubicTo{{s.pts[8], s.pts[9]}, {s.pts[10], s.pts[11]}, {s.pts[12], s.pts[13]}});
    } else {
        for (std::size_t i = 2; i < s.pts.size(); i += 2) p.segments.push_back(ir::path::LineTo{{s.pts[i], s.pts[i + 1]}});
    }
    p.segments.push_back(ir::path::Close{});
    return p;
}

const ir::document::Document& document() {
    static const ir::document::Document doc = [] {
        ir::document::Document d;
        ir::document::Page page{{kW, kH}, std::nullopt, {}, {}};
        for (const auto& s : shapes()) {
            if (s.stroke) {
                ir::paint::StrokeStyle st;
                st.width = ir::paint::UserSpace{s.width};
                page.ops.push_back(ir::op::Stroke{ir_path(s), st, s.color});
            } else {
                page.ops.push_back(ir::op::Fill{ir_path(s), ir::path::FillRule::NonZero, s.color});
            }
        }
        d.pages.assign(kPages, page);
        return d;
    }();
    return doc;
}

std::size_t ours() {
    auto out = pelkrender_pdf::PdfBackend::paint(pelkrender_pdf::PdfBackend{}, document());
    if (!out) std::abort();
    return std::get<ir::backend::WholeFile>(out->parts[0]).bytes.size();
}

cairo_status_t count_bytes(void* closure, const unsigned char*, unsigned int length) {
    *static_cast<std::size_t*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

std::size_t cairo_pdf() {
    std::size_t bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(count_bytes, &bytes, kW, kH);
    cairo_t* cr = cairo_create(surface);
    for (int p = 0; p < kPages; ++p) {
        for (const auto& s : shapes()) {
            cairo_move_to(cr, s.pts[0], s.pts[1]);
            if (s.curved) {
                cairo_curve_to(cr, s.pts[2], s.pts[3], s.pts[4], s.pts[5], s.pts[6], s.pts[7]);
                cairo_curve_to(cr, s.pts[8], s.pts[9], s.pts[10], s.pts[11], s.pts[12], s.pts[13]);
            } else {
                for (std::size_t i = 2; i < s.pts.size(); i += 2) cairo_line_to(cr, s.pts[i], s.pts[i + 1]);
            }
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0);
            if (s.stroke) {
                cairo_set_line_width(cr, s.width);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

void BM_200PagesBesideCairo(benchmark::State& state) {
    document();
    std::size_t ours_bytes = 0, cairo_bytes = 0;
    const auto sums = side_by_side::alternate(state, [&] { ours_bytes = ours(); }, [&] { cairo_bytes = cairo_pdf(); });
    const double n = double(state.iterations());
    state.counters["ours_pages_per_s"] = kPages * n / sums.first_s;
    state.counters["cairo_pages_per_s"] = kPages * n / sums.second_s;
    state.counters["ratio"] = sums.second_s / sums.first_s;  // above 1: faster than Cairo
    state.counters["ours_MB"] = double(ours_bytes) / 1e6;
    state.counters["cairo_MB"] = double(cairo_bytes) / 1e6;
}
BENCHMARK(BM_200PagesBesideCairo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 200 photographs (100 JPEG passed through, 100 PNG decoded and deflated
// again), one a page, beside Cairo's PDF surface embedding the same pictures
// (the JPEG bytes attached as mime data, the PNG pixels decoded beforehand),
// in the same run; MB/s of encoded input.
constexpr int kPhotos = 200;
constexpr std::uint32_t kPhotoW = 480, kPhotoH = 360;

struct Photo {
    base::Bytes bytes;
    bool jpeg;
    cairo_surface_t* surface;  // decoded, for Cairo
};

const std::vector<Photo>& photos() {
    static const std::vector<Photo> all = [] {
        std::mt19937 rng(5);
        std::vector<Photo> out;
        for (int i = 0; i < kPhotos; ++i) {
            // Smooth shading with grain, as photographs have.
            pelkrender_raster::RgbImage rgb{base::Bytes(std::size_t{kPhotoW} * kPhotoH * 3), kPhotoW, kPhotoH};
            const double fx = 0.01 + 0.002 * (i % 7), fy = 0.013 + 0.002 * (i % 5);
            for (std::uint32_t y = 0; y < kPhotoH; ++y)
                for (std::uint32_t x = 0; x < kPhotoW; ++x) {
                    const std::size_t at = (std::size_t{y} * kPhotoW + x) * 3;
                    const double v = std::sin(x * fx + i) * std::cos(y * fy) * 90;
                    for (int k = 0; k < 3; ++k)
                        rgb.pixels[at + k] = std::uint8_t(std::clamp(120.0 + v * (k + 1) / 2 + int(rng() % 24), 0.0, 255.0));
                }
            const bool jpeg = i % 2 == 0;
            auto bytes = pelkrender_raster::encode_rgb(rgb, jpeg ? 1 : 0, 85);
            if (!bytes) std::abort();
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kPhotoW), int(kPhotoH));
            cairo_surface_flush(s);
            auto* px = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            for (std::uint32_t y = 0; y < kPhotoH; ++y)
                for (std::uint32_t x = 0; x < kPhotoW; ++x) {
                    const std::size_t at = (std::size_t{y} * kPhotoW + x) * 3;
                    auto* d = reinterpret_cast<std::uint32_t*>(px + std::size_t(y) * stride) + x;
                    *d = 0xFF000000u | rgb.pixels[at] << 16 | rgb.pixels[at + 1] << 8 | rgb.pixels[at + 2];
                }
            cairo_surface_mark_dirty(s);
            out.push_back(Photo{std::move(*bytes), jpeg, s});
            if (jpeg) {
                auto* copy = new base::Bytes(out.back().bytes);
                cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
                                            [](void* p) { delete static_cast<base::Bytes*>(p); }, copy);
            }
        }
        return out;
    }();
    return all;
}

double photo_megabytes() {
    double n = 0;
    for (const auto& p : photos()) n += double(p.bytes.size());
    return n / 1e6;
}

const ir::document::Document& photo_document() {
    static const ir::document::Document doc = [] {
        ir::document::Document d;
        for (std::uint32_t i = 0; i < kPhotos; ++i) {
            const auto& p = photos()[i];
            d.images.push_back(ir::resource::ImageResource{
                ir::resource::EmbeddedImage{std::make_shared<const base::Bytes>(p.bytes)},
                p.jpeg ? "image/jpeg" : "image/png", std::nullopt});
            ir::document::Page page{{kPhotoW * 0.75, kPhotoH * 0.75}, std::nullopt, {}, {}};
            page.ops.push_back(ir::op::ImageOp{{i}, {0, 0, kPhotoW * 0.75, kPhotoH * 0.75}});
            d.pages.push_back(std::move(page));
        }
        return d;
    }();
    return doc;
}

std::size_t ours_photos() {
    auto out = pelkrender_pdf::PdfBackend::paint(pelkrender_pdf::PdfBackend{}, photo_document());
    if (!out || !out->omissions.empty()) std::abort();
    return std::get<ir::backend::WholeFile>(out->parts[0]).bytes.size();
}

std::size_t cairo_photos() {
    std::size_t bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(count_bytes, &bytes, kPhotoW * 0.75, kPhotoH * 0.75);
    cairo_t* cr = cairo_create(surface);
    for (const auto& p : photos()) {
        cairo_save(cr);
        cairo_scale(cr, 0.75, 0.75);
        cairo_set_source_surface(cr, p.surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

void BM_200PhotographsBesideCairo(benchmark::State& state) {
    photo_document();
    std::size_t ours_bytes = 0, cairo_bytes = 0;
    const auto sums =
        side_by_side::alternate(state, [&] { ours_bytes = ours_photos(); }, [&] { cairo_bytes = cairo_photos(); });
    const double n = double(state.iterations());
    state.counters["ours_MB_per_s"] = photo_megabytes() * n / sums.first_s;
    state.counters["cairo_MB_per_s"] = photo_megabytes() * n / sums.second_s;
    state.counters["ratio"] = sums.second_s / sums.first_s;  // above 1: faster than Cairo
    state.counters["input_MB"] = photo_megabytes();
    state.counters["ours_MB"] = double(ours_bytes) / 1e6;
    state.counters["cairo_MB"] = double(cairo_bytes) / 1e6;
}
BENCHMARK(BM_200PhotographsBesideCairo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Small objects through the object writer and finishing.
void BM_ObjectsPerSecond(benchmark::State& state) {
    const std::string body = "<< /Type /Annot /Subtype /Link /Rect [10 732 40 772] /Border [0 0 0] >>";
    for (auto _ : state) {
        pelkrender_pdf::writer::Pdf pdf(std::make_unique<pelkrender_pdf::writer::MemorySpill>());
        for (int i = 0; i < 100000; ++i) pdf.add_object(body);
        if (state.range(0)) pdf.mark_packable(2, 100001);
        base::Bytes out;
        pelkrender_pdf::writer::BytesSink sink(out);
        if (!std::move(pdf).finish_into(sink, {1, ""})) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["objects_per_s"] = benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ObjectsPerSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
