#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/emit/equations.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "pelkxl_writer/emit/shape_media.hpp"

namespace md = pelkxl_writer::model::drawing;
namespace ed = pelkxl_writer::emit::drawings;
namespace tb = pelkxl_writer::emit::drawings::text_body;
namespace eq = pelkxl_writer::emit::drawings::text_body::equations;

namespace {

constexpr std::string_view kNs =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

md::DrawingFillImage image(std::uint8_t b) { return md::DrawingFillImage{{b}, "png"}; }

md::DrawingShape shape(std::string name) { return md::DrawingShape{std::move(name), md::ShapeKind{}}; }

md::DrawingShape filled(std::string name) {
    auto s = shape(std::move(name));
    s.picture_fill = image(1);
    s.blip_fill_xml = "<a:blipFill><a:blip r:embed=\"old\"/></a:blipFill>";
    return s;
}

md::DrawingShape bulleted(std::string name) {
    auto s = shape(std::move(name));
    s.text_body = md::DrawingTextBody{};
    md::DrawingTextParagraph p;
    p.bullet = md::DrawingTextBullet{md::DrawingTextBulletPicture{image(2), std::nullopt}, {}};
    s.text_body->list_style_levels.push_back({1, p});
    s.text_body->paragraphs.push_back(p);
    return s;
}

std::string retained_body(std::string_view first, std::string_view second) {
    return "<a:txBody" + std::string(kNs) + "><a:bodyPr/><a:p><a:r><a:rPr><a:blipFill><a:blip r:embed=\"" +
           std::string(first) + "\"/></a:blipFill></a:rPr><a:t>x</a:t></a:r></a:p><a:p><a:pPr><a:buBlip><a:blip r:embed=\"" +
           std::string(second) + "\"/></a:buBlip></a:pPr></a:p></a:txBody>";
}

md::DrawingShape retained(std::string name) {
    auto s = shape(std::move(name));
    s.text_body_xml = retained_body("rIdA", "rIdB");
    s.text_media = {{"rIdA", image(3)}, {"rIdB", image(4)}};
    return s;
}

std::string bind(md::DrawingShape& s, std::deque<std::string>& ids) {
    const auto r = ed::bind_shape_media_relationships(s, ids);
    return r ? std::string("ok") : r.error();
}

tb::TextXmlNode parse(std::string_view xml) {
    auto n = tb::parse_text_xml(xml);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : tb::TextXmlNode{};
}

}  // namespace

TEST(ShapeMedia, PictureFill) {
    auto s = filled("Pic \"1\"\n");
    std::deque<std::string> ids{"rId5", "rId6"};
    EXPECT_EQ(bind(s, ids), "ok");
    EXPECT_EQ(ids, std::deque<std::string>{"rId6"});
    EXPECT_FALSE(s.picture_fill);
    EXPECT_EQ(s.blip_fill_xml, "<a:blipFill><a:blip r:embed=\"rId5\"/></a:blipFill>");

    auto exhausted = filled("Pic \"1\"\n");
    std::deque<std::string> none;
    EXPECT_EQ(bind(exhausted, none), "shape \"Pic \\\"1\\\"\\n\" picture fill has no relationship");

    // The id is taken before the fragment is looked for.
    auto bare = filled("Pic\t2");
    bare.blip_fill_xml.reset();
    std::deque<std::string> one{"rId1", "rId2"};
    EXPECT_EQ(bind(bare, one), "shape \"Pic\\t2\" carries fill media without a blip fill");
    EXPECT_EQ(one, std::deque<std::string>{"rId2"});

    auto broken = filled("P");
    broken.blip_fill_xml = "<a:blipFill><a:blip/></a:blipFill>";
    std::deque<std::string> ids2{"rId1"};
    EXPECT_EQ(bind(broken, ids2), "blip fill has no r:embed to bind");
}

