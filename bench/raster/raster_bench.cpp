// An A4 page at 150 dpi with 20,000 mixed paths and gradients, painted to
// PNG by the raster back end beside `mutool draw -r 150` of the same page
// written as a PDF through Cairo's PDF surface, in the same run (goal: at
// most twice mutool's time). Also the peak heap of a page at the pixel limit.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <random>
#include <string>

#include "../heap_count.hpp"
#include "../side_by_side.hpp"
#include "pelkrender_raster/raster.hpp"
#include "pelkrender_raster/png_rows.hpp"
#include "pelkrender_raster/tiff.hpp"

extern char** environ;

namespace {

namespace ir = pelkrender_ir;
namespace pr = pelkrender_raster;

constexpr int kPaths = 20000;
constexpr double kW = 595.276, kH = 841.89;

// One drawing, kept so that both the IR page and the PDF are made from it.
struct Shape {
    int kind;  // 0 fill polygon, 1 fill curve blob, 2 stroke, 3 linear gradient, 4 radial gradient
    std::vector<double> pts;
    ir::paint::Rgba c1, c2;
    double width;
    int join, cap;
    bool dash;
};

std::vector<Shape> make_shapes() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, kW), y(0, kH), d(-30, 30), w(0.3, 6);
    std::uniform_int_distribution<int> b(0, 255), k(0, 4), s(0, 2);
    std::vector<Shape> out;
    for (int i = 0; i < kPaths; ++i) {
        Shape sh{k(rng), {}, {std::uint8_t(b(rng)), std::uint8_t(b(rng)), std::uint8_t(b(rng)), 255},
                 {std::uint8_t(b(rng)), std::uint8_t(b(rng)), std::uint8_t(b(rng)), 255}, w(rng), s(rng), s(rng),
                 b(rng) % 4 == 0};
        const double cx = x(rng), cy = y(rng);
        const int n = sh.kind == 1 ? 7 : 4;  // a blob: move and two cubics
        for (int j = 0; j < n; ++j) sh.pts.push_back(cx + d(rng)), sh.pts.push_back(cy + d(rng));
        out.push_back(sh);
    }
    return out;
}

ir::path::Path ir_path(const Shape& s) {
    ir::path::Path p;
    p.segments.push_back(ir::path::MoveTo{{s.pts[0], s.pts[1]}});
    if (s.kind == 1) {
        p.segments.push_back(ir::path::CubicTo{{s.pts[2], s.pts[3]}, {s.pts[4], s.pts[5]}, {s.pts[6], s.pts[7]}});
        p.segments.push_back(ir::path::CubicTo{{s.pts[8], s.pts[9]}, {s.pts[10], s.pts[11]}, {s.pts[0], s.pts[1]}});
    } else {
        for (std::size_t j = 2; j < s.pts.size(); j += 2) p.segments.push_back(ir::path::LineTo{{s.pts[j], s.pts[j + 1]}});
    }
    if (s.kind != 2) p.segments.push_back(ir::path::Close{});
    return p;
}

ir::document::Document make_doc(const std::vector<Shape>& shapes) {
    ir::document::Document doc;
    ir::document::Page page;
    page.size = {kW, kH};
    for (const auto& s : shapes) {
        const double x0 = s.pts[0], y0 = s.pts[1];
        switch (s.kind) {
            case 2: {
                ir::paint::StrokeStyle st;
                st.width = ir::paint::UserSpace{s.width};
                st.join = ir::paint::LineJoin(s.join);
                st.cap = ir::paint::LineCap(s.cap);
                if (s.dash) st.dash = ir::paint::Dash{{4, 2}, 0};
                page.ops.push_back(ir::op::Stroke{ir_path(s), st, s.c1});
                break;
            }
            case 3: {
                ir::paint::LinearGradient g;
                g.start = {x0 - 20, y0};
                g.end = {x0 + 20, y0 + 10};
                g.stops = {{0, s.c1, {}}, {1, s.c2, {}}};
                page.ops.push_back(ir::op::Fill{ir_path(s), ir::path::FillRule::NonZero, g});
                break;
            }
            case 4: {
                ir::paint::RadialGradient g;
                g.start_center = g.end_center = {x0, y0};
                g.end_radius = 25;
                g.stops = {{0, s.c1, {}}, {1, s.c2, {}}};
                page.ops.push_back(ir::op::Fill{ir_path(s), ir::path::FillRule::NonZero, g});
                break;
            }
            default: page.ops.push_back(ir::op::Fill{ir_path(s), ir::path::FillRule::NonZero, s.c1});
        }
    }
    doc.pages.push_back(std::move(page));
    return doc;
}

