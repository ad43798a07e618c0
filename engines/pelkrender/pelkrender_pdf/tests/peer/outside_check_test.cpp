// Files written by the PDF back end checked by outside programs: qpdf --check
// and pikepdf open them, and mutool and pdftoppm render scene documents that
// must agree with the raster back end's rendering of the same IR.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/sha256.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/writer.hpp"
#include "pelkrender_raster/raster.hpp"
#include "test_support/peer.hpp"
#include "test_support/random_ir.hpp"

namespace {

namespace ir = pelkrender_ir;
namespace fs = std::filesystem;
using namespace pelkrender_pdf;

constexpr double kW = 200, kH = 150, kDpi = 144;

using test_support::peer::executable;

// Runs a command with its error output; returns the output and sets the
// exit status.
std::string run(const std::string& cmd, int* status = nullptr) {
    const auto r = test_support::peer::run(cmd + " 2>&1");
    if (status) *status = r.status;
    return r.out;
}

base::Bytes read_file(const fs::path& p) { return base::to_bytes(test_support::peer::read_file(p)); }
void write_file(const fs::path& p, const base::Bytes& b) { test_support::peer::write_file(p, base::to_string(b)); }

// RGB pixels, rows top to bottom.
struct Image {
    std::uint32_t width = 0, height = 0;
    base::Bytes rgb;
};

std::uint32_t le32(const base::Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The raster back end's 24-bit BMP.
Image read_bmp(const base::Bytes& b) {
    Image img;
    const std::uint32_t offset = le32(b, 10);
    img.width = le32(b, 18);
    const auto h = static_cast<std::int32_t>(le32(b, 22));
    img.height = static_cast<std::uint32_t>(h < 0 ? -h : h);
    EXPECT_EQ(b[28], 24);
    const std::size_t stride = (img.width * 3 + 3) / 4 * 4;
    img.rgb.resize(std::size_t{img.width} * img.height * 3);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::uint32_t row = h < 0 ? y : img.height - 1 - y;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::size_t s = offset + row * stride + x * 3;
            const std::size_t d = (std::size_t{y} * img.width + x) * 3;
            img.rgb[d] = b[s + 2], img.rgb[d + 1] = b[s + 1], img.rgb[d + 2] = b[s];
        }
    }
    return img;
}

// A binary PPM (P6, maximum 255).
Image read_ppm(const base::Bytes& b) {
    Image img;
    std::size_t at = 0;
    auto token = [&] {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n') ++at;
            else
                ++at;
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at])) t += char(b[at++]);
        return t;
    };
    EXPECT_EQ(token(), "P6");
    img.width = std::stoul(token());
    img.height = std::stoul(token());
    EXPECT_EQ(token(), "255");
    ++at;
    img.rgb.assign(b.begin() + long(at), b.end());
    return img;
}

std::vector<int> differences(const Image& ours, const Image& peer) {
    if (ours.width != peer.width || ours.height != peer.height || ours.rgb.size() != peer.rgb.size()) {
        ADD_FAILURE() << "sizes differ: " << ours.width << "x" << ours.height << " vs " << peer.width << "x"
                      << peer.height;
        return {};
    }
    std::vector<int> d(ours.rgb.size() / 3);
    for (std::size_t i = 0; i < d.size(); ++i)
        for (int k = 0; k < 3; ++k) d[i] = std::max(d[i], std::abs(int(ours.rgb[i * 3 + k]) - int(peer.rgb[i * 3 + k])));
    return d;
}

ir::paint::Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {r, g, b, a}; }

ir::path::Path polyline(std::vector<ir::geometry::Point> pts, bool close = false) {
    ir::path::Path p;
    p.segments.push_back(ir::path::MoveTo{pts[0]});
    for (std::size_t i = 1; i < pts.size(); ++i) p.segments.push_back(ir::path::LineTo{pts[i]});
    if (close) p.segments.push_back(ir::path::Close{});
    return p;
}

