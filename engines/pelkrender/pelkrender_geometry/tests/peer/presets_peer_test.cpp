// Outside check of the preset table: every preset at two sizes with adjust
// values away from their defaults, drawn by LibreOffice (an independent
// implementation of the same definitions) from a generated presentation and
// exported as SVG. The bounding box of each shape's outline must agree with
// ours within 0.5 % of the shape size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkrender_geometry/boolean.hpp"
#include "pelkrender_geometry/cust_geom.hpp"
#include "pelkrender_geometry/presets.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkrender_geometry;
namespace ir = pelkrender_ir::path;
using test_support::peer::read_file;
using test_support::peer::run;
using test_support::peer::TempDir;

struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return !(x0 <= x1); }
};

// Points along a curve, end points included.
void add_cubic(Box& b, ir::Point p0, ir::Point c1, ir::Point c2, ir::Point p1) {
    for (int i = 0; i <= 32; ++i) {
        double t = i / 32.0, u = 1 - t;
        b.add(u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p1.x,
              u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p1.y);
    }
}
void add_quad(Box& b, ir::Point p0, ir::Point c, ir::Point p1) {
    for (int i = 0; i <= 32; ++i) {
        double t = i / 32.0, u = 1 - t;
        b.add(u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y);
    }
}

Box our_box(const eval::EvaluatedGeometry& g) {
    Box b;
    for (const auto& p : g.paths) {
        if (p.fill == path::PathFillMode::None && !p.stroke) continue;
        ir::Point cur;
        for (const auto& c : p.commands) {
            if (auto* m = std::get_if<ir::MoveTo>(&c)) {
                cur = m->to;
            } else if (auto* l = std::get_if<ir::LineTo>(&c)) {
                b.add(cur.x, cur.y);
                b.add(l->to.x, l->to.y);
                cur = l->to;
            } else if (auto* q = std::get_if<ir::QuadTo>(&c)) {
                add_quad(b, cur, q->ctrl, q->to);
                cur = q->to;
            } else if (auto* cu = std::get_if<ir::CubicTo>(&c)) {
                add_cubic(b, cur, cu->ctrl1, cu->ctrl2, cu->to);
                cur = cu->to;
            }
        }
    }
    return b;
}

// The outline box of SVG path data (absolute M, L, Q, C, Z as the export writes them).
void add_svg_path(Box& b, std::string_view d) {
    std::vector<std::string> tokens;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) tokens.push_back(cur);
        cur.clear();
    };
    for (char ch : d) {
        if (std::isalpha(static_cast<unsigned char>(ch)) && ch != 'e') {
            flush();
            tokens.emplace_back(1, ch);
        } else if (ch == ',' || ch == ' ' || ch == '\n') {
            flush();
        } else {
            cur += ch;
        }
    }
    flush();
    char cmd = 'M';
    ir::Point pos, start;
    std::size_t i = 0;
    auto num = [&] { return std::strtod(tokens[i++].c_str(), nullptr); };
    auto pt = [&] {
        double x = num();
        double y = num();
        return ir::Point{x, y};
    };
    while (i < tokens.size()) {
        if (std::isalpha(static_cast<unsigned char>(tokens[i][0]))) cmd = tokens[i++][0];
        if (cmd == 'Z' || cmd == 'z') {
            pos = start;
            continue;
        }
        if (cmd == 'M') {
            pos = start = pt();
            cmd = 'L';
        } else if (cmd == 'L') {
            auto p = pt();
            b.add(pos.x, pos.y);
            b.add(p.x, p.y);
            pos = p;
        } else if (cmd == 'Q') {
            auto c = pt();
            auto p = pt();
            add_quad(b, pos, c, p);
            pos = p;
        } else if (cmd == 'C') {
            auto c1 = pt();
            auto c2 = pt();
            auto p = pt();
            add_cubic(b, pos, c1, c2, p);
            pos = p;
        } else {
            ADD_FAILURE() << "path command " << cmd << " in " << d;
            return;
        }
    }
}

// One box per custom shape of the SVG, in document order.
std::vector<Box> svg_boxes(const std::string& svg) {
    std::vector<Box> out;
    base::xml_pull::Reader reader(svg);
    int shape_depth = -1;
    int depth = 0;
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == base::xml_pull::EventKind::Eof) break;
        if (ev->is_start() || ev->is_empty()) {
            std::optional<std::string> cls, d;
            for (auto attrs = ev->attributes(false); auto a = attrs.next();) {
                if (!*a) continue;
                if ((*a)->name == "class") cls = (*a)->value().value_or("");
                if ((*a)->name == "d") d = (*a)->value().value_or("");
            }
            if (ev->local_name() == "g" && cls == "com.sun.star.drawing.CustomShape" && shape_depth < 0) {
                out.emplace_back();
                shape_depth = depth;
            }
            if (shape_depth >= 0 && ev->local_name() == "path" && d) add_svg_path(out.back(), *d);
            if (ev->is_start()) ++depth;
        } else if (ev->is_end()) {
            --depth;
            if (depth == shape_depth) shape_depth = -1;
        }
    }
    return out;
}

