// Embeds the input as an image resource under a media type chosen by its
// first byte (JPEG, PNG, GIF, SVG, metafile or none) and places it on a page:
// writing never fails, and an image that is not embedded leaves exactly one
// record for the resource and one for its use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pelkrender_ir/validate.hpp"
#include "pelkrender_pdf/pdf.hpp"

namespace ir = pelkrender_ir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kTypes[] = {"image/jpeg", "image/png",  "image/gif",
                                                  "image/svg+xml", "image/x-wmf", "application/octet-stream"};
    if (size == 0) return 0;
    ir::document::Document doc;
    doc.pages.push_back(ir::document::Page{{100, 80}, std::nullopt, {}, {}});
    doc.images.push_back(ir::resource::ImageResource{
        ir::resource::EmbeddedImage{std::make_shared<const base::Bytes>(data + 1, data + size)},
        std::string(kTypes[data[0] % std::size(kTypes)]), std::nullopt});
    doc.pages[0].ops.push_back(ir::op::ImageOp{{0}, {10, 10, 50, 40}});
    doc.pages[0].ops.push_back(ir::op::Fill{ir::path::Path::rect({0, 0, 100, 80}), ir::path::FillRule::NonZero,
                                            ir::paint::ImagePaint{{0}, {5, 5, 20, 20}, ir::paint::Extend::Pad}});
    if (!doc.validate()) return 0;  // such as empty image bytes
    auto out = pelkrender_pdf::PdfBackend::paint(pelkrender_pdf::PdfBackend{}, doc);
    if (!out || out->parts.size() != 1) __builtin_trap();
    std::size_t image_records = 0;
    for (const auto& o : out->omissions)
        if (o.kind == "image") ++image_records;
    if (image_records != 0 && image_records != 3) __builtin_trap();
    return 0;
}
