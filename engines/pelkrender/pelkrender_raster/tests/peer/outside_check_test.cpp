// Scenes painted by the raster back end and, independently, by mutool and
// pdftoppm from a PDF of the same scene written through Cairo's PDF surface.
// Output files are checked with pngcheck and ImageMagick's identify.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../raster_test_util.hpp"
#include "pelkrender_raster/raster.hpp"
#include "pelkrender_raster/png_rows.hpp"
#include "pelkrender_raster/tiff.hpp"

namespace {

using namespace raster_test;
namespace fs = std::filesystem;

constexpr double kW = 200, kH = 150, kDpi = 144;

std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (status) *status = st;
    return out;
}

bool have(const char* tool) { return run(std::string("command -v ") + tool).find('/') != std::string::npos; }

base::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, const base::Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A scene: the IR ops and the same drawing through Cairo in points.
struct Scene {
    const char* name;
    std::vector<ir::op::Op> ops;
    std::vector<ir::resource::ImageResource> images;
    std::function<void(cairo_t*)> pdf;
};

ir::paint::StrokeStyle style(double w, ir::paint::LineCap cap, ir::paint::LineJoin join) {
    ir::paint::StrokeStyle s;
    s.width = ir::paint::UserSpace{w};
    s.cap = cap;
    s.join = join;
    return s;
}

ir::path::Path polyline(std::vector<ir::geometry::Point> pts) {
    ir::path::Path p;
    p.segments.push_back(ir::path::MoveTo{pts[0]});
    for (std::size_t i = 1; i < pts.size(); ++i) p.segments.push_back(ir::path::LineTo{pts[i]});
    return p;
}

void cairo_polyline(cairo_t* cr, const std::vector<ir::geometry::Point>& pts) {
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
}

cairo_line_cap_t ccap(ir::paint::LineCap c) {
    return c == ir::paint::LineCap::Round ? CAIRO_LINE_CAP_ROUND
           : c == ir::paint::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                             : CAIRO_LINE_CAP_BUTT;
}
cairo_line_join_t cjoin(ir::paint::LineJoin j) {
    return j == ir::paint::LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
           : j == ir::paint::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                             : CAIRO_LINE_JOIN_MITER;
}

