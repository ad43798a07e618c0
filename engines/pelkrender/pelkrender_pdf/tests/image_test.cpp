#include "pelkrender_pdf/image.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "image_fixtures.hpp"
#include "pdf_test_util.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/renderer.hpp"

// Table rows name only the fields that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace ir = pelkrender_ir;
namespace fx = image_fixtures;
using namespace pelkrender_pdf;

std::string read_object(renderer::Renderer& r, std::uint64_t n) {
    const auto range = *r.pdf.objects()[n - 1];
    std::string s(range.length, '\0');
    EXPECT_TRUE(r.pdf.read_at(range.offset, std::span(reinterpret_cast<base::Byte*>(s.data()), s.size())));
    return s;
}

ir::resource::ImageResource embedded(base::Bytes bytes, std::string mime) {
    return ir::resource::ImageResource{ir::resource::EmbeddedImage{std::make_shared<const base::Bytes>(std::move(bytes))},
                                       std::move(mime), std::nullopt};
}

// Embeds the resources of a one-page document.
struct Embedding {
    ir::document::Document doc;
    PdfBackend backend;
    renderer::Renderer r;

    explicit Embedding(std::vector<ir::resource::ImageResource> images)
        : doc(make(std::move(images))), r(renderer::Renderer::make(doc, backend)) {
        r.begin_pages();
    }
    static ir::document::Document make(std::vector<ir::resource::ImageResource> images) {
        ir::document::Document d;
        d.pages.push_back(ir::document::Page{{100, 100}, std::nullopt, {}, {}});
        d.images = std::move(images);
        return d;
    }
    // The image dictionary of entry i (up to "stream").
    std::string dictionary(std::size_t i) {
        const std::string body = read_object(r, r.images.at(i)->object);
        return body.substr(0, body.find("stream\n"));
    }
    std::string samples(std::uint64_t object) { return pdf_test::stream_data(read_object(r, object)); }
    std::optional<std::uint64_t> smask(std::size_t i) {
        const std::string d = dictionary(i);
        const auto at = d.find("/SMask ");
        if (at == std::string::npos) return std::nullopt;
        return std::stoull(d.substr(at + 7));
    }
};

std::string reason(const Embedding& e, std::size_t i = 0) {
    return i < e.r.omissions.size() ? e.r.omissions[i].reason : std::string("<none>");
}