ir::paint::StrokeStyle style(double w, ir::paint::LineCap cap, ir::paint::LineJoin join) {
    ir::paint::StrokeStyle s;
    s.width = ir::paint::UserSpace{w};
    s.cap = cap;
    s.join = join;
    return s;
}

struct Scene {
    const char* name;
    ir::document::Document doc;
    // What the raster back end paints for comparison, when not `doc` itself
    // (it paints no groups yet: their flattened equivalent).
    std::optional<ir::document::Document> reference = std::nullopt;
};

std::vector<Scene> scenes() {
    using ir::paint::LineCap;
    using ir::paint::LineJoin;
    std::vector<Scene> out;
    auto page = [] {
        ir::document::Document d;
        d.pages.push_back(ir::document::Page{{kW, kH}, std::nullopt, {}, {}});
        return d;
    };
    {
        Scene s{"strokes", page()};
        const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
        const LineCap caps[] = {LineCap::Butt, LineCap::Round, LineCap::Square};
        for (int i = 0; i < 3; ++i) {
            const double x = 20 + i * 60;
            s.doc.pages[0].ops.push_back(ir::op::Stroke{polyline({{x, 100}, {x + 20, 20}, {x + 40, 100}}),
                                                        style(10, caps[i], joins[i]), rgba(20, 40, 160)});
        }
        auto dashed = style(4, LineCap::Butt, LineJoin::Miter);
        dashed.dash = ir::paint::Dash{{12, 6, 3, 6}, 5};
        s.doc.pages[0].ops.push_back(ir::op::Stroke{polyline({{20, 125}, {180, 135}}), dashed, rgba(0, 0, 0)});
        out.push_back(std::move(s));
    }
    {
        Scene s{"fills and curves", page()};
        ir::path::Path star = polyline({{100, 10}, {130, 110}, {50, 45}, {150, 45}, {70, 110}}, true);
        s.doc.pages[0].ops.push_back(ir::op::Fill{star, ir::path::FillRule::EvenOdd, rgba(200, 30, 30)});
        ir::path::Path blob;
        blob.segments = {ir::path::MoveTo{{10, 140}}, ir::path::QuadTo{{40, 80}, {70, 140}},
                         ir::path::CubicTo{{60, 150}, {20, 150}, {10, 140}}, ir::path::Close{}};
        s.doc.pages[0].ops.push_back(ir::op::Fill{blob, ir::path::FillRule::NonZero,
                                                  ir::paint::Color{ir::color::DeviceGray{}, {0.4}, rgba(102, 102, 102)}});
        s.doc.pages[0].ops.push_back(
            ir::op::Fill{ir::path::Path::rect({120, 90, 60, 50}), ir::path::FillRule::NonZero, rgba(0, 120, 0, 140)});
        out.push_back(std::move(s));
    }
    {
        Scene s{"groups", page()};
        ir::op::Group plain;
        plain.transform = ir::geometry::Affine{0.8, 0.3, -0.3, 0.8, 60, 10};
        plain.clip = ir::op::Clip::rect({0, 0, 80, 60});
        plain.ops.push_back(
            ir::op::Fill{ir::path::Path::rect({-20, -20, 200, 200}), ir::path::FillRule::NonZero, rgba(250, 180, 0)});
        s.doc.pages[0].ops.push_back(plain);
        ir::op::Group faded;
        faded.opacity = 0.5;
        faded.ops.push_back(
            ir::op::Fill{ir::path::Path::rect({20, 80, 100, 50}), ir::path::FillRule::NonZero, rgba(0, 0, 200)});
        faded.ops.push_back(
            ir::op::Fill{ir::path::Path::rect({60, 100, 100, 40}), ir::path::FillRule::NonZero, rgba(0, 0, 200)});
        s.doc.pages[0].ops.push_back(faded);
        s.reference = page();
        s.reference->pages[0].ops.push_back(ir::op::Fill{polyline({{60, 10}, {124, 34}, {106, 82}, {42, 58}}, true),
                                                         ir::path::FillRule::NonZero, rgba(250, 180, 0)});
        ir::path::Path both = ir::path::Path::rect({20, 80, 100, 50});
        for (const auto& seg : ir::path::Path::rect({60, 100, 100, 40}).segments) both.segments.push_back(seg);
        s.reference->pages[0].ops.push_back(ir::op::Fill{both, ir::path::FillRule::NonZero, rgba(0, 0, 200, 128)});
        out.push_back(std::move(s));
    }
    {
        // A spot colour whose tint transform gives the fallback colour.
        Scene s{"separation", page()};
        s.doc.color_spaces.push_back(ir::color::Separation{
            "Spot Orange", ir::color::DeviceRgb{}, ir::color::SampledFunction{{2}, 3, {1, 1, 1, 1, 0.5, 0}}});
        s.doc.pages[0].ops.push_back(ir::op::Fill{ir::path::Path::rect({30, 30, 140, 90}), ir::path::FillRule::NonZero,
                                                  ir::paint::Color{ir::color::Resource{{0}}, {1}, rgba(255, 128, 0)}});
        out.push_back(std::move(s));
    }
    return out;
}

class OutsideCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"/usr/bin/qpdf", "/usr/bin/mutool", "/usr/bin/pdftoppm"})
            if (!executable(t)) GTEST_SKIP() << t << " is not installed";
        if (!test_support::peer::python_has("pikepdf")) GTEST_SKIP() << "pikepdf is not installed";
        ASSERT_TRUE(tmp_.ok());
        dir_ = tmp_.path();
    }
    // Writes the file and checks it with qpdf and pikepdf.
    fs::path check(const base::Bytes& pdf, const std::string& label) {
        const fs::path f = dir_ / "doc.pdf";
        write_file(f, pdf);
        int st = 0;
        const std::string q = run("qpdf --check " + f.string(), &st);
        EXPECT_EQ(st, 0) << label << "\n" << q;
        EXPECT_NE(q.find("No syntax or stream encoding errors found"), std::string::npos) << label << "\n" << q;
        const std::string py = run("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); print(len(p.pages))\" " +
                                       f.string(),
                                   &st);
        EXPECT_EQ(st, 0) << label << "\n" << py;
        return f;
    }
    test_support::peer::TempDir tmp_{"pelk_pdf_peer"};
    fs::path dir_;
};

base::Bytes paint_pdf(const ir::document::Document& doc) {
    auto out = PdfBackend::paint(PdfBackend{}, doc);
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    if (!out) return {};
    return std::get<ir::backend::WholeFile>(out->parts.at(0)).bytes;
}

