#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pelkxl_reader/legacy_shapes.hpp"
#include "pelkxl_reader/xlsx/comment_shapes.hpp"
#include "pelkxl_reader/xlsx/header_footer_pictures.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
namespace hf = pelkxl_reader::xlsx::worksheet_parse::header_footer;
using pelkxl_reader::xlsx::worksheet_parse::comment_run_property;
using pelkxl_reader::xlsx::worksheet_parse::css_length_pt;
using pelkxl_reader::xlsx::worksheet_parse::read_comment_shapes;
using pelkxl_reader::xlsx::worksheet_parse::style_length_pt;

const char* kVmlNs = R"(xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
                     R"(xmlns:x="urn:schemas-microsoft-com:office:excel")";

std::string hf_shape(const std::string& id, const std::string& style, const std::string& inner) {
    return "<v:shape id=\"" + id + "\" style=\"" + style + "\">" + inner + "</v:shape>";
}

std::string vml(const std::string& shapes) { return std::string("<xml ") + kVmlNs + ">" + shapes + "</xml>"; }

m::HeaderFooterInfo odd_centre_picture() {
    m::HeaderFooterInfo info;
    info.items[0].center = "&G";
    return info;
}

const hf::ImagesByRelationship& images() {
    static const hf::ImagesByRelationship map = {
        {"rId1", std::make_shared<const base::Bytes>(base::Bytes{1, 2, 3})}};
    return map;
}

