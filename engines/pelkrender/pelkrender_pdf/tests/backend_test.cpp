#include "pelkrender_pdf/pdf.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/sha256.hpp"
#include "pdf_test_util.hpp"
#include "pelkrender_pdf/writer.hpp"

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;

ir::document::Page page(double w, double h) { return ir::document::Page{{w, h}, std::nullopt, {}, {}}; }

std::string paint_text(const ir::document::Document& doc, std::vector<ir::document::Omission>* omissions = nullptr) {
    auto out = PdfBackend::paint(PdfBackend{}, doc);
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    if (!out) return "";
    EXPECT_EQ(out->parts.size(), 1u);
    if (omissions) *omissions = out->omissions;
    return pdf_test::text(std::get<ir::backend::WholeFile>(out->parts.at(0)).bytes);
}

TEST(PdfBackend, OnePageDocumentLayout) {
    ir::document::Document doc;
    doc.pages.push_back(page(612, 792));
    const std::string file = paint_text(doc);
    // Page, page tree, catalog, then the content stream made while painting.
    EXPECT_EQ(*pdf_test::object_text(file, 1),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <<  >> /Contents 4 0 R >>");
    EXPECT_EQ(*pdf_test::object_text(file, 2), "<< /Type /Pages /Count 1 /Kids [1 0 R] >>");
    EXPECT_EQ(*pdf_test::object_text(file, 3), "<< /Type /Catalog /Pages 2 0 R >>");
    const std::string contents = *pdf_test::object_text(file, 4);
    EXPECT_EQ(contents.substr(0, 23), "<< /Filter /FlateDecode");
    EXPECT_EQ(pdf_test::stream_data(contents), "q 1 0 0 -1 0 792 cm\nQ\n");
    EXPECT_FALSE(pdf_test::object_text(file, 5));
    EXPECT_EQ(file.find("/MarkInfo"), std::string::npos);
    EXPECT_EQ(file.find("/Info"), std::string::npos);

    // A classic table and an /ID of two equal hashes of the bytes before it.
    const std::size_t xref = file.find("\nxref\n") + 1;
    ASSERT_NE(xref, 0u);
    const auto digest = base::sha256(std::string_view(file).substr(0, xref));
    const std::string id = writer::hex(base::ByteView(digest.data(), 16));
    EXPECT_NE(file.find(" /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n"),
              std::string::npos);
    EXPECT_EQ(paint_text(doc), file);
}

TEST(PdfBackend, InvalidDocumentProducesNothing) {
    ir::document::Document doc;
    auto out = PdfBackend::paint(PdfBackend{}, doc);
    ASSERT_FALSE(out);
    ASSERT_TRUE(std::holds_alternative<ValidationFailure>(out.error().value));
    doc.pages.push_back(page(100, 100));
    doc.pages[0].ops.push_back(ir::op::Fill{ir::path::Path{{ir::path::LineTo{{1, 1}}}}, ir::path::FillRule::NonZero,
                                            ir::paint::Rgba{0, 0, 0, 255}});
    out = PdfBackend::paint(PdfBackend{}, doc);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string().substr(0, 13), "page[0]/op[0]");
}

