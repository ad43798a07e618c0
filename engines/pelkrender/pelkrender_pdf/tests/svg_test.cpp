#include "pelkrender_pdf/svg.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace svg = pelkrender_pdf::image::svg;
namespace fx = image_fixtures;

std::string base64(const base::Bytes& b) {
    static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::uint32_t v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kTable[v >> 18 & 63];
        out += kTable[v >> 12 & 63];
        out += i + 1 < b.size() ? kTable[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? kTable[v & 63] : '=';
    }
    return out;
}

const std::string kPng = "data:image/png;base64," + base64(fx::make_png({2, 2, PNG_COLOR_TYPE_RGB, 8}));

std::string drawing(const std::string& body, const std::string& size = "width='10' height='10'") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + size + ">" + body +
           "</svg>";
}

std::expected<svg::Drawing, std::string> run(const std::string& text) {
    return svg::rasterise(base::as_bytes(text), "image[4]");
}

std::string nested(const std::string& open, const std::string& close, int n, const std::string& inner = "") {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
}

TEST(Svg, RulesAndLimitsTable) {
    constexpr std::string_view kRefused = "svg-resource-refused: only bounded base64 PNG image data are loaded";
    constexpr std::string_view kNodes = "svg-resource-limit: nesting or expanded node limit exceeded";
    const std::string jpeg_url = "data:image/jpeg;base64,/9j/4AAQ";
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: rendered
    };
    const Case cases[] = {
        {"plain drawing", drawing("<rect width='5' height='5' fill='red'/>"), ""},
        {"JPEG data URL", drawing("<image width='2' height='2' href='" + jpeg_url + "'/>"), std::string(kRefused)},
        {"xlink PNG data URL", drawing("<image width='2' height='2' xlink:href='" + kPng + "'/>"), ""},
        {"image without href", drawing("<image width='2' height='2'/>"), std::string(kRefused)},
        {"non-canonical base64", drawing("<image width='2' height='2' href='data:image/png;base64,iVBORw0KGgp='/>"),
         std::string(kRefused)},
        {"use of another file", drawing("<rect id='a' width='1' height='1'/><use href='other.svg#a'/>"),
         std::string(kRefused)},
        {"use of a local id", drawing("<rect id='a' width='1' height='1'/><use href='#a' x='3'/>"), ""},
        {"use of its ancestor", drawing("<g id='loop'><g><use href='#loop'/></g></g>"), std::string(kNodes)},
        {"64 nested groups", drawing(nested("<g>", "</g>", 64)), ""},
        {"65 nested groups", drawing(nested("<g>", "</g>", 65)), std::string(kNodes)},
        {"150 nested groups", drawing(nested("<g>", "</g>", 150)), std::string(kNodes)},
        {"foreignObject", drawing("<foreignObject width='1' height='1'/>"), "svg-unsupported-element: foreignObject"},
        {"foreign metadata", drawing("<x:metadata xmlns:x='urn:other'/>"), ""},
        {"editor namedview", drawing("<s:namedview xmlns:s='urn:editor'/>"), "svg-unsupported-element: namedview"},
        {"feImage", drawing("<filter id='f'><feImage href='#a'/></filter>"), "svg-unsupported-element: feImage"},
        {"PNG inside a clip path", drawing("<clipPath id='c'><image width='2' height='2' href='" + kPng + "'/></clipPath>"),
         "svg-raster-context-refused: raster patterns, clips and filters are not rendered"},
        {"masked translucent group with a PNG",
         drawing("<mask id='m'><rect width='10' height='5' fill='white'/></mask><g mask='url(#m)' opacity='0.5'><image "
                 "width='10' height='10' href='" + kPng + "'/></g>"),
         ""},
        {"filtered group with a PNG",
         drawing("<filter id='f'><feGaussianBlur stdDeviation='1'/></filter><g filter='url(#f)'><image width='2' "
                 "height='2' href='" + kPng + "'/></g>"),
         "svg-raster-context-refused: raster-bearing filters and blend modes are not rendered"},
        {"blended group with a PNG",
         drawing("<g style='mix-blend-mode: multiply'><image width='2' height='2' href='" + kPng + "'/></g>"),
         "svg-raster-context-refused: raster-bearing filters and blend modes are not rendered"},
        {"filtered group without rasters",
         drawing("<filter id='f'><feGaussianBlur stdDeviation='1'/></filter><g filter='url(#f)'><rect width='2' "
                 "height='2'/></g>"),
         ""},
        {"external url in a style attribute", drawing("<rect width='2' height='2' style='fill: url(http://x/p.svg#a)'/>"),
         std::string(kRefused)},
        {"local url in a style attribute",
         drawing("<linearGradient id='g'/><rect width='2' height='2' style=\"fill: url( '#g' )\"/>"), ""},
        {"external url in a style element", drawing("<style>@import url(theme.css);</style>"), std::string(kRefused)},
        {"stylesheet instruction",
         "<?xml-stylesheet href='theme.css'?>" + drawing("<rect width='2' height='2'/>"), std::string(kRefused)},
        {"document type", "<!DOCTYPE svg>" + drawing(""), "invalid SVG XML: DTD is not allowed"},
        {"root not svg", "<g xmlns='http://www.w3.org/2000/svg'/>", "invalid SVG root element"},
        {"svg outside its namespace", "<svg width='1' height='1'/>", "invalid SVG root element"},
        {"zero size", drawing("", "width='0' height='10'"), "invalid SVG raster dimensions"},
        {"too large", drawing("", "width='4097' height='2048'"),
         "image-pixel-limit: SVG dimensions 8194x4096 exceed 33554432 pixels"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    const auto too_many = run(drawing(nested("<desc/>", "", 20000)));
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error().starts_with("invalid SVG XML: ")) << too_many.error();
    const std::string not_utf8 = drawing("<desc>\xC3\x28</desc>");
    EXPECT_TRUE(run(not_utf8).error().starts_with("invalid SVG UTF-8: ")) << run(not_utf8).error();
}