struct Placed {
    std::string name;
    double x, y, w, h;  // EMU
    std::vector<model::Guide> overrides;
};

// Adjust values three quarters of their defaults (a quarter of 100000 where the default is 0).
std::vector<model::Guide> moved_adjustments(const model::GeometryDef& def) {
    std::vector<model::Guide> out;
    for (const auto& av : def.av_lst) {
        double v = 25000;
        if (av.fmla.op() == formula::Operator::Val && av.fmla.operands()[0].is_number()) {
            double d = std::get<formula::Operand::Number>(av.fmla.operands()[0].value).value;
            if (d != 0) v = std::round(d * 0.75);
        }
        out.push_back({av.name, *formula::Formula::from_str(fmt::format("val {}", static_cast<long long>(v)))});
    }
    return out;
}

std::string pptx_slide(const std::vector<Placed>& shapes) {
    std::string sp;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& s = shapes[i];
        std::string av;
        for (const auto& g : s.overrides)
            av += fmt::format("<a:gd name=\"{}\" fmla=\"val {}\"/>", g.name,
                              static_cast<long long>(std::get<formula::Operand::Number>(g.fmla.operands()[0].value).value));
        sp += fmt::format(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"s{}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
            "<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>"
            "<a:prstGeom prst=\"{}\"><a:avLst>{}</a:avLst></a:prstGeom>"
            "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"000000\"/>"
            "</a:solidFill></a:ln></p:spPr></p:sp>",
            i + 2, i, s.x, s.y, s.w, s.h, s.name, av);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:nvGrpSpPr>"
           "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
           sp + "</p:spTree></p:cSld></p:sld>";
}

base::Bytes pptx(const std::string& slide, long long height) {
    const std::string ct =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>";
    const std::string pres = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:presentation "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/>"
        "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>",
        height);
    const std::string prels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" Target=\"slides/slide1.xml\"/></Relationships>";
    base::zip::Writer w;
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"[Content_Types].xml", ct}, {"_rels/.rels", rels}, {"ppt/presentation.xml", pres},
             {"ppt/_rels/presentation.xml.rels", prels}, {"ppt/slides/slide1.xml", slide}}) {
        base::zip::NewEntry e;
        e.name = name;
        EXPECT_TRUE(w.add(e, base::as_bytes(text)));
    }
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

// Presets whose outline LibreOffice draws differently, with the reason.
const std::map<std::string, std::string> kKnownDifferences = {
    {"funnel", "LibreOffice's funnel outline ends 0.6 % of the width inside the right edge and starts above "
               "the top, where the definition's rim arcs span the shape's full width from its top edge"},
    {"line", "LibreOffice imports the line preset as a line shape, which its SVG export writes without a "
             "custom shape group"},
};