TEST(PdfBackend, LinksAndSharedStatesAcrossPages) {
    ir::document::Document doc;
    for (int i = 0; i < 5; ++i) doc.pages.push_back(page(612, 792));
    doc.pages[4].size.height = 500;
    const ir::op::Op faint =
        ir::op::Fill{ir::path::Path::rect({0, 0, 10, 10}), ir::path::FillRule::NonZero, ir::paint::Rgba{0, 0, 0, 128}};
    doc.pages[0].ops.push_back(faint);
    doc.pages[4].ops.push_back(faint);
    doc.pages[0].annotations.push_back(
        ir::annotation::LinkAnnotation{{10, 20, 30, 40}, ir::annotation::PageTarget{4, std::nullopt}, "go"});
    doc.pages[0].annotations.push_back(ir::annotation::LinkAnnotation{
        {0, 0, 5, 5}, ir::annotation::PageTarget{4, ir::geometry::Point{7, 100}}, std::nullopt});
    doc.pages[1].annotations.push_back(
        ir::annotation::LinkAnnotation{{0, 0, 5, 5}, ir::annotation::UriTarget{"http://x/(y)"}, "\xC3\xA9"});
    const std::string file = paint_text(doc);
    // Pages 1-5, tree 6, catalog 7; page 0 paints: ExtGState 8, content 9,
    // links 10 and 11.
    EXPECT_EQ(*pdf_test::object_text(file, 8), "<< /ca 0.501961 >>");
    EXPECT_EQ(*pdf_test::object_text(file, 10),
              "<< /Type /Annot /Subtype /Link /Rect [10 732 40 772] /Border [0 0 0] /Dest [5 0 R /XYZ 0 500 null] "
              "/Contents (go) >>");
    EXPECT_EQ(*pdf_test::object_text(file, 11),
              "<< /Type /Annot /Subtype /Link /Rect [0 787 5 792] /Border [0 0 0] /Dest [5 0 R /XYZ 7 400 null] >>");
    EXPECT_EQ(*pdf_test::object_text(file, 1),
              "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Resources << /ExtGState << /G8 8 0 R >> >> "
              "/Contents 9 0 R /Annots [10 0 R 11 0 R] /Group << /S /Transparency /CS /DeviceRGB /I true >> >>");
    EXPECT_EQ(*pdf_test::object_text(file, 13),
              "<< /Type /Annot /Subtype /Link /Rect [0 787 5 792] /Border [0 0 0] /A << /S /URI /URI (http://x/\\(y\\)) "
              ">> /Contents <FEFF00E9> >>");
    EXPECT_EQ(*pdf_test::object_text(file, 3),
              "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Resources <<  >> /Contents 14 0 R >>");
    const std::string last = *pdf_test::object_text(file, 5);
    EXPECT_NE(last.find("/Resources << /ExtGState << /G8 8 0 R >> >>"), std::string::npos) << last;
    EXPECT_NE(last.find("/Group << /S /Transparency"), std::string::npos) << last;
}

TEST(PdfBackend, OmissionsComeBackInOrder) {
    ir::document::Document doc;
    doc.pages.push_back(page(100, 100));
    doc.pages.push_back(page(100, 100));
    doc.pages[1].ops.push_back(ir::op::UnknownOp("b", nlohmann::json()));
    doc.pages[0].ops.push_back(ir::op::UnknownOp("a", nlohmann::json()));
    doc.ir_version.minor = 1;  // unknown kinds are allowed from a newer minor version
    std::vector<ir::document::Omission> omissions;
    paint_text(doc, &omissions);
    ASSERT_EQ(omissions.size(), 2u);
    EXPECT_EQ(omissions[0].locator, "page[0]/op[0]");
    EXPECT_EQ(omissions[1].locator, "page[1]/op[0]");
}

TEST(PdfBackend, ColourSpacesOncePerDocument) {
    ir::document::Document doc;
    doc.icc_profiles.push_back(
        ir::color::IccProfile{base::share(base::to_bytes("not really a profile")), 3, {0, 1, 0, 1, 0, 1}});
    const ir::op::Op op = ir::op::Fill{ir::path::Path::rect({0, 0, 10, 10}), ir::path::FillRule::NonZero,
                                       ir::paint::Color{ir::color::IccBased{{0}}, {0.1, 0.2, 0.3}, {0, 0, 0, 255}}};
    for (int i = 0; i < 3; ++i) {
        doc.pages.push_back(page(100, 100));
        doc.pages.back().ops.push_back(op);
    }
    const std::string file = paint_text(doc);
    std::size_t arrays = 0;
    for (std::size_t at = 0; (at = file.find("[/ICCBased", at)) != std::string::npos; ++at) ++arrays;
    EXPECT_EQ(arrays, 1u);
    // Pages 1-3, tree 4, catalog 5, profile stream 6, array 7.
    EXPECT_EQ(*pdf_test::object_text(file, 7), "[/ICCBased 6 0 R]");
    for (std::uint64_t p : {1, 2, 3})
        EXPECT_NE(pdf_test::object_text(file, p)->find("/ColorSpace << /C7 7 0 R >>"), std::string::npos);
    const std::string content = pdf_test::stream_data(*pdf_test::object_text(file, 8));
    EXPECT_NE(content.find("/C7 cs 0.1 0.2 0.3 scn\n"), std::string::npos) << content;
}

}  // namespace