TEST(Svg, InputSizeLimitIsInclusive) {
    const std::string head = drawing("<!--", "width='1' height='1'");
    std::string text = head.substr(0, head.size() - 6);  // drop "</svg>"
    const std::string tail = "--></svg>";
    text.append(svg::kInputLimit - text.size() - tail.size(), ' ');
    text += tail;
    ASSERT_EQ(text.size(), svg::kInputLimit);
    EXPECT_TRUE(run(text));
    text.insert(text.size() - tail.size(), " ");
    EXPECT_EQ(run(text).error(), "svg-resource-limit: SVG input exceeds 16 MiB");
}

TEST(Svg, SizeAtTwiceTheDrawingAndOpaquePixels) {
    struct Case {
        std::string size;
        std::uint32_t w, h;
        bool opaque;
    };
    // 100.2 units cover 200.4 pixels: the last column is partly transparent.
    const Case cases[] = {{"width='100' height='50'", 200, 100, true},
                          {"width='100.2' height='50'", 201, 100, false},
                          {"viewBox='0 0 30 20'", 60, 40, true}};
    for (const auto& c : cases) {
        const auto r = run(drawing("<rect width='100%' height='100%' fill='#00ff00'/>", c.size));
        ASSERT_TRUE(r) << c.size << ": " << r.error();
        EXPECT_EQ(r->image.width, c.w) << c.size;
        EXPECT_EQ(r->image.height, c.h) << c.size;
        EXPECT_EQ(!r->image.alpha, c.opaque) << c.size;
        EXPECT_EQ(r->image.samples.size(), std::size_t{c.w} * c.h * 3);
        EXPECT_EQ(r->image.samples[0], 0);
        EXPECT_EQ(r->image.samples[1], 255);
    }
    // A half-covered drawing keeps its alpha, with straight colour.
    const auto half = run(drawing("<rect width='5' height='10' fill='#ff0000' fill-opacity='0.5'/>"));
    ASSERT_TRUE(half);
    ASSERT_TRUE(half->image.alpha);
    EXPECT_EQ((*half->image.alpha)[0], 128);
    EXPECT_EQ(half->image.samples[0], 255);
    EXPECT_EQ((*half->image.alpha)[19], 0);
    EXPECT_EQ(half->image.samples[19 * 3], 0);
}