std::vector<Scene> scenes() {
    using ir::paint::LineCap;
    using ir::paint::LineJoin;
    std::vector<Scene> out;
    {
        Scene s{"joins", {}, {}, {}};
        const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
        for (int i = 0; i < 3; ++i) {
            const double x = 20 + i * 60;
            std::vector<ir::geometry::Point> pts{{x, 120}, {x + 20, 30}, {x + 40, 120}};
            s.ops.push_back(ir::op::Stroke{polyline(pts), style(10, LineCap::Butt, joins[i]), rgba(20, 40, 160)});
        }
        s.pdf = [joins](cairo_t* cr) {
            for (int i = 0; i < 3; ++i) {
                const double x = 20 + i * 60;
                cairo_polyline(cr, {{x, 120}, {x + 20, 30}, {x + 40, 120}});
                cairo_set_line_width(cr, 10);
                cairo_set_line_join(cr, cjoin(joins[i]));
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                cairo_set_miter_limit(cr, 10);
                cairo_set_source_rgb(cr, 20 / 255.0, 40 / 255.0, 160 / 255.0);
                cairo_stroke(cr);
            }
        };
        out.push_back(std::move(s));
    }
    {
        Scene s{"caps and dashes", {}, {}, {}};
        const LineCap caps[] = {LineCap::Butt, LineCap::Round, LineCap::Square};
        for (int i = 0; i < 3; ++i) {
            const double y = 25 + i * 30;
            s.ops.push_back(ir::op::Stroke{polyline({{30, y}, {170, y}}), style(12, caps[i], LineJoin::Miter),
                                           rgba(200, 30, 30)});
        }
        auto dashed = style(4, LineCap::Butt, LineJoin::Miter);
        dashed.dash = ir::paint::Dash{{12, 6, 3, 6}, 5};
        s.ops.push_back(ir::op::Stroke{polyline({{20, 125}, {180, 135}}), dashed, rgba(0, 0, 0)});
        s.pdf = [caps](cairo_t* cr) {
            for (int i = 0; i < 3; ++i) {
                const double y = 25 + i * 30;
                cairo_polyline(cr, {{30, y}, {170, y}});
                cairo_set_line_width(cr, 12);
                cairo_set_line_cap(cr, ccap(caps[i]));
                cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 30 / 255.0);
                cairo_stroke(cr);
            }
            const double d[] = {12, 6, 3, 6};
            cairo_set_dash(cr, d, 4, 5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_width(cr, 4);
            cairo_polyline(cr, {{20, 125}, {180, 135}});
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        };
        out.push_back(std::move(s));
    }
    {
        // Hairlines are one device pixel, 0.5 points at 144 dpi: table rules
        // across and down the page, and one slanted line.
        Scene s{"hairlines", {}, {}, {}};
        ir::paint::StrokeStyle hair;
        hair.width = ir::paint::Hairline{};
        std::vector<std::vector<ir::geometry::Point>> lines;
        for (int i = 0; i < 4; ++i) lines.push_back({{10, 20.25 + i * 25}, {190, 20.25 + i * 25}});
        for (int i = 0; i < 4; ++i) lines.push_back({{30.25 + i * 40, 10}, {30.25 + i * 40, 110}});
        lines.push_back({{10, 120.25}, {190, 140.25}});
        for (const auto& l : lines) s.ops.push_back(ir::op::Stroke{polyline(l), hair, rgba(0, 0, 0)});
        s.pdf = [lines](cairo_t* cr) {
            for (const auto& l : lines) cairo_polyline(cr, l);
            cairo_set_line_width(cr, 0.5);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        };
        out.push_back(std::move(s));
    }
    {
        Scene s{"gradient extends", {}, {}, {}};
        const ir::paint::Extend ext[] = {ir::paint::Extend::Pad, ir::paint::Extend::Repeat, ir::paint::Extend::Reflect};
        const cairo_extend_t cext[] = {CAIRO_EXTEND_PAD, CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REFLECT};
        for (int i = 0; i < 3; ++i) {
            ir::paint::LinearGradient g;
            g.start = {80, 0};
            g.end = {120, 0};
            g.stops = {{0, rgba(255, 200, 0), {}}, {1, rgba(0, 80, 255), {}}};
            g.extend = ext[i];
            s.ops.push_back(fill_rect({0, i * 40.0, 200, 40}, g));
        }
        ir::paint::RadialGradient r;
        r.start_center = {100, 135};
        r.start_radius = 0;
        r.end_center = {100, 135};
        r.end_radius = 12;
        r.stops = {{0, rgba(255, 255, 255), {}}, {1, rgba(0, 120, 0), {}}};
        s.ops.push_back(fill_rect({0, 120, 200, 30}, r));
        s.pdf = [cext](cairo_t* cr) {
            for (int i = 0; i < 3; ++i) {
                cairo_pattern_t* p = cairo_pattern_create_linear(80, 0, 120, 0);
                cairo_pattern_add_color_stop_rgb(p, 0, 1, 200 / 255.0, 0);
                cairo_pattern_add_color_stop_rgb(p, 1, 0, 80 / 255.0, 1);
                cairo_pattern_set_extend(p, cext[i]);
                cairo_rectangle(cr, 0, i * 40.0, 200, 40);
                cairo_set_source(cr, p);
                cairo_fill(cr);
                cairo_pattern_destroy(p);
            }
            cairo_pattern_t* p = cairo_pattern_create_radial(100, 135, 0, 100, 135, 12);
            cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
            cairo_pattern_add_color_stop_rgb(p, 1, 0, 120 / 255.0, 0);
            cairo_rectangle(cr, 0, 120, 200, 30);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        };
        out.push_back(std::move(s));
    }
    {
        // An image paint laid one image pixel on one device pixel.
        Scene s{"image paint", {}, {}, {}};
        constexpr int iw = 40, ih = 30;
        base::Bytes rgbp(iw * ih * 4);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x) {
                std::uint8_t* p = rgbp.data() + (y * iw + x) * 4;
                p[0] = std::uint8_t(x * 6), p[1] = std::uint8_t(y * 8), p[2] = std::uint8_t((x ^ y) * 4), p[3] = 255;
            }
        auto png = *pr::encode_png(iw, ih, 6, rgbp);
        s.images.push_back({ir::resource::EmbeddedImage{base::share(png)}, "image/png", std::nullopt});
        s.ops.push_back(fill_rect({50, 40, 20, 15}, ir::paint::ImagePaint{{0}, {50, 40, 20, 15}}));
        s.ops.push_back(fill_rect({120, 60, 40, 40}, rgba(90, 90, 90, 160)));
        s.pdf = [rgbp](cairo_t* cr) {
            cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, iw, ih);
            cairo_surface_flush(img);
            unsigned char* d = cairo_image_surface_get_data(img);
            const int stride = cairo_image_surface_get_stride(img);
            for (int y = 0; y < ih; ++y)
                for (int x = 0; x < iw; ++x) {
                    const std::uint8_t* p = rgbp.data() + (y * iw + x) * 4;
                    reinterpret_cast<std::uint32_t*>(d + y * stride)[x] =
                        0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                }
            cairo_surface_mark_dirty(img);
            cairo_save(cr);
            cairo_rectangle(cr, 50, 40, 20, 15);
            cairo_clip(cr);
            cairo_translate(cr, 50, 40);
            cairo_scale(cr, 0.5, 0.5);
            cairo_set_source_surface(cr, img, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(img);
            cairo_rectangle(cr, 120, 60, 40, 40);
            cairo_set_source_rgba(cr, 90 / 255.0, 90 / 255.0, 90 / 255.0, 160 / 255.0);
            cairo_fill(cr);
        };
        out.push_back(std::move(s));
    }
    {
        Scene s{"huge background", {}, {}, {}};
        s.ops.push_back(fill_rect({-1e9, -1e9, 2e9, 2e9}, rgba(240, 230, 200)));
        s.ops.push_back(ir::op::Stroke{polyline({{-1e8, -1e8}, {1e8, 1e8}}), style(8, LineCap::Butt, LineJoin::Miter),
                                       rgba(0, 0, 90)});
        s.pdf = [](cairo_t* cr) {
            cairo_rectangle(cr, -1e5, -1e5, 2e5, 2e5);
            cairo_set_source_rgb(cr, 240 / 255.0, 230 / 255.0, 200 / 255.0);
            cairo_fill(cr);
            cairo_polyline(cr, {{-1e4, -1e4}, {1e4, 1e4}});
            cairo_set_line_width(cr, 8);
            cairo_set_source_rgb(cr, 0, 0, 90 / 255.0);
            cairo_stroke(cr);
        };
        out.push_back(std::move(s));
    }
    return out;
}