void draw_shapes(cairo_t* cr, const std::vector<Shape>& shapes) {
    auto rgba = [&](const ir::paint::Rgba& c) {
        cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    };
    for (const auto& s : shapes) {
        cairo_move_to(cr, s.pts[0], s.pts[1]);
        if (s.kind == 1) {
            cairo_curve_to(cr, s.pts[2], s.pts[3], s.pts[4], s.pts[5], s.pts[6], s.pts[7]);
            cairo_curve_to(cr, s.pts[8], s.pts[9], s.pts[10], s.pts[11], s.pts[0], s.pts[1]);
        } else {
            for (std::size_t j = 2; j < s.pts.size(); j += 2) cairo_line_to(cr, s.pts[j], s.pts[j + 1]);
        }
        if (s.kind != 2) cairo_close_path(cr);
        const double x0 = s.pts[0], y0 = s.pts[1];
        cairo_pattern_t* p = nullptr;
        if (s.kind == 3) p = cairo_pattern_create_linear(x0 - 20, y0, x0 + 20, y0 + 10);
        if (s.kind == 4) p = cairo_pattern_create_radial(x0, y0, 0, x0, y0, 25);
        if (p) {
            cairo_pattern_add_color_stop_rgba(p, 0, s.c1.r / 255.0, s.c1.g / 255.0, s.c1.b / 255.0, s.c1.a / 255.0);
            cairo_pattern_add_color_stop_rgba(p, 1, s.c2.r / 255.0, s.c2.g / 255.0, s.c2.b / 255.0, s.c2.a / 255.0);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
        } else {
            rgba(s.c1);
        }
        if (s.kind == 2) {
            cairo_set_line_width(cr, s.width);
            cairo_set_line_join(cr, s.join == 1 ? CAIRO_LINE_JOIN_ROUND : s.join == 2 ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
            cairo_set_line_cap(cr, s.cap == 1 ? CAIRO_LINE_CAP_ROUND : s.cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
            const double dash[] = {4, 2};
            cairo_set_dash(cr, dash, s.dash ? 2 : 0, 0);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    }
}

void write_pdf(const std::vector<Shape>& shapes, const std::string& file) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kW, kH);
    cairo_t* cr = cairo_create(surface);
    draw_shapes(cr, shapes);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

bool run_tool(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return false;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool run_mutool(const std::string& pdf, const std::string& png) {
    return run_tool({"mutool", "draw", "-q", "-r", "150", "-o", png.c_str(), pdf.c_str()});
}

void BM_A4Page150DpiBesideMutool(benchmark::State& state) {
    const auto shapes = make_shapes();
    const auto doc = make_doc(shapes);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string pdf = (dir / ("pelk_raster_bench_" + std::to_string(getpid()) + ".pdf")).string();
    const std::string png = (dir / ("pelk_raster_bench_" + std::to_string(getpid()) + ".png")).string();
    write_pdf(shapes, pdf);
    auto backend = pr::RasterBackend::make(nullptr, 150, pr::RasterFormat::png());
    if (!backend || !run_mutool(pdf, png)) {
        state.SkipWithError("mutool draw is not available");
        return;
    }
    std::size_t bytes = 0;
    const auto [ours_s, mutool_s] = side_by_side::alternate(
        state,
        [&] {
            auto out = backend->paint(doc);
            bytes = out ? std::get<ir::backend::PageFile>(out->parts[0]).bytes.size() : 0;
            benchmark::DoNotOptimize(bytes);
        },
        [&] { run_mutool(pdf, png); });
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours_s / n * 1e3;
    state.counters["mutool_ms"] = mutool_s / n * 1e3;
    state.counters["ratio"] = ours_s / mutool_s;
    state.counters["png_KB"] = double(bytes) / 1e3;
    std::filesystem::remove(pdf);
    std::filesystem::remove(png);
}
BENCHMARK(BM_A4Page150DpiBesideMutool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A page of 11584 x 11586 pixels (just under the limit) with a few shapes:
// the peak heap of painting and encoding it.
void BM_PixelLimitPagePeakHeap(benchmark::State& state) {
    ir::document::Document doc;
    ir::document::Page page;
    page.size = {11584, 11586};
    page.ops.push_back(ir::op::Fill{ir::path::Path::rect({100, 100, 5000, 3000}), ir::path::FillRule::NonZero,
                                    ir::paint::Rgba{10, 20, 30, 200}});
    doc.pages.push_back(std::move(page));
    const auto kind = state.range(0) == 0 ? pr::RasterFormat::png() : pr::RasterFormat::bmp();
    auto backend = pr::RasterBackend::make(nullptr, 72, kind);
    for (auto _ : state) {
        g_peak.store(g_live.load());
        const auto before = g_live.load();
        auto out = backend->paint(doc);
        benchmark::DoNotOptimize(out);
        state.counters["peak_MiB"] = double(g_peak.load() - before) / (1 << 20);
    }
}
BENCHMARK(BM_PixelLimitPagePeakHeap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Three A4 pages at 300 dpi (each a slice of the shapes drawn by Cairo onto
// white) written as one TIFF, beside tiffcp compressing the same pages from an
// uncompressed TIFF with the same predictor and strips (goal: within 1.5x).
void BM_ThreePageTiffBesideTiffcp(benchmark::State& state) {
    const bool deflate = state.range(0) == 1;
    const auto shapes = make_shapes();
    constexpr std::uint32_t w = 2480, h = 3508;
    std::vector<pr::RgbImage> pages;
    for (int k = 0; k < 3; ++k) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, 300.0 / 72, 300.0 / 72);
        draw_shapes(cr, std::vector<Shape>(shapes.begin() + k * 3000, shapes.begin() + (k + 1) * 3000));
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        pr::RgbImage page{base::Bytes(std::size_t{w} * h * 3), w, h};
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) page.pixels[(std::size_t{y} * w + x) * 3 + c] = data[y * stride + x * 4 + 2 - c];
        cairo_surface_destroy(surface);
        pages.push_back(std::move(page));
    }
    const auto dir = std::filesystem::temp_directory_path();
    const std::string base_name = (dir / ("pelk_tiff_bench_" + std::to_string(getpid()))).string();
    const std::string ours = base_name + ".tif", plain = base_name + ".plain.tif", theirs = base_name + ".out.tif";
    {
        auto tif = pr::encode_tiff(pages, deflate);
        std::FILE* f = std::fopen(ours.c_str(), "wb");
        std::fwrite(tif->data(), 1, tif->size(), f);
        std::fclose(f);
    }
    const char* codec = deflate ? "zip:2" : "lzw:2";
    if (!run_tool({"tiffcp", "-c", "none", ours.c_str(), plain.c_str()})) {
        state.SkipWithError("tiffcp is not available");
        return;
    }
    std::size_t bytes = 0;
    const auto [ours_s, tiffcp_s] = side_by_side::alternate(
        state,
        [&] {
            auto tif = pr::encode_tiff(pages, deflate);
            bytes = tif ? tif->size() : 0;
            benchmark::DoNotOptimize(bytes);
        },
        [&] { run_tool({"tiffcp", "-c", codec, "-r", "8", plain.c_str(), theirs.c_str()}); });
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours_s / n * 1e3;
    state.counters["tiffcp_ms"] = tiffcp_s / n * 1e3;
    state.counters["ratio"] = ours_s / tiffcp_s;
    state.counters["ours_KB"] = double(bytes) / 1e3;
    state.counters["tiffcp_KB"] = double(std::filesystem::file_size(theirs)) / 1e3;
    for (const auto& f : {ours, plain, theirs}) std::filesystem::remove(f);
}
BENCHMARK(BM_ThreePageTiffBesideTiffcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A PNG of 2^25 pixels (8192 x 4096) read row by row and shrunk to 256 x 256:
// time and peak heap (operator new; libpng's and zlib's own state not counted).
void BM_ShrinkLargePng(benchmark::State& state) {
    constexpr std::uint32_t w = 8192, h = 4096;
    base::Bytes png;
    {
        base::Bytes rgb(std::size_t{w} * h * 3);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = rgb.data() + (std::size_t{y} * w + x) * 3;
                p[0] = std::uint8_t(x >> 5), p[1] = std::uint8_t(y >> 4), p[2] = std::uint8_t((x ^ y) * 7);
            }
        png = *pr::encode_png(w, h, 2, rgb);
    }
    const auto pngs = base::share(std::move(png));
    double peak = 0;
    for (auto _ : state) {
        g_peak.store(g_live.load());
        const auto before = g_live.load();
        auto rows = pr::png_rows::PngRows::open(pngs);
        auto out = pr::resample::resample(**rows, 256, 256);
        benchmark::DoNotOptimize(out);
        peak = double(g_peak.load() - before);
    }
    state.counters["peak_KiB"] = peak / 1024;
    state.counters["png_MiB"] = double(pngs->size()) / (1 << 20);
}
BENCHMARK(BM_ShrinkLargePng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