TEST(Svg, EmbeddedPngIsDrawnFromItsDataUrl) {
    const base::Bytes red = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    const std::string url = "data:image/png;base64," + base64(fx::make_png({2, 2, PNG_COLOR_TYPE_RGB, 8, red}));
    const auto r = run(drawing("<image width='10' height='10' preserveAspectRatio='none' href='" + url + "'/>"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->image.alpha);
    const std::size_t centre = (10 * 20 + 10) * 3;
    EXPECT_EQ(r->image.samples[centre], 255);
    EXPECT_EQ(r->image.samples[centre + 1], 0);
}

TEST(Svg, TextElementsAreReportedAndLeftOut) {
    const auto r = run(drawing("<text x='1' y='5'>one</text><g><text>two<tspan>!</tspan></text></g><text/>"
                               "<rect width='1' height='1'/>"));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->omissions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r->omissions[i].locator, "image[4]/svg/text[" + std::to_string(i) + "]");
        EXPECT_EQ(r->omissions[i].kind, "svg_text");
        EXPECT_EQ(r->omissions[i].reason, "SVG text is not rendered by the PDF image decoder");
        EXPECT_EQ(r->omissions[i].severity, pelkrender_ir::document::Severity::Warning);
    }
}

TEST(Svg, EmbeddedRasterBudget) {
    auto header = [](std::uint32_t w, std::uint32_t h) {
        base::Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (const std::uint32_t v : {w, h})
            for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    {
        svg::SvgResourceBudget budget;
        EXPECT_TRUE(svg::svg_image_data(budget, "image/png", header(4000, 4000)));
        EXPECT_TRUE(svg::svg_image_data(budget, "image/png", header(4000, 4000)));
        EXPECT_FALSE(budget.refusal);
    }
    {
        svg::SvgResourceBudget budget;
        EXPECT_TRUE(svg::svg_image_data(budget, "image/png", header(5000, 4000)));
        EXPECT_FALSE(svg::svg_image_data(budget, "image/png", header(5000, 4000)));
        EXPECT_EQ(budget.refusal, "image-pixel-limit: SVG embedded rasters exceed combined pixel limit");
        // The first refusal stays.
        EXPECT_FALSE(svg::svg_image_data(budget, "image/jpeg", header(1, 1)));
        EXPECT_EQ(budget.refusal, "image-pixel-limit: SVG embedded rasters exceed combined pixel limit");
    }
    struct Case {
        base::Bytes data;
        std::string media;
        std::string refusal;
    } cases[] = {
        {header(8193, 4096), "image/png", "image-pixel-limit: PNG dimensions 8193x4096 exceed 33554432 pixels"},
        {header(0, 4), "image/png", "svg-resource-refused: only bounded base64 PNG image data are loaded"},
        {header(1, 1), "image/gif", "svg-resource-refused: only bounded base64 PNG image data are loaded"},
        {base::Bytes{1, 2, 3}, "image/png", "svg-resource-refused: only bounded base64 PNG image data are loaded"},
        {base::Bytes(svg::kRasterBytesLimit + 1), "image/png", "svg-resource-limit: embedded raster bytes exceed 16 MiB"},
    };
    for (const auto& c : cases) {
        svg::SvgResourceBudget budget;
        EXPECT_FALSE(svg::svg_image_data(budget, c.media, c.data));
        EXPECT_EQ(budget.refusal, c.refusal);
    }
}

}  // namespace