// Largest channel difference of each pixel, our straight RGBA flattened onto
// white against a peer's rendering.
std::vector<int> differences(const Image& ours, const Image& peer) {
    if (ours.width != peer.width || ours.height != peer.height) {
        ADD_FAILURE() << "sizes differ: " << ours.width << "x" << ours.height << " vs " << peer.width << "x"
                      << peer.height;
        return {};
    }
    const auto flat = pr::flatten_onto_white(ours.rgba);
    const auto pflat = pr::flatten_onto_white(peer.rgba);
    std::vector<int> d(flat.size() / 3);
    for (std::size_t i = 0; i < d.size(); ++i)
        for (int k = 0; k < 3; ++k) d[i] = std::max(d[i], std::abs(int(flat[i * 3 + k]) - int(pflat[i * 3 + k])));
    return d;
}

class OutsideCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"mutool", "pdftoppm", "pngcheck", "identify"})
            if (!have(t)) GTEST_SKIP() << t << " is not installed";
        dir_ = fs::temp_directory_path() / ("pelk_raster_peer_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(OutsideCheck, ScenesAgreeWithMutoolAndPdftoppm) {
    for (auto& scene : scenes()) {
        auto doc = one_page(kW, kH, std::move(scene.ops));
        doc.images = scene.images;
        auto out = backend(kDpi).paint(doc);
        ASSERT_TRUE(out) << scene.name << ": " << out.error().to_string();
        EXPECT_TRUE(out->omissions.empty()) << scene.name;
        const Image ours = read_png(std::get<ir::backend::PageFile>(out->parts[0]).bytes);
        if (std::getenv("PELK_KEEP_SCENES"))
            write_file(fs::path(std::getenv("PELK_KEEP_SCENES")) / (std::string(scene.name) + ".png"),
                       std::get<ir::backend::PageFile>(out->parts[0]).bytes);

        const fs::path pdf = dir_ / "scene.pdf";
        cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), kW, kH);
        cairo_t* cr = cairo_create(surface);
        scene.pdf(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);

        int st = 0;
        const fs::path mu = dir_ / "mu.png";
        run("mutool draw -q -r 144 -o " + mu.string() + " " + pdf.string(), &st);
        ASSERT_EQ(st, 0) << scene.name;
        run("pdftoppm -r 144 -png -singlefile " + pdf.string() + " " + (dir_ / "pp").string(), &st);
        ASSERT_EQ(st, 0) << scene.name;
        if (std::getenv("PELK_KEEP_SCENES")) {
            fs::copy_file(mu, fs::path(std::getenv("PELK_KEEP_SCENES")) / (std::string(scene.name) + ".mu.png"),
                          fs::copy_options::overwrite_existing);
            fs::copy_file(dir_ / "pp.png", fs::path(std::getenv("PELK_KEEP_SCENES")) / (std::string(scene.name) + ".pp.png"),
                          fs::copy_options::overwrite_existing);
        }
        // The two peers anti-alias differently from each other (pdftoppm with
        // 4 x 4 supersampling); a pixel agrees when it is within 8 levels of
        // either. Each peer's own differences are listed.
        const auto dm = differences(ours, read_png(read_file(mu)));
        const auto dp = differences(ours, read_png(read_file(dir_ / "pp.png")));
        ASSERT_EQ(dm.size(), dp.size());
        std::size_t off_m = 0, off_p = 0, off = 0;
        int worst_m = 0, worst_p = 0;
        for (std::size_t i = 0; i < dm.size(); ++i) {
            off_m += dm[i] > 8, off_p += dp[i] > 8, off += std::min(dm[i], dp[i]) > 8;
            worst_m = std::max(worst_m, dm[i]), worst_p = std::max(worst_p, dp[i]);
        }
        const double n = double(dm.size());
        std::printf("%-17s mutool %5zu (%.3f %%, worst %3d)  pdftoppm %5zu (%.3f %%, worst %3d)  both %5zu (%.3f %%)\n",
                    scene.name, off_m, off_m / n * 100, worst_m, off_p, off_p / n * 100, worst_p, off, off / n * 100);
        EXPECT_LE(double(off) / n, 0.005) << scene.name;
    }
}

