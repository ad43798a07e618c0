#include "pelkrender_pdf/shading.hpp"

#include <gtest/gtest.h>

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;
using shading::ShadingRequest;

struct Written {
    std::vector<std::string> objects;  // every object written, in number order
    std::uint64_t shading = 0;
};

Written write(const ShadingRequest& q) {
    ir::document::Document doc;
    doc.pages.push_back(ir::document::Page{{100, 100}, std::nullopt, {}, {}});
    PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    Written w;
    w.shading = shading::write_shading(r, q, "/DeviceRGB");
    for (std::uint64_t n = 1; n <= r.pdf.object_count(); ++n) {
        const auto range = *r.pdf.objects()[n - 1];
        std::string s(range.length, '\0');
        EXPECT_TRUE(r.pdf.read_at(range.offset, std::span(reinterpret_cast<base::Byte*>(s.data()), s.size())));
        w.objects.push_back(s);
    }
    return w;
}

const std::vector<double> A{1, 0, 0}, B{0, 1, 0}, C{0, 0, 1}, D{1, 1, 1};

std::string type2(const std::vector<double>& a, const std::vector<double>& b) {
    auto join = [](const std::vector<double>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(static_cast<int>(v[i]));
        return s;
    };
    return "<< /FunctionType 2 /Domain [0 1] /C0 [" + join(a) + "] /C1 [" + join(b) + "] /N 1 >>";
}

TEST(Shading, ColourFunctionsFromStops) {
    struct Case {
        const char* name;
        std::vector<double> offsets;
        std::vector<std::vector<double>> colors;
        std::vector<std::string> objects;  // before the shading
    };
    const Case cases[] = {
        {"two end stops", {0, 1}, {A, B}, {type2(A, B)}},
        {"inner stops pad with constants",
         {0.2, 0.8},
         {A, B},
         {type2(A, A), type2(A, B), type2(B, B),
          "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 2 0 R 3 0 R] /Bounds [0.2 0.8] /Encode [0 1 0 1 0 1] >>"}},
        {"hard edge",
         {0, 0.5, 0.5, 1},
         {A, B, C, D},
         {type2(A, B), type2(C, D),
          "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 2 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"}},
        {"single stop",
         {0.3},
         {C},
         {type2(C, C), type2(C, C),
          "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 2 0 R] /Bounds [0.3] /Encode [0 1 0 1] >>"}},
        {"no stops", {}, {}, {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 0] /N 1 >>"}},
    };
    for (const auto& c : cases) {
        const auto w = write(ShadingRequest{shading::Axial{0, 0, 100, 0}, c.offsets, c.colors, 0, 1,
                                            ir::paint::Extend::Pad});
        ASSERT_EQ(w.objects.size(), c.objects.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.objects.size(); ++i) EXPECT_EQ(w.objects[i], c.objects[i]) << c.name;
        EXPECT_EQ(w.objects.back(),
                  "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain [0 1] /Function " +
                      std::to_string(c.objects.size()) + " 0 R /Extend [true true] >>")
            << c.name;
    }
}

TEST(Shading, PeriodsOfRepeatAndReflect) {
    struct Case {
        const char* name;
        ir::paint::Extend extend;
        double t0, t1;
        std::string period;  // empty: none written
    };
    const Case cases[] = {
        {"reflect", ir::paint::Extend::Reflect, -0.5, 2.2,
         "<< /FunctionType 3 /Domain [-1 3] /Functions [1 0 R 1 0 R 1 0 R 1 0 R] /Bounds [0 1 2] /Encode [1 0 0 1 1 "
         "0 0 1] >>"},
        {"repeat", ir::paint::Extend::Repeat, 0.5, 2.5,
         "<< /FunctionType 3 /Domain [0 3] /Functions [1 0 R 1 0 R 1 0 R] /Bounds [1 2] /Encode [0 1 0 1 0 1] >>"},
        {"repeat within one period", ir::paint::Extend::Repeat, 0, 1, ""},
        {"empty range still one period", ir::paint::Extend::Reflect, 3, 3,
         "<< /FunctionType 3 /Domain [3 4] /Functions [1 0 R] /Bounds [] /Encode [1 0] >>"},
        {"pad never", ir::paint::Extend::Pad, -0.5, 1.5, ""},
    };
    for (const auto& c : cases) {
        const auto w = write(ShadingRequest{shading::Axial{0, 0, 10, 20}, {0, 1}, {A, B}, c.t0, c.t1, c.extend});
        ASSERT_EQ(w.objects.size(), c.period.empty() ? 2u : 3u) << c.name;
        if (!c.period.empty()) {
            EXPECT_EQ(w.objects[1], c.period) << c.name;
        }
    }
    const auto pad = write(ShadingRequest{shading::Axial{0, 0, 10, 20}, {0, 1}, {A, B}, -0.5, 1.5,
                                          ir::paint::Extend::Pad});
    EXPECT_EQ(pad.objects.back(),
              "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [-5 -10 15 30] /Domain [-0.5 1.5] /Function 1 0 R "
              "/Extend [true true] >>");
}

TEST(Shading, RadialRadiusNeverNegative) {
    const auto w = write(ShadingRequest{shading::Radial{5, 25, 0, 0, 10, 0}, {0, 1}, {A, B}, -0.5, 1,
                                        ir::paint::Extend::Pad});
    EXPECT_EQ(w.objects.back(),
              "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [-5 0 0 10 0 25] /Domain [-0.5 1] /Function 1 0 R "
              "/Extend [true true] >>");
}

}  // namespace
