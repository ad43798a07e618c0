#include "pelkxl_rels/content_types.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ct = pelkxl_rels::content_types;

namespace {

std::string types(std::string_view body) {
    return "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
           std::string(body) + "</Types>";
}

ct::ContentTypesIndex index_of(std::string_view body) {
    auto decl = ct::ContentTypesDeclarations::parse(types(body));
    EXPECT_TRUE(decl.has_value()) << (decl ? "" : decl.error().message);
    return ct::ContentTypesIndex::from_declarations(decl ? std::move(*decl) : ct::ContentTypesDeclarations{});
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(ContentTypesDeclarations, ReadsDeclarationsAsWritten) {
    auto decl = ct::ContentTypesDeclarations::parse(types(
        "<Default Extension=\"PNG\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/xl/a&amp;b.xml\" ContentType=\"x&#9;y\" Extra=\"1\"/>"
        "<Default Extension=\"bin\"/>"                               // no ContentType: skipped
        "<x:Default x:Extension=\"jpg\" y:ContentType=\"image/jpeg\" xmlns:x=\"u\" xmlns:y=\"v\"/>"
        "<Other><Override PartName=\"/deep\" ContentType=\"t/d\"></Override></Other>"
        "<Default Extension=\"a\" ContentType=\"b\" z:ContentType=\"c\"/>"  // last of one local name wins
        "<Override PartName=\"/bad&zz;\" ContentType=\"t/b\"/>"))  // value kept raw when it cannot be unescaped
        ;
    ASSERT_TRUE(decl.has_value()) << decl.error().message;
    EXPECT_EQ(decl->defaults, (Pairs{{"PNG", "image/png"}, {"jpg", "image/jpeg"}, {"a", "c"}}));
    EXPECT_EQ(decl->overrides, (Pairs{{"/xl/a&b.xml", "x\ty"}, {"/deep", "t/d"}, {"/bad&zz;", "t/b"}}));
}

TEST(ContentTypesDeclarations, ParseFailures) {
    const std::vector<std::string> bad{
        types("<Default Extension=\"a\" Extension=\"b\" ContentType=\"c\"/>"),
        types("<Override PartName=/x ContentType=\"c\"/>"),
        "<Types><Default Extension=\"a\" ContentType=\"b\"></Types>",
        "<Types",
    };
    for (const auto& xml : bad) EXPECT_FALSE(ct::ContentTypesDeclarations::parse(xml).has_value()) << xml;
    auto none = ct::ContentTypesDeclarations::parse(std::string_view("<Types/>"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->defaults.empty());
    EXPECT_TRUE(none->overrides.empty());
    // Repeated attributes on other elements do not matter.
    EXPECT_TRUE(ct::ContentTypesDeclarations::parse(types("<X a=\"1\" a=\"2\"/>")).has_value());
}

TEST(ContentTypesIndex, Lookups) {
    auto index = index_of(
        "<Override PartName=\"/xl/media/image1.PNG\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/XL/MEDIA/IMAGE1.png\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"wb\"/>"
        "<Override PartName=\"//xl/deep.bin\" ContentType=\"deep\"/>"
        "<Default Extension=\".PNG\" ContentType=\"png-default\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"XML\" ContentType=\"second\"/>"
        "<Default Extension=\"\" ContentType=\"no-extension\"/>");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"xl/media/image1.png", "image/png"},
        {"/xl/media/a.png", "png-default"},
        {"/xl/media/a.PnG", "png-default"},
        {"/xl/workbook.xml", "wb"},
        {"XL/WORKBOOK.XML", "wb"},
        {"/xl/other.xml", "application/xml"},
        {"xl/deep.bin", "deep"},
        {"/xl/noext", std::nullopt},
        {"/xl/media.dir/picture", std::nullopt},
        {"/xl/name.", "no-extension"},
        {"/xl/%77orkbook.xml", "application/xml"},  // no percent decoding here: not the override
    };
    for (const auto& [name, want] : cases) {
        auto got = index.resolve_content_type(name);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, want) << name;
    }
}

TEST(ContentTypesIndex, DefaultWithSlashExtensionAnswersDotInFolder) {
    auto index = index_of("<Default Extension=\"dir/picture\" ContentType=\"odd\"/>");
    EXPECT_EQ(index.resolve_content_type("/xl/media.dir/picture"), "odd");
}

TEST(ContentTypesIndex, ImageFormats) {
    auto index = index_of(
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"jpg\" ContentType=\"image/jpg\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    EXPECT_EQ(index.resolve_image_format("/xl/media/a.png"), ct::ImageFormatResolution(ct::KnownImage{"png"}));
    EXPECT_EQ(index.resolve_image_format("/xl/media/a.jpg"),
              ct::ImageFormatResolution(ct::IncompatibleImage{"image/jpg"}));
    EXPECT_EQ(index.resolve_image_format("/xl/workbook.xml"),
              ct::ImageFormatResolution(ct::IncompatibleImage{
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"}));
    EXPECT_EQ(index.resolve_image_format("/xl/media/a.gif"), ct::ImageFormatResolution(ct::UndeclaredImage{}));
}

TEST(CompatibleImageContentType, Table) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> cases{
        {"Image/PNG", "image/png", "png"},
        {" image/png ", "image/png", "png"},
        {"\xe2\x80\x83image/png\xc2\xa0\n", "image/png", "png"},  // Unicode white space
        {"IMAGE/SVG", "image/svg+xml", "svg"},
        {"image/svg+xml", "image/svg+xml", "svg"},
        {"image/jpeg", "image/jpeg", "jpeg"},
        {"image/gif", "image/gif", "gif"},
        {"image/bmp", "image/bmp", "bmp"},
        {"image/x-emf", "image/x-emf", "emf"},
        {"image/emf", "image/emf", "emf"},
        {"image/x-wmf", "image/x-wmf", "wmf"},
        {"image/wmf", "image/wmf", "wmf"},
        {"image/tif", "image/tiff", "tiff"},
        {"image/tiff", "image/tiff", "tiff"},
        {"image/png; q=1", std::nullopt, std::nullopt},
        {"image/jpg", std::nullopt, std::nullopt},
        {"image/pjpeg", std::nullopt, std::nullopt},
        {"image/p ng", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"\xc2\xa0", std::nullopt, std::nullopt},
    };
    for (const auto& [text, canonical, format] : cases) {
        auto c = ct::compatible_image_content_type(text);
        auto f = ct::image_format_for_content_type(text);
        EXPECT_EQ(c ? std::optional<std::string>(*c) : std::nullopt, canonical) << text;
        EXPECT_EQ(f ? std::optional<std::string>(*f) : std::nullopt, format) << text;
    }
}

TEST(NormalizeKeys, BorrowUnlessUpperCaseAscii) {
    const std::string lower = "//xl/été.xml";
    auto k = ct::normalize_part_path(lower);
    EXPECT_TRUE(k.is_borrowed());
    EXPECT_EQ(k.view(), "xl/été.xml");
    EXPECT_EQ(k.view().data(), lower.data() + 2);

    auto upper = ct::normalize_part_path("/XL/ÉTÉ.xml");
    EXPECT_FALSE(upper.is_borrowed());
    EXPECT_EQ(upper.view(), "xl/ÉtÉ.xml");  // only ASCII letters change

    const std::string ext = "..png";
    auto e = ct::normalize_extension(ext);
    EXPECT_TRUE(e.is_borrowed());
    EXPECT_EQ(e.view().data(), ext.data() + 2);
    EXPECT_EQ(ct::normalize_extension(".PnG").view(), "png");
    EXPECT_EQ(ct::normalize_extension("...").view(), "");
}