TEST(PresetsPeer, OutlinesAgreeWithLibreOffice) {
    if (run("command -v soffice >/dev/null 2>&1").status != 0) GTEST_SKIP() << "LibreOffice not installed";
    std::vector<Placed> shapes;
    const double sizes[2][2] = {{800000, 500000}, {300000, 700000}};
    std::size_t i = 0;
    for (const auto& name : presets::preset_names()) {
        for (const auto& s : sizes) {
            Placed p{name, 0, 0, s[0], s[1], moved_adjustments(*presets::preset(name))};
            p.x = 100000.0 + static_cast<double>(i % 8) * 1100000.0;
            p.y = 100000.0 + static_cast<double>(i / 8) * 1100000.0;
            shapes.push_back(std::move(p));
            ++i;
        }
    }
    TempDir dir("geom_peer");
    const long long height = 200000 + static_cast<long long>((shapes.size() + 7) / 8) * 1100000;
    {
        auto bytes = pptx(pptx_slide(shapes), height);
        std::ofstream f(dir.path() / "shapes.pptx", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string profile = "-env:UserInstallation=file://" + (dir.path() / "profile").string();
    auto [status, log] = run("cd '" + dir.path().string() + "' && timeout 300 soffice " + profile +
                             " --headless --norestore --convert-to svg shapes.pptx 2>&1");
    ASSERT_EQ(status, 0) << log;
    const std::string svg = read_file(dir.path() / "shapes.svg");
    // Each shape lies in its own cell of the grid; a box belongs to the cell
    // its centre falls in.
    std::vector<std::optional<Box>> boxes(shapes.size());
    for (const Box& b : svg_boxes(svg)) {
        if (b.empty()) continue;
        double cx = (b.x0 + b.x1) / 2 * 360, cy = (b.y0 + b.y1) / 2 * 360;
        auto col = static_cast<long long>(std::floor(cx / 1100000.0));
        auto row = static_cast<long long>(std::floor(cy / 1100000.0));
        auto cell = static_cast<std::size_t>(row * 8 + col);
        if (col >= 0 && col < 8 && row >= 0 && cell < boxes.size()) boxes[cell] = b;
    }
    std::set<std::string> differing;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const auto& s = shapes[k];
        auto g = presets::evaluate_preset(s.name, s.overrides, s.w, s.h);
        ASSERT_TRUE(g) << s.name;
        Box ours = our_box(*g);
        if (!boxes[k]) {
            differing.insert(s.name);
            if (!kKnownDifferences.contains(s.name)) ADD_FAILURE() << s.name << ": not drawn by LibreOffice";
            continue;
        }
        const Box& lo = *boxes[k];
        if (ours.empty()) {
            differing.insert(s.name);
            if (!kKnownDifferences.contains(s.name)) ADD_FAILURE() << s.name << ": no outline of ours";
            continue;
        }
        // SVG units are 1/100 mm (360 EMU).
        const double tx = 0.005 * s.w, ty = 0.005 * s.h;
        bool ok = std::fabs(ours.x0 + s.x - lo.x0 * 360) <= tx && std::fabs(ours.x1 + s.x - lo.x1 * 360) <= tx &&
                  std::fabs(ours.y0 + s.y - lo.y0 * 360) <= ty && std::fabs(ours.y1 + s.y - lo.y1 * 360) <= ty;
        if (!ok) {
            differing.insert(s.name);
            if (!kKnownDifferences.contains(s.name))
                ADD_FAILURE() << s.name << " " << s.w << "x" << s.h << ": ours (" << ours.x0 << ", " << ours.y0 << ", "
                              << ours.x1 << ", " << ours.y1 << ") LibreOffice (" << lo.x0 * 360 - s.x << ", "
                              << lo.y0 * 360 - s.y << ", " << lo.x1 * 360 - s.x << ", " << lo.y1 * 360 - s.y << ")";
        }
    }
    for (const auto& [name, reason] : kKnownDifferences)
        EXPECT_TRUE(differing.contains(name)) << name << " now agrees; drop it from the list (" << reason << ")";
}

// A merged outline written as custom geometry, spliced into a slide: the
// slide is well-formed for xmllint and LibreOffice draws the outline in its frame.
TEST(PresetsPeer, WrittenCustomGeometryRenders) {
    if (run("command -v soffice >/dev/null 2>&1 && command -v xmllint >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "LibreOffice or xmllint not installed";
    namespace pj = path_json;
    auto sq = [](double x0, double y0, double x1, double y1) {
        return pj::Subpath{true, {pj::M{{x0, y0}}, pj::L{{x1, y0}}, pj::L{{x1, y1}}, pj::L{{x0, y1}}}};
    };
    std::vector<boolean::MergeInput> in{{pj::Path{0, 0, {sq(1000000, 1000000, 1600000, 1400000)}}, false},
                                        {pj::Path{0, 0, {sq(1300000, 1200000, 1900000, 1700000)}}, false}};
    auto merged = boolean::merge(in, boolean::MergeMode::Union);
    ASSERT_TRUE(merged) << merged.error().to_string();
    auto [local, frame] = pj::to_local(merged->front(), std::nullopt);
    // The frame's own size as the coordinate space (LibreOffice does not read
    // a path without extents as shape units).
    local.w = frame.size.x;
    local.h = frame.size.y;
    const std::string geom = cust_geom::path_to_cust_geom_xml(local, "a");
    const std::string slide =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:nvGrpSpPr>"
        "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
        fmt::format("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"merged\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
                    "<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>{}"
                    "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:sp>",
                    frame.origin.x, frame.origin.y, frame.size.x, frame.size.y, geom) +
        "</p:spTree></p:cSld></p:sld>";
    TempDir dir("geom_cust_peer");
    {
        std::ofstream f(dir.path() / "slide1.xml", std::ios::binary);
        f << slide;
    }
    auto lint = run("xmllint --noout '" + (dir.path() / "slide1.xml").string() + "' 2>&1");
    ASSERT_EQ(lint.status, 0) << lint.out;
    {
        auto bytes = pptx(slide, 6858000);
        std::ofstream f(dir.path() / "merged.pptx", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string profile = "-env:UserInstallation=file://" + (dir.path() / "profile").string();
    auto [status, log] = run("cd '" + dir.path().string() + "' && timeout 300 soffice " + profile +
                             " --headless --norestore --convert-to svg merged.pptx 2>&1");
    ASSERT_EQ(status, 0) << log;
    auto boxes = svg_boxes(read_file(dir.path() / "merged.svg"));
    ASSERT_EQ(boxes.size(), 1u);
    const Box& b = boxes[0];
    // SVG units are 1/100 mm (360 EMU).
    EXPECT_NEAR(b.x0 * 360, 1000000, 5000);
    EXPECT_NEAR(b.y0 * 360, 1000000, 5000);
    EXPECT_NEAR(b.x1 * 360, 1900000, 5000);
    EXPECT_NEAR(b.y1 * 360, 1700000, 5000);
}

}  // namespace