TEST(HeaderFooterPictures, StyleLengths) {
    struct Case {
        const char* style;
        std::optional<std::uint32_t> width;
    };
    const Case cases[] = {
        {"width:96pt", 128}, {"width:1in", 96},    {"width: 2.54cm ", 96}, {"width:10mm", 38},
        {"width:0.5px", 1},  {"width:-3pt", {}},   {"width:12", 12},       {"width:auto;width:5px", {}},
        {"height:5;x", {}},  {"width:1e10in", {}}, {"width:4294967295", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(hf::style_length_px(c.style, "width"), c.width) << c.style;
}

TEST(HeaderFooterPictures, PlacedInEverySectionWithTheCode) {
    auto info = odd_centre_picture();
    const std::string part = vml(hf_shape("CH", "width:96pt;height:48pt", R"(<v:imagedata o:relid="rId1"/>)"));
    auto pictures = hf::read_header_footer_pictures(part, info, images());
    ASSERT_TRUE(pictures.has_value());
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_EQ((*pictures)[0].width, 128u);
    EXPECT_EQ((*pictures)[0].height, 64u);
    EXPECT_EQ((*pictures)[0].slot, 1);
    EXPECT_EQ((*pictures)[0].image, images().at("rId1"));  // shared, not copied

    info.items[2].center = "x&g";
    info.items[4].center = "&G";
    info.items[3].center = "&&G";  // no code
    pictures = hf::read_header_footer_pictures(part, info, images());
    ASSERT_TRUE(pictures.has_value());
    ASSERT_EQ(pictures->size(), 3u);
    EXPECT_EQ((*pictures)[1].slot, 7);
    EXPECT_EQ((*pictures)[2].slot, 13);
}

TEST(HeaderFooterPictures, PositionCodesAndDrops) {
    m::HeaderFooterInfo info;
    info.items[1].left = "&G";  // odd footer, left: slot 3
    const auto read = [&](const std::string& shapes) { return hf::read_header_footer_pictures(vml(shapes), info, images()); };
    auto p = read(hf_shape("lf", "width:1px;height:1px", R"(<v:imagedata r:id="rId1" xmlns:r="urn:r"/>)"));
    ASSERT_TRUE(p && p->size() == 1u);
    EXPECT_EQ((*p)[0].slot, 3);
    // The clipboard format of a picture's client data wins over the id.
    p = read(hf_shape("CH", "width:1px;height:1px",
                      R"(<v:imagedata o:relid="rId1"/><x:ClientData ObjectType="Pict"><x:CF> LF </x:CF></x:ClientData>)"));
    ASSERT_TRUE(p && p->size() == 1u);
    // Dropped: unknown id, missing image, no code in the section.
    EXPECT_TRUE(read(hf_shape("LF", "width:1px;height:1px", R"(<v:imagedata o:relid="rId9"/>)"))->empty());
    EXPECT_TRUE(read(hf_shape("LF", "width:1px", R"(<v:imagedata o:relid="rId9"/>)"))->empty());
    EXPECT_TRUE(read(hf_shape("RH", "width:1px;height:1px", R"(<v:imagedata o:relid="rId1"/>)"))->empty());
    EXPECT_TRUE(read(hf_shape("XX", "width:1px;height:1px", R"(<v:imagedata o:relid="rId1"/>)"))->empty());

    auto failed = read(hf_shape("LF", "width:1px", R"(<v:imagedata o:relid="rId1"/>)"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "header/footer VML picture has no readable width and height");
    failed = read(hf_shape("LF", "width:1px;height:1px",
                           R"(<x:ClientData ObjectType="Pict"><x:CF>&bad;</x:CF></x:ClientData>)"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "header/footer VML text: unknown XML entity: bad");
    failed = read("<v:shape");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("failed to parse header/footer VML: "));
    // Without a header/footer record the part is not read at all.
    EXPECT_TRUE(hf::read_header_footer_pictures("<broken", std::nullopt, images())->empty());
}

TEST(HeaderFooterPictures, ImagedataRelationshipIds) {
    const auto id = [](const std::string& tag) {
        xml::Reader reader(tag);
        return hf::imagedata_relationship_id(*reader.next());
    };
    EXPECT_EQ(id(R"(<v:imagedata o:relid="b" r:id="a"/>)"), "a");
    EXPECT_EQ(id(R"(<v:imagedata o:relid="b" q:id="c"/>)"), "c");
    EXPECT_EQ(id(R"(<v:imagedata r:id="" o:relid="b"/>)"), "b");
    EXPECT_EQ(id(R"(<v:imagedata o:title="t"/>)"), std::nullopt);

    xml::Reader reader(R"(<v:shape id="x" style="width:2in;height:bad"/>)");
    const auto box = pelkxl_reader::legacy_shapes::read_vml_shape_box(*reader.next());
    EXPECT_EQ(box.id, "x");
    EXPECT_EQ(box.width, 192u);
    EXPECT_EQ(box.height, std::nullopt);
}

std::string note_shape(const std::string& attributes, const std::string& inner) {
    return "<v:shape " + attributes + ">" + inner + "</v:shape>";
}

TEST(CommentShapes, LengthReaders) {
    EXPECT_EQ(css_length_pt(" 2in "), 144.0);
    EXPECT_EQ(css_length_pt("8px"), 6.0);
    EXPECT_EQ(css_length_pt("5"), std::nullopt);
    EXPECT_EQ(css_length_pt("xpt"), std::nullopt);
    EXPECT_EQ(style_length_pt("width:auto;width:2in", "width"), 144.0);
    EXPECT_EQ(style_length_pt("Width:2in", "width"), std::nullopt);
}

TEST(CommentShapes, AttachedByRowAndColumn) {
    std::vector<m::Comment> comments(3);
    comments[0].cell_reference = "B3";
    comments[1].cell_reference = "AA3";
    comments[2].cell_reference = "B3";
    const std::string part = vml(
        note_shape(R"(fillcolor="#ffffe1" o:insetmode="auto" style="position:absolute;visibility:hidden;width:108pt;height:59.25pt;margin-left:2in")",
                   R"(<v:textbox inset="7.2pt,3.6pt" style="MSO-FIT-SHAPE-TO-TEXT:False"/>)"
                   R"(<v:imagedata o:relid="rId5" o:title="pic"/><v:imagedata o:relid="rId6"/>)"
                   R"(<x:ClientData ObjectType="Note"><x:Row> 2 </x:Row><x:Column>1</x:Column>)"
                   R"(<x:Anchor>1, 15, 0, 2</x:Anchor><x:Visible/></x:ClientData>)") +
        note_shape(R"(style="visibility:visible")",
                   R"(<v:textbox inset="0,0,0,0" style="mso-fit-shape-to-text:t"/>)"
                   R"(<x:ClientData ObjectType="Note"><x:Row>2</x:Row><x:Column>26</x:Column>)"
                   R"(<x:Visible>False</x:Visible></x:ClientData>)") +
        note_shape("", R"(<x:ClientData ObjectType="Note"><x:Row>9</x:Row><x:Column>9</x:Column></x:ClientData>)"));
    read_comment_shapes(comments, part);

    ASSERT_TRUE(comments[0].shape);
    const auto& a = *comments[0].shape;
    EXPECT_EQ(a.visibility, m::ShapeVisibility::Hidden);
    EXPECT_EQ(a.width, 108.0);
    EXPECT_EQ(a.height, 59.25);
    EXPECT_EQ(a.margin_left, 144.0);
    EXPECT_EQ(a.fill_color, "#ffffe1");
    EXPECT_EQ(a.inset_mode, "auto");
    EXPECT_EQ(a.inset_left, 7.2);
    EXPECT_EQ(a.inset_top, 3.6);
    EXPECT_EQ(a.inset_right, std::nullopt);
    EXPECT_EQ(a.fit_shape_to_text, false);
    EXPECT_EQ(a.picture_office_relationship_id, "rId5");  // the first imagedata stays
    EXPECT_EQ(a.picture_title, "pic");
    EXPECT_TRUE(a.note);
    EXPECT_EQ(a.shown, true);
    EXPECT_EQ(a.anchor, "1, 15, 0, 2");
    EXPECT_FALSE(comments[2].shape);  // only the first comment of a cell

    ASSERT_TRUE(comments[1].shape);
    const auto& b = *comments[1].shape;
    EXPECT_EQ(b.visibility, m::ShapeVisibility::Visible);
    EXPECT_EQ(b.inset_left, 0.0);
    EXPECT_EQ(b.inset_bottom, 0.0);
    EXPECT_EQ(b.fit_shape_to_text, true);
    EXPECT_EQ(b.shown, false);
}

TEST(CommentShapes, BrokenPartKeepsWhatWasRead) {
    std::vector<m::Comment> comments(2);
    comments[0].cell_reference = "A1";
    comments[1].cell_reference = "A2";
    const std::string part = std::string("<xml ") + kVmlNs + ">" +
                             note_shape(R"(style="width:5pt")", "<x:ClientData><x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData>") +
                             note_shape(R"(style="width:6pt")", "<x:ClientData><x:Row>1</x:Row><x:Col");
    read_comment_shapes(comments, part);
    ASSERT_TRUE(comments[0].shape);
    EXPECT_EQ(comments[0].shape->width, 5.0);
    EXPECT_FALSE(comments[0].shape->note);
    EXPECT_FALSE(comments[1].shape);
    // Elements outside the VML namespace are not note shapes.
    std::vector<m::Comment> other(1);
    other[0].cell_reference = "A1";
    read_comment_shapes(other, R"(<shape><ClientData><Row>0</Row><Column>0</Column></ClientData></shape>)");
    EXPECT_FALSE(other[0].shape);
}

TEST(CommentRunProperties, EachElement) {
    const auto apply = [](const std::string& tags) {
        std::optional<m::RunFontInfo> font = m::RunFontInfo{};
        xml::Reader reader(tags);
        while (true) {
            auto ev = reader.next();
            if (!ev || ev->kind == xml::EventKind::Eof) break;
            if (ev->is_start() || ev->is_empty()) comment_run_property(*ev, ev->local_name(), font);
        }
        return *font;
    };
    EXPECT_EQ(apply("<b/>").bold, true);
    EXPECT_EQ(apply(R"(<b val="FALSE"/>)").bold, false);
    EXPECT_EQ(apply(R"(<b val="0"/>)").bold, false);
    EXPECT_EQ(apply(R"(<b val="no"/>)").bold, true);
    EXPECT_EQ(apply("<u/>").underline, "single");
    EXPECT_EQ(apply(R"(<u val="double"/>)").underline, "double");
    EXPECT_EQ(apply(R"(<sz val="10.5"/>)").size, 10.5);
    EXPECT_EQ(apply(R"(<sz val="big"/>)").size, std::nullopt);
    EXPECT_EQ(apply(R"(<family val="-2"/>)").family, -2);
    EXPECT_EQ(apply(R"(<rFont val="Tahoma"/><scheme val="minor"/><vertAlign val="superscript"/>)").vert_align,
              "superscript");
    EXPECT_EQ(apply(R"(<future val="1"/>)"), m::RunFontInfo{});

    const auto themed = apply(R"(<color rgb="FF0000FF"/><color theme="1" tint="-0.25"/>)");
    EXPECT_EQ(themed.color_theme, 1);
    EXPECT_EQ(themed.color_tint, -0.25);
    EXPECT_EQ(themed.color, "theme:1");  // no rgb: the earlier colour is replaced
    const auto indexed = apply(R"(<color indexed="81" auto="0"/>)");
    EXPECT_EQ(indexed.color_indexed, 81);
    EXPECT_EQ(indexed.color_auto, false);

    std::optional<m::RunFontInfo> none;
    xml::Reader reader("<b/>");
    comment_run_property(*reader.next(), "b", none);
    EXPECT_FALSE(none.has_value());
}

}  // namespace