TEST(ShapeMedia, GroupOrder) {
    auto group = filled("Group");
    md::GroupKind kind;
    kind.children.push_back({filled("First"), {}});
    kind.children.push_back({bulleted("Second"), {}});
    group.kind = kind;
    std::vector<const md::DrawingFillImage*> media;
    ed::collect_shape_media(group, media);
    ASSERT_EQ(media.size(), 4u);

    std::deque<std::string> ids{"rId1", "rId2", "rId3", "rId4"};
    EXPECT_EQ(bind(group, ids), "ok");
    EXPECT_TRUE(ids.empty());
    const auto& children = std::get<md::GroupKind>(group.kind).children;
    EXPECT_EQ(group.blip_fill_xml, "<a:blipFill><a:blip r:embed=\"rId1\"/></a:blipFill>");
    EXPECT_EQ(children[0].shape.blip_fill_xml, "<a:blipFill><a:blip r:embed=\"rId2\"/></a:blipFill>");
    const auto& body = *children[1].shape.text_body;
    const auto& level = std::get<md::DrawingTextBulletPicture>(body.list_style_levels[0].paragraph.bullet->kind);
    const auto& para = std::get<md::DrawingTextBulletPicture>(body.paragraphs[0].bullet->kind);
    EXPECT_EQ(level.relationship_id, "rId3");
    EXPECT_EQ(para.relationship_id, "rId4");
    EXPECT_FALSE(level.image);
    EXPECT_FALSE(para.image);

    // Bound bullets are not bound again.
    std::deque<std::string> more{"rId9"};
    auto again = children[1].shape;
    EXPECT_EQ(bind(again, more), "ok");
    EXPECT_EQ(more.size(), 1u);
}

TEST(ShapeMedia, PictureBulletIds) {
    auto s = bulleted("B\x01");
    std::deque<std::string> empty_id{""};
    EXPECT_EQ(bind(s, empty_id), "picture bullet relationship must not be empty");
    auto t = bulleted("B\x01");
    std::deque<std::string> one{"rId1"};
    EXPECT_EQ(bind(t, one), "shape \"B\\u{1}\" picture bullet has no relationship");
}

TEST(ShapeMedia, RetainedTextBody) {
    auto s = retained("T");
    std::deque<std::string> ids{"rId3", "rId4", "rId5"};
    EXPECT_EQ(bind(s, ids), "ok");
    EXPECT_EQ(ids, std::deque<std::string>{"rId5"});
    EXPECT_EQ(s.text_body_xml, retained_body("rId3", "rId4"));
    EXPECT_TRUE(s.text_media.empty());

    auto swapped = retained("T");
    std::swap(swapped.text_media[0], swapped.text_media[1]);
    std::deque<std::string> ids2{"rId3", "rId4"};
    EXPECT_EQ(bind(swapped, ids2), "retained text media must match embedded relationships in document order");

    auto fewer = retained("T");
    fewer.text_media.pop_back();
    std::deque<std::string> ids3{"rId3", "rId4"};
    EXPECT_EQ(bind(fewer, ids3), "retained text media must match embedded relationships in document order");

    // Without media the body stays as it is and takes no id.
    auto untouched = retained("T");
    untouched.text_media.clear();
    std::deque<std::string> ids4{"rId3"};
    EXPECT_EQ(bind(untouched, ids4), "ok");
    EXPECT_EQ(untouched.text_body_xml, retained_body("rIdA", "rIdB"));
    EXPECT_EQ(ids4.size(), 1u);

    auto exhausted = retained("T");
    std::deque<std::string> ids5{"rId3"};
    EXPECT_EQ(bind(exhausted, ids5), "retained text picture has no relationship");
    auto empty = retained("T");
    std::deque<std::string> ids6{"rId3", ""};
    EXPECT_EQ(bind(empty, ids6), "retained text relationship must not be empty");

    // A reference used twice keeps the later id.
    auto twice = shape("T");
    twice.text_body_xml = retained_body("rIdA", "rIdA");
    twice.text_media = {{"rIdA", image(3)}, {"rIdA", image(4)}};
    std::deque<std::string> ids7{"rId3", "rId4"};
    EXPECT_EQ(bind(twice, ids7), "ok");
    EXPECT_EQ(twice.text_body_xml, retained_body("rId4", "rId4"));

    // Errors of the body check pass through; a retained body wins over the model.
    auto bad = retained("T");
    bad.text_body_xml = "<a:p" + std::string(kNs) + "/>";
    bad.text_body = bulleted("x").text_body;
    std::deque<std::string> ids8{"rId3"};
    EXPECT_EQ(bind(bad, ids8), "expected DrawingML txBody");
}

