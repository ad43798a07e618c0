#include "pelkrender_ir/document.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "pelkrender_ir/backend.hpp"

namespace {

namespace ir = pelkrender_ir;
using ir::document::ClipRunStep;
using ir::document::IrVersion;
using ir::document::LocatorStep;
using ir::document::OpStep;
using ir::document::SoftMaskStep;

TEST(IrLocator, StepsInOrder) {
    const std::vector<LocatorStep> steps{OpStep{5}, SoftMaskStep{}, OpStep{0}};
    EXPECT_EQ(ir::document::ir_locator(2, steps), "page[2]/op[5]/soft_mask/op[0]");
    EXPECT_EQ(ir::document::ir_locator(2, {}), "page[2]");
    const std::vector<LocatorStep> clip{OpStep{3}, SoftMaskStep{}, OpStep{1}, ClipRunStep{4}};
    EXPECT_EQ(ir::document::ir_locator(0, clip), "page[0]/op[3]/soft_mask/op[1]/clip/run[4]");
    const std::vector<LocatorStep> big{OpStep{4294967296u}};
    EXPECT_EQ(ir::document::ir_locator(123456789, big), "page[123456789]/op[4294967296]");
}

TEST(IrVersion, TextFormAndOrder) {
    EXPECT_EQ(ir::document::to_string(IrVersion{4, 0}), "4.0");
    EXPECT_EQ(ir::document::to_string(IrVersion{3, 17}), "3.17");
    EXPECT_EQ(ir::document::to_string(IrVersion{4294967295u, 0}), "4294967295.0");
    EXPECT_EQ(IrVersion::current(), (IrVersion{4, 0}));
    EXPECT_LT((IrVersion{4, 0}), (IrVersion{4, 1}));
    EXPECT_LT((IrVersion{3, 9}), (IrVersion{4, 0}));
}

TEST(Document, NewDocumentIsEmptyAtTheCurrentVersion) {
    const ir::document::Document doc;
    EXPECT_EQ(doc.ir_version, IrVersion::current());
    EXPECT_TRUE(doc.fonts.empty() && doc.images.empty() && doc.icc_profiles.empty() &&
                doc.color_spaces.empty() && doc.pages.empty() && doc.omissions.empty());
}

TEST(Document, ResourceBytesCompareByContent) {
    ir::document::Document a;
    a.images.push_back({ir::resource::EmbeddedImage{base::share(base::to_bytes("PNG"))}, "image/png", {}});
    a.icc_profiles.push_back({base::share(base::to_bytes("icc")), 3, {0, 1, 0, 1, 0, 1}});
    a.fonts.push_back({"Carlito", ir::text::EmbeddedFace{base::share(base::to_bytes("ttf")), 0}, 2048,
                       ir::text::font_style::Italic{}, 400});
    ir::document::Document b = a;
    // Separate buffers with the same bytes are the same resource.
    b.images[0].source = ir::resource::EmbeddedImage{base::share(base::to_bytes("PNG"))};
    b.icc_profiles[0].data = base::share(base::to_bytes("icc"));
    EXPECT_EQ(a, b);
    b.fonts[0].source = ir::text::EmbeddedFace{base::share(base::to_bytes("otf")), 0};
    EXPECT_NE(a, b);
    // A missing buffer reads as empty.
    EXPECT_TRUE(ir::resource::same_bytes(nullptr, base::share({})));
    EXPECT_TRUE(ir::resource::view(nullptr).empty());
}

// A back end names its settings and error and paints statically.
struct FakeBackend {
    struct Settings {
        int dpi = 72;
    };
    struct Error {
        std::string message;
    };
    static std::expected<ir::backend::PaintOutput, Error> paint(const Settings&, const ir::document::Document& doc) {
        ir::backend::PaintOutput out;
        for (std::size_t i = 0; i < doc.pages.size(); ++i) out.parts.push_back(ir::backend::PageFile{i, {}});
        return out;
    }
};
struct NoErrorType {
    struct Settings {};
    static std::vector<ir::backend::OutputPart> paint(const Settings&, const ir::document::Document&);
};
static_assert(ir::backend::Backend<FakeBackend>);
static_assert(!ir::backend::Backend<NoErrorType>);

TEST(Backend, OutputPartsInOrder) {
    ir::document::Document doc;
    doc.pages.resize(2);
    const auto out = FakeBackend::paint({}, doc);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->parts.size(), 2u);
    EXPECT_EQ(std::get<ir::backend::PageFile>(out->parts[1]).page, 1u);
    EXPECT_EQ(ir::backend::OutputPart(ir::backend::WholeFile{}).index(), 0u);
}

TEST(Backend, UnknownOpReport) {
    EXPECT_EQ(ir::backend::kUnknownOpCode, "unknown_op");
    EXPECT_EQ(ir::backend::unknown_op_message("mesh"), "op kind mesh from a newer minor IR version was not painted");
}

}  // namespace