TEST_F(OutsideCheck, OutputFilesPassFormatCheckers) {
    auto doc = one_page(60, 40, {fill_rect({5, 5, 30, 20}, rgba(200, 0, 0, 128))});
    struct Case {
        pr::RasterFormat format;
        const char* file;
        std::vector<std::string> expect;  // texts identify -verbose must show
    };
    const Case cases[] = {
        {pr::RasterFormat::png(), "p.png", {"Format: PNG", "png:IHDR.color_type: 6 (RGBA)", "png:IHDR.bit-depth-orig: 8"}},
        {pr::RasterFormat::jpeg(89), "q89.jpg", {"Format: JPEG", "jpeg:sampling-factor: 2x2,1x1,1x1", "Quality: 89"}},
        {pr::RasterFormat::jpeg(90), "q90.jpg", {"Format: JPEG", "jpeg:sampling-factor: 1x1,1x1,1x1", "Quality: 90"}},
        {pr::RasterFormat::bmp(), "b.bmp", {"Format: BMP3", "Geometry: 120x80+0+0", "Colorspace: sRGB"}},
    };
    for (const auto& c : cases) {
        auto out = backend(144, c.format).paint(doc);
        ASSERT_TRUE(out);
        const fs::path f = dir_ / c.file;
        const auto& bytes = std::get<ir::backend::PageFile>(out->parts[0]).bytes;
        write_file(f, bytes);
        int st = 0;
        if (c.format.kind == pr::RasterKind::Png) {
            const std::string r = run("pngcheck -v " + f.string(), &st);
            EXPECT_EQ(st, 0) << r;
            EXPECT_NE(r.find("RGB+alpha"), std::string::npos) << r;
            EXPECT_EQ(r.find("gAMA"), std::string::npos) << r;
        }
        const std::string info = run("identify -verbose " + f.string(), &st);
        EXPECT_EQ(st, 0) << info;
        for (const auto& e : c.expect) EXPECT_NE(info.find(e), std::string::npos) << c.file << " lacks " << e;
        if (c.format.kind == pr::RasterKind::Jpeg) {
            // JFIF 1.02 with aspect-ratio density.
            ASSERT_GT(bytes.size(), 20u);
            EXPECT_EQ(bytes[11], 1);
            EXPECT_EQ(bytes[12], 2);
            EXPECT_EQ(bytes[13], 0);
        }
    }
}