TEST(OfficeMath, MatrixRows) {
    const std::string transitional = "http://schemas.openxmlformats.org/officeDocument/2006/math";
    const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/math";
    for (const auto& ns : {transitional, strict}) {
        const auto mr = parse("<m:mr xmlns:m=\"" + ns +
                              "\"><m:e><m:r><m:t>a</m:t><m:t>b</m:t></m:r></m:e><m:e><m:argPr><m:argSz m:val=\"-2\"/></m:argPr></m:e></m:mr>");
        const auto row = eq::parse_math_matrix_row(mr.children);
        ASSERT_TRUE(row) << row.error();
        ASSERT_EQ(row->size(), 2u);
        EXPECT_EQ((*row)[0].items, std::vector<eq::EquationInline>{eq::MathRun{"ab"}});
        EXPECT_EQ((*row)[1].argument_size, -2);
    }
    const std::string m = "xmlns:m=\"" + transitional + "\"";
    EXPECT_TRUE(eq::parse_math_matrix_row(parse("<m:mr " + m + "/>").children).value().empty());
    const struct {
        std::string xml;
        std::string message;
    } bad[] = {
        {"<m:mr " + m + "><m:e/><m:r/></m:mr>", "unsupported Office Math mr child r"},
        {"<m:mr " + m + "><e/></m:mr>", "unsupported Office Math mr child e"},
        {"<m:mr " + m + " xmlns:o=\"urn:o\"><o:e/></m:mr>", "unsupported Office Math mr child e"},
        {"<m:mr " + m + "><m:e><m:argPr><m:argSz m:val=\"3\"/></m:argPr></m:e></m:mr>",
         "unsupported Office Math argSz val \"3\""},
    };
    for (const auto& c : bad) {
        const auto r = eq::parse_math_matrix_row(parse(c.xml).children);
        ASSERT_FALSE(r) << c.xml;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(OfficeMath, NamedArguments) {
    const auto f = parse(
        "<m:f xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" xmlns:o=\"urn:o\">"
        "<m:fPr/><m:num><m:r><m:t>1</m:t></m:r></m:num><o:e/><m:den/><m:e><o:x/></m:e></m:f>");
    const auto num = eq::collect_named_math_arguments(f.children, "num");
    ASSERT_TRUE(num);
    ASSERT_EQ(num->size(), 1u);
    EXPECT_EQ((*num)[0].items, std::vector<eq::EquationInline>{eq::MathRun{"1"}});
    const auto e = eq::collect_named_math_arguments(f.children, "e");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 2u);
    EXPECT_EQ((*e)[1].items, (std::vector<eq::EquationInline>{eq::MathForeign{"urn:o", "x"}}));
    EXPECT_TRUE(eq::collect_named_math_arguments(f.children, "sub").value().empty());

    // A parser that skips or fails: skipped children leave no entry, the
    // first failure ends the walk.
    int calls = 0;
    const eq::MathArgumentParser skip_first = [&](const tb::TextXmlNode&)
        -> std::expected<std::optional<eq::MathArgument>, std::string> {
        if (calls++ == 0) return std::nullopt;
        return eq::MathArgument{};
    };
    EXPECT_EQ(eq::collect_named_math_arguments(f.children, "e", skip_first).value().size(), 1u);
    calls = 0;
    const eq::MathArgumentParser fail = [&](const tb::TextXmlNode&)
        -> std::expected<std::optional<eq::MathArgument>, std::string> {
        ++calls;
        return std::unexpected(std::string("bad"));
    };
    EXPECT_EQ(eq::collect_named_math_arguments(f.children, "e", fail).error(), "bad");
    EXPECT_EQ(calls, 1);
}