TEST_F(OutsideCheck, ScenesAgreeWithTheRasterBackEnd) {
    for (const auto& scene : scenes()) {
        const base::Bytes pdf = paint_pdf(scene.doc);
        EXPECT_EQ(paint_pdf(scene.doc), pdf) << scene.name;
        const fs::path f = check(pdf, scene.name);

        auto raster = pelkrender_raster::RasterBackend::make(nullptr, kDpi, pelkrender_raster::RasterFormat::bmp());
        ASSERT_TRUE(raster);
        auto ours = raster->paint(scene.reference ? *scene.reference : scene.doc);
        ASSERT_TRUE(ours) << scene.name;
        const Image mine = read_bmp(std::get<ir::backend::PageFile>(ours->parts.at(0)).bytes);
        if (const char* keep = std::getenv("PELK_KEEP_SCENES")) {
            write_file(fs::path(keep) / (std::string(scene.name) + ".pdf"), pdf);
            write_file(fs::path(keep) / (std::string(scene.name) + ".bmp"),
                       std::get<ir::backend::PageFile>(ours->parts.at(0)).bytes);
        }

        int st = 0;
        const fs::path mu = dir_ / "mu.pnm";
        std::string log = run("mutool draw -q -c rgb -r 144 -o " + mu.string() + " " + f.string(), &st);
        ASSERT_EQ(st, 0) << scene.name << log;
        log = run("pdftoppm -r 144 -singlefile " + f.string() + " " + (dir_ / "pp").string(), &st);
        ASSERT_EQ(st, 0) << scene.name << log;
        const auto dm = differences(mine, read_ppm(read_file(mu)));
        const auto dp = differences(mine, read_ppm(read_file(dir_ / "pp.ppm")));
        ASSERT_EQ(dm.size(), dp.size());
        ASSERT_FALSE(dm.empty());
        // The same tolerance as the raster back end's own outside check: a
        // pixel agrees when it is within 8 levels of either peer.
        std::size_t off_m = 0, off_p = 0, off = 0;
        for (std::size_t i = 0; i < dm.size(); ++i) {
            off_m += dm[i] > 8, off_p += dp[i] > 8, off += std::min(dm[i], dp[i]) > 8;
        }
        const double n = double(dm.size());
        std::printf("%-17s mutool %5zu (%.3f %%)  pdftoppm %5zu (%.3f %%)  both %5zu (%.3f %%)\n", scene.name, off_m,
                    off_m / n * 100, off_p, off_p / n * 100, off, off / n * 100);
        EXPECT_LE(double(off) / n, 0.005) << scene.name;
    }
}

TEST_F(OutsideCheck, IdentifierIsTheHashOfTheBody) {
    const base::Bytes pdf = paint_pdf(scenes()[0].doc);
    const std::string file(pdf.begin(), pdf.end());
    const std::size_t xref = file.rfind("\nxref\n") + 1;
    const auto digest = base::sha256(std::string_view(file).substr(0, xref));
    const std::string id = base::to_hex(base::ByteView(digest.data(), 16));
    const fs::path f = check(pdf, "id");
    int st = 0;
    const std::string py =
        run("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); print(bytes(p.trailer.ID[0]).hex(), "
            "bytes(p.trailer.ID[1]).hex())\" " + f.string(),
            &st);
    ASSERT_EQ(st, 0) << py;
    EXPECT_EQ(py, id + " " + id + "\n");
}

TEST_F(OutsideCheck, RandomDocumentsPassQpdf) {
    std::mt19937 rng(93);
    int checked = 0;
    for (int i = 0; i < 200 && checked < 25; ++i) {
        std::vector<std::uint8_t> bytes(400);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        test_support::random_ir::Reader r{bytes.data(), bytes.size()};
        const auto doc = test_support::random_ir::document(r);
        if (!doc.validate()) continue;
        ++checked;
        check(paint_pdf(doc), "random document " + std::to_string(i));
    }
    EXPECT_GE(checked, 10);
}

TEST_F(OutsideCheck, ObjectStreamsPassQpdf) {
    pelkrender_pdf::writer::Pdf pdf(std::make_unique<pelkrender_pdf::writer::MemorySpill>());
    const auto pages = pdf.reserve();
    const auto root = pdf.add_object("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const auto page = pdf.reserve();
    const auto content = pdf.reserve();
    pdf.write_deflated(content, "", base::as_bytes(std::string_view("0 0 1 rg 10 10 50 50 re f\n")), 4);
    pdf.write_object(pages, "<< /Type /Pages /Count 1 /Kids [" + std::to_string(page) + " 0 R] >>");
    pdf.write_object(page, "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] /Contents " +
                               std::to_string(content) + " 0 R /Resources << >> >>");
    const auto first = pdf.object_count() + 1;
    for (int i = 0; i < 600; ++i) pdf.add_object("<< /Filler " + std::to_string(i) + " >>");
    pdf.mark_packable(first, pdf.object_count() + 1);
    base::Bytes out;
    pelkrender_pdf::writer::BytesSink sink(out);
    ASSERT_TRUE(std::move(pdf).finish_into(sink, {root, ""}));
    check(out, "object streams");
}

}  // namespace