TEST(Jpeg, MarkerWalkTable) {
    using fx::sof;
    struct Case {
        const char* name;
        std::vector<fx::Segment> segments;
        std::string error;  // empty: placed
        std::uint8_t components = 0;
        bool adobe = false;
    };
    const Case cases[] = {
        {"baseline", {sof(0xC0, 8, 2, 3, 3)}, "", 3},
        {"extended", {sof(0xC1, 8, 2, 3, 1)}, "", 1},
        {"progressive", {sof(0xC2, 8, 2, 3, 3)}, "", 3},
        {"lossless", {sof(0xC3, 8, 2, 3, 3)}, "JPEG coding process SOF3 (lossless or arithmetic) is not supported by DCTDecode"},
        {"arithmetic", {sof(0xC9, 8, 2, 3, 3)}, "JPEG coding process SOF9 (lossless or arithmetic) is not supported by DCTDecode"},
        {"twelve bits", {sof(0xC1, 12, 2, 3, 3)}, "12-bit JPEG samples are not supported by DCTDecode"},
        {"two components", {sof(0xC0, 8, 2, 3, 2)}, "JPEG with 2 components or zero size cannot be placed"},
        {"zero width", {sof(0xC0, 8, 2, 0, 3)}, "JPEG with 3 components or zero size cannot be placed"},
        {"no frame", {{0xE0, {'J', 'F', 'I', 'F', 0}}}, "JPEG has no readable frame header"},
        {"first frame wins", {sof(0xC0, 8, 2, 3, 4), fx::adobe(), sof(0xC9, 8, 2, 3, 3)}, "", 4, true},
        {"cmyk without Adobe", {sof(0xC0, 8, 2, 3, 4)}, "", 4, false},
        {"short Adobe data", {{0xEE, {'A', 'd', 'o', 'b'}}, sof(0xC0, 8, 2, 3, 4)}, "", 4, false},
    };
    for (const auto& c : cases) {
        const auto r = image::scan_jpeg(fx::make_jpeg(c.segments));
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(r->components, c.components) << c.name;
            EXPECT_EQ(r->adobe, c.adobe) << c.name;
            EXPECT_EQ(r->width, 3) << c.name;
            EXPECT_EQ(r->height, 2) << c.name;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

TEST(Jpeg, WalkStopsAtBrokenSegmentsAndSkipsFillBytes) {
    base::Bytes filled = fx::make_jpeg({fx::sof(0xC0, 8, 2, 3, 3)});
    filled.insert(filled.begin() + 2, {0xFF, 0xFF, 0xFF, 0xD0});  // fill bytes and a restart marker
    EXPECT_TRUE(image::scan_jpeg(filled));
    base::Bytes truncated = fx::make_jpeg({fx::sof(0xC0, 8, 2, 3, 3)});
    truncated.resize(8);  // the frame segment runs past the data
    EXPECT_EQ(image::scan_jpeg(truncated).error(), "JPEG has no readable frame header");
    const base::Bytes not_jpeg = {0xFF, 0xD9, 0xFF};
    EXPECT_EQ(image::scan_jpeg(not_jpeg).error(), "JPEG has no readable frame header");
}

TEST(Jpeg, IccChunksJoinInSequenceOrderAndAdobeInvertsCmyk) {
    const base::Bytes jpeg = fx::make_jpeg({fx::icc_chunk(2, 3, "BB"), fx::sof(0xC0, 8, 5, 7, 4), fx::icc_chunk(3, 3, "CC"),
                                            fx::icc_chunk(1, 3, "AA"), fx::adobe()});
    Embedding e({embedded(jpeg, "image/jpeg")});
    ASSERT_TRUE(e.r.images[0]) << reason(e);
    const std::string d = e.dictionary(0);
    EXPECT_NE(d.find("/Width 7 /Height 5 /ColorSpace [/ICCBased"), std::string::npos) << d;
    EXPECT_NE(d.find("/BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0] /Interpolate true /Filter /DCTDecode"),
              std::string::npos)
        << d;
    const auto profile = std::stoull(d.substr(d.find("/ICCBased ") + 10));
    EXPECT_EQ(e.samples(profile), "AABBCC");
    // The bytes pass through unchanged.
    const std::string body = read_object(e.r, e.r.images[0]->object);
    EXPECT_NE(body.find(pdf_test::text(jpeg)), std::string::npos);
    EXPECT_EQ(e.r.images[0]->width, 7u);
}

TEST(Embed, ContentDecidesBeforeTheMediaType) {
    const base::Bytes jpeg = fx::make_jpeg({fx::sof(0xC0, 8, 2, 3, 1)});
    const base::Bytes png = fx::make_png({});
    const std::string svg_text = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
    const base::Bytes svg(svg_text.begin(), svg_text.end());
    const base::Bytes junk = {1, 2, 3, 4};
    const base::Bytes placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0};
    struct Case {
        const char* name;
        base::Bytes bytes;
        std::string mime;
        std::string message;  // empty: embedded
    };
    const Case cases[] = {
        {"JPEG under a PNG type", jpeg, "image/png", ""},
        {"PNG under no image type", png, "application/x-thing", ""},
        {"SVG only by media type", svg, "application/x-thing",
         "application/x-thing images are not decoded by the PDF backend (JPEG, PNG, GIF, SVG, WMF, and EMF are)"},
        {"capitals accepted", junk, "IMAGE/JPEG", "JPEG has no readable frame header"},
        {"capitals quoted as spelled", junk, "IMAGE/TIFF",
         "IMAGE/TIFF images are not decoded by the PDF backend (JPEG, PNG, GIF, SVG, WMF, and EMF are)"},
        {"PNG type without a header", junk, "image/apng", "PNG has no readable IHDR header"},
        {"GIF type without a header", junk, "image/gif", "GIF has no readable screen header"},
        {"metafile by signature", placeable, "image/png", "metafile playback is not available yet"},
        {"metafile by type", junk, "image/x-emf", "metafile playback is not available yet"},
        {"SVG", svg, "image/svg+xml", ""},
    };
    for (const auto& c : cases) {
        Embedding e({embedded(c.bytes, c.mime)});
        ASSERT_EQ(e.r.images.size(), 1u);
        if (c.message.empty()) {
            EXPECT_TRUE(e.r.images[0]) << c.name << ": " << reason(e);
            EXPECT_TRUE(e.r.omissions.empty()) << c.name;
        } else {
            EXPECT_FALSE(e.r.images[0]) << c.name;
            ASSERT_EQ(e.r.omissions.size(), 1u) << c.name;
            EXPECT_EQ(e.r.omissions[0].reason, c.message) << c.name;
            EXPECT_EQ(e.r.omissions[0].kind, "image") << c.name;
            EXPECT_EQ(e.r.omissions[0].locator, "image[0]") << c.name;
            EXPECT_EQ(e.r.omissions[0].severity, ir::document::Severity::Error) << c.name;
        }
    }
}

TEST(Embed, ExternalImageKeyIsQuotedAndEscaped) {
    Embedding e({embedded(fx::make_png({}), "image/png"),
                 ir::resource::ImageResource{ir::resource::KeyedImage{"a\"b\\c\nd"}, "image/png", std::nullopt}});
    ASSERT_TRUE(e.r.images[0]);
    ASSERT_FALSE(e.r.images[1]);
    ASSERT_EQ(e.r.omissions.size(), 1u);
    EXPECT_EQ(e.r.omissions[0].locator, "image[1]");
    EXPECT_EQ(e.r.omissions[0].kind, "external_image");
    EXPECT_EQ(e.r.omissions[0].reason,
              "external image key \"a\\\"b\\\\c\\nd\" is resolved outside the IR; the document carries no bytes for it");
}

TEST(Png, ColourTypesDepthsAndSoftMasks) {
    const base::Bytes rgba_opaque = {1, 2, 3, 255, 4, 5, 6, 255};
    const base::Bytes rgba_clear = {1, 2, 3, 255, 4, 5, 6, 0};
    const base::Bytes ga16 = {0x12, 0x34, 0xFF, 0xFF, 0x56, 0x78, 0x80, 0x00};
    struct Case {
        const char* name;
        fx::PngSpec spec;
        std::string entries;
        std::string samples;
        std::optional<std::string> alpha;
    };
    const Case cases[] = {
        {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}}, "/ColorSpace /DeviceRGB /BitsPerComponent 8 ",
         "\x01\x02\x03\x04\x05\x06", std::nullopt},
        {"opaque rgba", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba_opaque}, "/ColorSpace /DeviceRGB /BitsPerComponent 8 ",
         "\x01\x02\x03\x04\x05\x06", std::nullopt},
        {"one clear pixel", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba_clear}, "/ColorSpace /DeviceRGB /BitsPerComponent 8 ",
         "\x01\x02\x03\x04\x05\x06", std::string("\xFF\x00", 2)},
        {"16-bit grey", {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}},
         "/ColorSpace /DeviceGray /BitsPerComponent 16 ", "\x12\x34\xAB\xCD", std::nullopt},
        {"16-bit grey with alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, ga16},
         "/ColorSpace /DeviceGray /BitsPerComponent 16 ", "\x12\x34\x56\x78", std::string("\xFF\xFF\x80\x00", 4)},
        {"palette with transparency",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, false, std::nullopt, std::nullopt,
          {{10, 20, 30}, {40, 50, 60}}, {255, 0}},
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 ", "\x0A\x14\x1E\x28\x32\x3C", std::string("\xFF\x00", 2)},
        {"2-bit grey expands", {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}}, "/ColorSpace /DeviceGray /BitsPerComponent 8 ",
         std::string("\x00\x55\xAA\xFF", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        Embedding e({embedded(fx::make_png(c.spec), "image/png")});
        ASSERT_TRUE(e.r.images[0]) << c.name << ": " << reason(e);
        const std::string d = e.dictionary(0);
        EXPECT_NE(d.find(c.entries), std::string::npos) << c.name << ": " << d;
        EXPECT_EQ(e.samples(e.r.images[0]->object), c.samples) << c.name;
        const auto mask = e.smask(0);
        ASSERT_EQ(mask.has_value(), c.alpha.has_value()) << c.name;
        if (mask) {
            EXPECT_EQ(e.samples(*mask), *c.alpha) << c.name;
            const std::string md = read_object(e.r, *mask);
            EXPECT_NE(md.find("/ColorSpace /DeviceGray /BitsPerComponent " + std::string(c.spec.bit_depth == 16 ? "16" : "8")),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST(Png, InterlacedDecodesLikeProgressive) {
    fx::PngSpec spec{9, 7, PNG_COLOR_TYPE_RGB, 8};
    const base::Bytes plain = fx::make_png(spec);
    spec.interlace = true;
    const base::Bytes interlaced = fx::make_png(spec);
    const auto a = image::decode_png(plain);
    const auto b = image::decode_png(interlaced);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->samples, b->samples);
}

TEST(Png, ColourChunksChooseTheSpace) {
    struct Case {
        const char* name;
        fx::PngSpec spec;
        std::string space;
    };
    const std::array<double, 8> chrm = {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    const Case cases[] = {
        {"sRGB", {1, 1, PNG_COLOR_TYPE_RGB, 8, {}, true, 0.45455}, "/DeviceRGB"},
        {"gamma 1 alone", {1, 1, PNG_COLOR_TYPE_RGB, 8, {}, false, 1.0},
         "[/CalRGB << /WhitePoint [0.950456 1 1.089058] /Gamma [1 1 1] /Matrix [0.412391 0.212639 0.019331 0.357584 "
         "0.715169 0.119195 0.180481 0.072192 0.950532] >>]"},
        {"gamma 1 with chromaticities", {1, 1, PNG_COLOR_TYPE_RGB, 8, {}, false, 1.0, chrm}, "[/CalRGB << /WhitePoint [0.950456 1 1.089058] /Gamma [1 1 1]"},
        {"gamma near 1/2.2 is device", {1, 1, PNG_COLOR_TYPE_RGB, 8, {}, false, 0.45455}, "/DeviceRGB"},
        {"grey gamma 2", {1, 1, PNG_COLOR_TYPE_GRAY, 8, {}, false, 0.5},
         "[/CalGray << /WhitePoint [0.950456 1 1.089058] /Gamma 2 >>]"},
        {"no chunk", {1, 1, PNG_COLOR_TYPE_GRAY, 8}, "/DeviceGray"},
    };
    for (const auto& c : cases) {
        Embedding e({embedded(fx::make_png(c.spec), "image/png")});
        ASSERT_TRUE(e.r.images[0]) << c.name << ": " << reason(e);
        EXPECT_NE(e.dictionary(0).find("/ColorSpace " + c.space), std::string::npos) << c.name << ": " << e.dictionary(0);
    }
}

TEST(Png, HeaderCheckAndPixelLimit) {
    auto header = [](std::uint32_t w, std::uint32_t h) {
        base::Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (const std::uint32_t v : {w, h})
            for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    EXPECT_TRUE(image::png_header_check(header(8192, 4096)));
    EXPECT_EQ(image::png_header_check(header(8193, 4096)).error(),
              "image-pixel-limit: PNG dimensions 8193x4096 exceed 33554432 pixels");
    auto short_header = header(1, 1);
    short_header.pop_back();
    EXPECT_EQ(image::png_header_check(short_header).error(), "PNG has no readable IHDR header");
    auto other_chunk = header(1, 1);
    other_chunk[12] = 'X';
    EXPECT_EQ(image::png_header_check(other_chunk).error(), "PNG has no readable IHDR header");
    // The limit refuses before decoding: the data end right after the header.
    Embedding e({embedded(header(8193, 4096), "image/png")});
    EXPECT_EQ(reason(e), "image-pixel-limit: PNG dimensions 8193x4096 exceed 33554432 pixels");
}

TEST(Gif, FirstFrameOnATransparentScreenCanvas) {
    // A 4x3 screen; a 3x2 frame at (2, 1) is cut at the right edge; index 0 is
    // transparent; the second frame is not drawn.
    const fx::GifFrame first{2, 1, 3, 2, {1, 2, 3, 0, 1, 2}, 0};
    const fx::GifFrame second{0, 0, 4, 3, std::vector<GifByteType>(12, 3), -1};
    const auto image = image::decode_gif(fx::make_gif(4, 3, {first, second}));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 3u);
    const std::string rgb(image->samples.begin(), image->samples.end());
    std::string expected(36, '\0');
    expected.replace(3 * (4 + 2), 6, std::string("\xFF\x00\x00\x00\xFF\x00", 6));
    expected.replace(3 * (8 + 3), 3, std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(rgb, expected);
    ASSERT_TRUE(image->alpha);
    const std::string alpha(image->alpha->begin(), image->alpha->end());
    EXPECT_EQ(alpha, std::string("\0\0\0\0\0\0\xFF\xFF\0\0\0\xFF", 12));

    const fx::GifFrame outside{5, 0, 1, 1, {1}, -1};
    const auto empty = image::decode_gif(fx::make_gif(4, 3, {outside}));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(std::all_of(empty->alpha->begin(), empty->alpha->end(), [](auto a) { return a == 0; }));

    const fx::GifFrame full{0, 0, 2, 1, {1, 2}, -1};
    const auto opaque = image::decode_gif(fx::make_gif(2, 1, {full}));
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->alpha);
}

TEST(Gif, RefusalsBeforeAndAfterTheFrame) {
    base::Bytes no_frame = fx::make_gif(4, 3, {});
    EXPECT_EQ(image::decode_gif(no_frame).error(), "GIF has no frame");
    base::Bytes huge = no_frame;
    huge[6] = 0x01, huge[7] = 0x20, huge[8] = 0x00, huge[9] = 0x10;  // 8193 x 4096
    EXPECT_EQ(image::decode_gif(huge).error(), "image-pixel-limit: GIF screen dimensions 8193x4096 exceed 33554432 pixels");
    const base::Bytes short_header = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1};
    EXPECT_EQ(image::decode_gif(short_header).error(), "GIF has no readable screen header");
    base::Bytes truncated = fx::make_gif(4, 3, {fx::GifFrame{0, 0, 4, 3, std::vector<GifByteType>(12, 1), -1}});
    truncated.resize(truncated.size() - 8);
    EXPECT_FALSE(image::decode_gif(truncated));
}

TEST(RasterImage, SplitAlphaAndCalRgbMatrix) {
    base::Bytes samples = {1, 2, 9, 3, 4, 9, 7};
    const auto alpha = image::split_alpha(samples, 2, 1);
    EXPECT_EQ(samples, (base::Bytes{1, 2, 3, 4}));
    EXPECT_EQ(alpha, (base::Bytes{9, 9}));
    base::Bytes sixteen = {1, 2, 0xFF, 0xFF, 3, 4, 0xFF, 0xFF};
    EXPECT_FALSE(image::split_alpha(sixteen, 1, 2));
    EXPECT_EQ(sixteen, (base::Bytes{1, 2, 3, 4}));
    base::Bytes high_byte_only = {1, 2, 0xFF, 0xFE};
    EXPECT_TRUE(image::split_alpha(high_byte_only, 1, 2));

    const image::Primaries srgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    const auto m = image::cal_rgb_matrix(srgb, {0.3127, 0.329});
    ASSERT_TRUE(m);
    const double expected[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], expected[i], 1e-3) << i;
    const image::Primaries flat{{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
    EXPECT_FALSE(image::cal_rgb_matrix(flat, {0.3127, 0.329}));
    EXPECT_FALSE(image::cal_rgb_matrix(srgb, {0.3127, 0.0}));
}

TEST(RasterImage, CalibratedSpaceFallsBackToDefaultPrimaries) {
    ir::document::Document doc;
    PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    image::RasterImage img;
    img.width = img.height = 1;
    img.samples = {1, 2, 3};
    img.color = image::CalibratedColor{1.0, {0.3457, 0.3585}, {{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}}};
    const auto written = image::write_raster_image(r, img);
    const std::string body = read_object(r, written.object);
    EXPECT_NE(body.find("/WhitePoint [0.964296 1 0.825105]"), std::string::npos) << body;
    EXPECT_NE(body.find("/Matrix [0.412391 0.212639 0.019331"), std::string::npos) << body;
    EXPECT_EQ(body.find("/SMask"), std::string::npos);
}

}  // namespace
