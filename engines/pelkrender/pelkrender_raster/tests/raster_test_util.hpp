#pragma once
// Documents, back ends and PNG reading shared by the raster tests.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pelkrender_ir/document.hpp"
#include "pelkrender_raster/raster.hpp"

namespace raster_test {

namespace ir = pelkrender_ir;
namespace pr = pelkrender_raster;

inline ir::document::Document one_page(double w, double h, std::vector<ir::op::Op> ops = {}) {
    ir::document::Document doc;
    ir::document::Page page;
    page.size = {w, h};
    page.ops = std::move(ops);
    doc.pages.push_back(std::move(page));
    return doc;
}

inline pr::RasterBackend backend(double dpi, pr::RasterFormat f = pr::RasterFormat::png()) {
    auto b = pr::RasterBackend::make(nullptr, dpi, f);
    EXPECT_TRUE(b.has_value());
    return *b;
}

// Straight RGBA pixels of a PNG.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
};

inline Image read_png(const base::Bytes& bytes) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    Image out;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        ADD_FAILURE() << img.message;
        return out;
    }
    img.format = PNG_FORMAT_RGBA;
    out.width = img.width;
    out.height = img.height;
    out.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << img.message;
    return out;
}

struct Painted {
    Image image;
    std::vector<ir::document::Omission> omissions;
};

// Paints a one-page document at `dpi` into straight RGBA.
inline Painted paint(const ir::document::Document& doc, double dpi = 72) {
    auto out = backend(dpi).paint(doc);
    if (!out) {
        ADD_FAILURE() << out.error().to_string();
        return {};
    }
    const auto& part = std::get<ir::backend::PageFile>(out->parts.at(0));
    return {read_png(part.bytes), out->omissions};
}

inline ir::op::Fill fill_rect(ir::geometry::Rect r, ir::paint::Paint p) {
    return ir::op::Fill{ir::path::Path::rect(r), ir::path::FillRule::NonZero, std::move(p)};
}

inline ir::paint::Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r, g, b, a};
}

}  // namespace raster_test