// Multi-page TIFFs read back by libtiff's tools and ImageMagick.
TEST(TiffOutsideCheck, ToolsReadEveryPage) {
    for (const char* t : {"tiffinfo", "tiffdump", "tiffcp", "compare"})
        if (!have(t)) GTEST_SKIP() << t << " is not installed";
    const fs::path dir = fs::temp_directory_path() / ("pelk_raster_tiff_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<pr::RgbImage> pages;
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, std::uint8_t(seed >> 16); };
    for (const auto& [w, h, kind] : {std::tuple{700u, 400u, 0}, {1u, 15000u, 1}, {333u, 251u, 2}}) {
        pr::RgbImage img{base::Bytes(std::size_t{3} * w * h), w, h};
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
            img.pixels[i] = kind == 0 ? next() : kind == 1 ? std::uint8_t(i / 997) : std::uint8_t(next() % 4 * 60);
        pages.push_back(std::move(img));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        base::Bytes ppm;
        const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        ppm.insert(ppm.end(), p.pixels.begin(), p.pixels.end());
        write_file(dir / ("p" + std::to_string(i) + ".ppm"), ppm);
    }
    for (const bool deflate : {false, true}) {
        auto tif = pr::encode_tiff(pages, deflate);
        ASSERT_TRUE(tif);
        const fs::path f = dir / "out.tif", plain = dir / "plain.tif";
        write_file(f, *tif);
        int st = 0;
        const std::string info = run("tiffinfo -D " + f.string(), &st);
        EXPECT_EQ(st, 0) << info;
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
        EXPECT_NE(info.find(deflate ? "Compression Scheme: AdobeDeflate" : "Compression Scheme: LZW"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Page Number: 2-3"), std::string::npos) << info;
        EXPECT_NE(info.find("Rows/Strip: 21845"), std::string::npos) << info;
        const std::string dump = run("tiffdump " + f.string(), &st);
        EXPECT_EQ(st, 0) << dump;
        std::size_t dirs = 0, entries = 0;
        for (std::size_t p = 0; (p = dump.find("\nDirectory ", p)) != std::string::npos; ++p) ++dirs;
        for (const char* type : {") SHORT (3) ", ") LONG (4) ", ") RATIONAL (5) "})
            for (std::size_t p = 0; (p = dump.find(type, p)) != std::string::npos; ++p) ++entries;
        EXPECT_EQ(dirs, 3u) << dump;
        EXPECT_EQ(entries, 45u) << dump;
        for (const char* e : {"Predictor (317) SHORT (3) 1<2>", "ResolutionUnit (296) SHORT (3) 1<1>",
                              "XResolution (282) RATIONAL (5) 1<1>", "PageNumber (297) SHORT (3) 2<0 3>",
                              "BitsPerSample (258) SHORT (3) 3<8 8 8>"})
            EXPECT_NE(dump.find(e), std::string::npos) << e << "\n" << dump;
        const std::string cp = run("tiffcp -c none " + f.string() + " " + plain.string(), &st);
        EXPECT_EQ(st, 0) << cp;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string ppm = (dir / ("p" + std::to_string(i) + ".ppm")).string();
            for (const auto& file : {f, plain}) {
                const std::string ae =
                    run("compare -metric AE '" + file.string() + "[" + std::to_string(i) + "]' " + ppm + " null:", &st);
                EXPECT_EQ(ae, "0") << file << " page " << i << (deflate ? " deflate" : " lzw");
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// PNGs written by ImageMagick in every colour type and depth, read row by row
// and compared with ImageMagick's own reading; box shrinking compared with its
// box-filter resize.
TEST(PngRowsOutsideCheck, ImageMagickPngsAndBoxResize) {
    if (!have("convert")) GTEST_SKIP() << "convert is not installed";
    const fs::path dir = fs::temp_directory_path() / ("pelk_raster_rows_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string src = (dir / "src.png").string();
    int st = 0;
    // A 64 x 48 picture with colour, grey steps and a translucent corner.
    run("convert -size 64x48 gradient:'#ff2000-#1030f0' -fill '#80808040' -draw 'rectangle 40,30 63,47' " + src, &st);
    ASSERT_EQ(st, 0);
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"grey 1", "-colorspace gray -type bilevel -depth 1 -define png:color-type=0"},
        {"grey 2", "-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2"},
        {"grey 4", "-colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4"},
        {"grey 8", "-alpha off -colorspace gray -depth 8 -define png:color-type=0"},
        {"grey 16", "-alpha off -colorspace gray -depth 16 -define png:color-type=0"},
        {"grey alpha 8", "-colorspace gray -depth 8 -define png:color-type=4"},
        {"grey alpha 16", "-colorspace gray -depth 16 -define png:color-type=4"},
        {"rgb 8", "-alpha off -depth 8 -define png:color-type=2"},
        {"rgb 16", "-alpha off -depth 16 -define png:color-type=2"},
        {"rgba 8", "-depth 8 -define png:color-type=6"},
        {"rgba 16", "-depth 16 -define png:color-type=6"},
        {"palette 8", "-colors 200 -define png:color-type=3"},
        {"palette 4", "-colors 12 -define png:color-type=3 -define png:bit-depth=4"},
        {"rgba 8 interlaced", "-depth 8 -define png:color-type=6 -interlace PNG"},
        {"palette 2 interlaced", "-colors 4 -define png:color-type=3 -define png:bit-depth=2 -interlace PNG"},
    };
    for (const auto& c : cases) {
        const std::string png = (dir / "case.png").string(), rgba = (dir / "case.rgba").string();
        run("convert " + src + " " + c.options + " " + png, &st);
        ASSERT_EQ(st, 0) << c.name;
        // 16-bit samples keep their high bytes (ImageMagick's 8-bit output
        // would round them), so its 16-bit output is read instead.
        run("convert " + png + " -depth 16 -endian MSB rgba:" + rgba, &st);
        ASSERT_EQ(st, 0) << c.name;
        const base::Bytes file = read_file(png);
        const base::Bytes wide = read_file(rgba);
        ASSERT_EQ(wide.size(), 64u * 48 * 8) << c.name;
        base::Bytes want;
        for (std::size_t i = 0; i < wide.size(); i += 2) want.push_back(wide[i]);
        for (std::size_t i = 0; i < want.size(); i += 4)
            pr::png_rows::push_pixel(want.data() + i, want[i], want[i + 1], want[i + 2], want[i + 3]);
        auto rows = pr::png_rows::PngRows::open(base::share(file));
        ASSERT_TRUE(rows) << c.name << ": " << rows.error();
        base::Bytes got;
        for (std::uint32_t y = 0; y < 48; ++y) {
            auto r = (*rows)->row(y);
            ASSERT_TRUE(r) << c.name;
            got.insert(got.end(), r->begin(), r->end());
        }
        ASSERT_TRUE((*rows)->finish()) << c.name;
        std::size_t off = 0;
        for (std::size_t i = 0; i < got.size(); ++i) off += got[i] != want[i];
        EXPECT_EQ(off, 0u) << c.name;
    }
    // Shrinking an opaque picture by whole factors: ImageMagick's box filter
    // rounds, ours floors the exact mean.
    run("convert " + src + " -alpha off " + (dir / "rgb.png").string(), &st);
    for (const auto& [tw, th] : {std::pair{16u, 12u}, {32u, 16u}, {8u, 48u}, {64u, 6u}}) {
        const std::string out = (dir / "box.rgba").string();
        run("convert " + (dir / "rgb.png").string() + " -filter box -resize " + std::to_string(tw) + "x" +
                std::to_string(th) + "! -depth 8 rgba:" + out,
            &st);
        ASSERT_EQ(st, 0);
        const base::Bytes want = read_file(out);
        auto rows = pr::png_rows::PngRows::open(base::share(read_file(dir / "rgb.png")));
        ASSERT_TRUE(rows);
        auto got = pr::resample::resample(**rows, tw, th);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), want.size());
        int worst = 0;
        for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int((*got)[i]) - int(want[i])));
        EXPECT_LE(worst, 1) << tw << "x" << th;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
