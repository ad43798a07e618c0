#include <fmt/format.h>

#include "pelkrender_ir/validate.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf {

namespace ir = pelkrender_ir;

std::expected<ir::backend::PaintOutput, PdfError> PdfBackend::paint(const PdfBackend& backend,
                                                                    const ir::document::Document& doc) {
    if (auto v = doc.validate(); !v) return std::unexpected(PdfError{ValidationFailure{std::move(v).error()}});
    if (auto v = doc.validate_page_resources(doc.pages.size()); !v)
        return std::unexpected(PdfError{ValidationFailure{std::move(v).error()}});

    auto r = renderer::Renderer::make(doc, backend);
    r.text_switch = backend.text_switch;
    r.resolve_fonts();
    auto census = font::FontCensus::make(doc.fonts.size());
    r.pages.clear();
    for (const auto& page : doc.pages) {
        r.census_page(page, census);
        r.pages.push_back(renderer::PageInfo{page.label, page.size.width, page.size.height});
    }
    if (r.failure) return std::unexpected(std::move(*r.failure));
    r.embed_census(std::move(census));
    if (r.failure) return std::unexpected(std::move(*r.failure));

    const auto [tree, catalog] = r.begin_pages();
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        r.paint_page(i, doc.pages[i], tree);
        if (r.failure) return std::unexpected(std::move(*r.failure));
    }
    r.pdf.write_object(tree,
                       fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>", doc.pages.size(), writer::refs(r.page_objects)));
    r.pdf.write_object(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
    if (auto e = r.pdf.check_io()) return std::unexpected(std::move(*e));

    base::Bytes file;
    writer::BytesSink sink(file);
    if (auto s = std::move(r.pdf).finish_into(sink, writer::FinishInfo{catalog, ""}); !s)
        return std::unexpected(std::move(s).error());
    ir::backend::PaintOutput out;
    out.parts.push_back(ir::backend::WholeFile{std::move(file)});
    out.omissions = std::move(r.omissions);
    return out;
}

}  // namespace pelkrender_pdf
