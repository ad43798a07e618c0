// Page spill reader: every message with an input that triggers it, the
// accepted alternative forms, and refusal of over-long array records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_spill_test_util.hpp"
#include "pelkrender_ir/backend/page_spill.hpp"
#include "pelkrender_ir/document.hpp"
#include "test_support/heap_peak.hpp"

namespace {

namespace ir = pelkrender_ir;
namespace ps = ir::backend::page_spill;
using spill_test::fill_op;
using spill_test::page_with_ops;
using spill_test::read_error;
using spill_test::W;

const std::string kRec = "page spill: record is not a page: ";

std::string page_error(const W& w) {
    auto p = ps::decode_page_value(w.view());
    return p ? std::string() : p.error().message;
}

std::string record_error(const base::Bytes& record) {
    auto p = ps::read_page_record(base::ByteView(record));
    return p ? std::string() : p.error().message;
}

base::Bytes framed(const W& value, std::uint64_t declared) {
    base::Bytes r{'P', 'R', 'P', 'S', 1};
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
    r.insert(r.end(), value.b.begin(), value.b.end());
    return r;
}

W empty_page() { return page_with_ops(0, W()); }

TEST(PageSpillReader, FrameMessages) {
    const W page = empty_page();
    EXPECT_EQ(record_error(framed(page, page.b.size())), "");
    EXPECT_EQ(record_error(base::Bytes{'P', 'R', 'P'}), "page spill: truncated record");
    EXPECT_EQ(record_error(framed(page, page.b.size() + 1)), "page spill: truncated record");
    base::Bytes magic = framed(page, page.b.size());
    magic[0] = 'X';
    EXPECT_EQ(record_error(magic), "page spill: bad record magic");
    base::Bytes version = framed(page, page.b.size());
    version[4] = 2;
    EXPECT_EQ(record_error(version), "page spill: unsupported record version 2");
    W extra = page;
    extra.raw({0});
    EXPECT_EQ(record_error(framed(extra, extra.b.size())), "page spill: 1 trailing bytes after the page value");
    auto truncated = ps::read_page_record(base::ByteView(framed(page, 0)));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, ps::SpillErrorKind::UnexpectedEof);
}

TEST(PageSpillReader, ValueLayerMessages) {
    // Varints: ten bytes may end only in 0 or 1; eleven never fit.
    W ten;
    ten.raw({3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02});
    EXPECT_EQ(read_error<ir::geometry::Size>(W().obj(1).key("width").add(ten)), "page spill: varint overflows u64");
    W eleven;
    eleven.raw({3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00});
    EXPECT_EQ(read_error<ir::geometry::Size>(W().obj(1).key("width").add(eleven)),
              "page spill: varint overflows u64");
    W max;
    max.raw({3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(2).key("x").add(max).key("y").u(0)), "");

    // A long varint form reads: 80 00 is 0.
    const W long_zero = W().raw({0x80, 0x00});
    ps::SpillDeserializer de{long_zero.view()};
    EXPECT_EQ(*de.varint(), 0u);

    W nan;
    nan.raw({5, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F});
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(1).key("x").add(nan)), "page spill: non-finite float");
    W bad_utf8;
    bad_utf8.raw({6, 2, 0xC3, 0x28});
    EXPECT_EQ(read_error<ir::annotation::StructureTag>(W().obj(1).key("lang").add(bad_utf8)),
              "page spill: string is not UTF-8");
    W bad_key;
    bad_key.obj(1).raw({1, 0xFF}).u(1);
    EXPECT_EQ(read_error<ir::geometry::Point>(bad_key), "page spill: string is not UTF-8");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(1).key("x").raw({9})), "page spill: unknown value tag 9");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().raw({200})), "page spill: unknown value tag 200");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(2).key("x").f(1)), "page spill: truncated record");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(1).key("x").raw({5, 0, 0})), "page spill: truncated record");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(1).raw({50, 'x'})), "page spill: truncated record");
}

TEST(PageSpillReader, NestingLimit) {
    // 509 payload arrays inside the op: level 512 reads; one more fails.
    for (int depth : {509, 510}) {
        W payload;
        for (int i = 0; i < depth - 1; ++i) payload.arr(1);
        payload.arr(0);
        W op;
        op.obj(1).key("deep").add(payload);
        const std::string err = page_error(page_with_ops(1, op));
        EXPECT_EQ(err, depth == 509 ? "" : "page spill: value nests deeper than 512 arrays/objects");
    }
    // Refused values also count their level before anything else.
    W deep;
    for (int i = 0; i < 600; ++i) deep.arr(1);
    EXPECT_EQ(page_error(deep), "page spill: value nests deeper than 512 arrays/objects");
}

TEST(PageSpillReader, DuplicateKeys) {
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(2).key("x").f(1).key("x").f(1)),
              "page spill: duplicate object key");
    // Past 16 members the set changes form; the answer does not.
    W big;
    big.obj(18);
    for (int i = 0; i < 17; ++i) big.key("k" + std::to_string(i)).u(i);
    big.key("k3").u(0);
    W op;
    op.obj(1).key("many").add(big);
    EXPECT_EQ(page_error(page_with_ops(1, op)), "page spill: duplicate object key");
    // The repeat is found before the key is matched against the fields.
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(2).key("zz").f(1).key("zz").f(1)),
              kRec + "unknown field `zz`, expected `x` or `y`");
    EXPECT_EQ(read_error<ir::geometry::Point>(W().obj(3).key("x").f(1).key("y").f(1).key("x").f(1)),
              "page spill: duplicate object key");
}

TEST(PageSpillReader, PageRecordMessages) {
    EXPECT_EQ(page_error(W().s("x")), kRec + "invalid type: string \"x\", expected struct Page");
    W zoom;
    zoom.obj(1).key("zoom").u(1);
    EXPECT_EQ(page_error(zoom), kRec + "unknown field `zoom`, expected one of `size`, `label`, `ops`, `annotations`");
    W no_ops;
    no_ops.obj(2).key("size").obj(2).key("width").f(1).key("height").f(1).key("annotations").arr(0);
    EXPECT_EQ(page_error(no_ops), kRec + "missing field `ops`");
    // Another order, and no label: the same page.
    W reordered;
    reordered.obj(3).key("annotations").arr(0).key("ops").arr(0).key("size").obj(2).key("height").u(100).key("width").u(100);
    auto a = ps::decode_page_value(reordered.view());
    auto b = ps::decode_page_value(empty_page().view());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // The array form with all four elements.
    W array_page;
    array_page.arr(4).arr(2).u(100).u(100).null().arr(0).arr(0);
    auto c = ps::decode_page_value(array_page.view());
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(*c, *b);
    W short_page;
    short_page.arr(3).arr(2).u(1).u(1).null().arr(0);
    EXPECT_EQ(page_error(short_page), kRec + "invalid length 3, expected struct Page with 4 elements");
}

TEST(PageSpillReader, WireFaultWinsOverRecordFault) {
    // Decoding stops at the unknown field; the walk then meets bad UTF-8.
    W w;
    w.obj(2).key("zoom").u(1).key("x").raw({6, 1, 0xFF});
    EXPECT_EQ(page_error(w), "page spill: string is not UTF-8");
    // A value that walks cleanly but leaves bytes: the trailing message.
    W t = W().s("x");
    t.raw({0});
    EXPECT_EQ(page_error(t), "page spill: 1 trailing bytes after the page value");
}

struct Case {
    const char* name;
    std::string got;
    std::string want;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(PageSpillReader, PrimitiveMessages) {
    using ir::paint::Rgba;
    auto rgba_r = [](const W& r) { return W().obj(4).key("r").add(r).key("g").u(0).key("b").u(0).key("a").u(0); };
    auto glyph_font = [](const W& f) { return W().obj(1).key("index").add(f); };
    auto popup_open = [](const W& v) { return W().obj(2).key("rect").rect(0, 0, 1, 1).key("open").add(v); };
    check({
        {"u8 300", read_error<Rgba>(rgba_r(W().u(300))), kRec + "invalid value: integer `300`, expected u8"},
        {"u8 256", read_error<Rgba>(rgba_r(W().u(256))), kRec + "invalid value: integer `256`, expected u8"},
        {"u8 255", read_error<Rgba>(rgba_r(W().u(255))), ""},
        {"u8 -1", read_error<Rgba>(rgba_r(W().neg(-1))), kRec + "invalid value: integer `-1`, expected u8"},
        {"u8 tag 4 of 10", read_error<Rgba>(rgba_r(W().raw({4, 10}))), ""},
        {"u8 1.0", read_error<Rgba>(rgba_r(W().f(1.0))), kRec + "invalid type: floating point `1.0`, expected u8"},
        {"u8 255.0", read_error<Rgba>(rgba_r(W().f(255.0))),
         kRec + "invalid type: floating point `255.0`, expected u8"},
        {"u8 seq", read_error<Rgba>(rgba_r(W().arr(0))), kRec + "invalid type: sequence, expected u8"},
        {"u32 too big", read_error<ir::annotation::PageTarget>(glyph_font(W().u(4294967296ull))),
         kRec + "invalid value: integer `4294967296`, expected u32"},
        {"u32 max", read_error<ir::annotation::PageTarget>(glyph_font(W().u(4294967295ull))), ""},
        {"bool 1", read_error<ir::annotation::Popup>(popup_open(W().u(1))),
         kRec + "invalid type: integer `1`, expected a boolean"},
        {"bool null", read_error<ir::annotation::Popup>(popup_open(W().null())),
         kRec + "invalid type: unit value, expected a boolean"},
        {"f64 string", read_error<ir::geometry::Point>(W().obj(1).key("x").s("a\"b\\c\n\x01")),
         kRec + "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected f64"},
        {"f64 bool", read_error<ir::geometry::Point>(W().obj(1).key("x").boolean(true)),
         kRec + "invalid type: boolean `true`, expected f64"},
        {"string float", read_error<ir::annotation::StructureTag>(W().obj(1).key("lang").f(0.5)),
         kRec + "invalid type: floating point `0.5`, expected a string"},
        {"float text", read_error<ir::annotation::StructureTag>(W().obj(1).key("lang").f(-1e21)),
         kRec + "invalid type: floating point `-1000000000000000000000.0`, expected a string"},
        {"float small", read_error<ir::annotation::StructureTag>(W().obj(1).key("lang").f(1.5e-7)),
         kRec + "invalid type: floating point `0.00000015`, expected a string"},
        {"list map", read_error<ir::paint::Dash>(W().obj(1).key("array").obj(2).key("a").u(1).key("b").u(2)),
         kRec + "invalid type: map, expected a sequence"},
        {"list string", read_error<ir::paint::Dash>(W().obj(1).key("array").s("x")),
         kRec + "invalid type: string \"x\", expected a sequence"},
    });
    // Numbers accept integers.
    const W ints = W().obj(2).key("x").u(3).key("y").neg(-2);
    ps::SpillDeserializer de{ints.view()};
    auto p = ps::read_value<ir::geometry::Point>(de);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (ir::geometry::Point{3, -2}));
}

// The first n fields of an identity group, in array form.
W group_elements(int n) {
    W w;
    w.arr(n).arr(6).u(1).u(0).u(0).u(1).u(0).u(0).null().u(1).s("normal").boolean(false).boolean(false);
    w.null().null().null();
    if (n == 10) w.arr(0);
    return w;
}

// The first n fields of a pending glyph run, in array form.
W run_elements(int n) {
    W w;
    w.arr(n).u(0).u(12).point(0, 0).s("horizontal").s("").s("pending").s("invisible");
    if (n > 7) w.null();
    if (n > 8) w.null();
    return w;
}

TEST(PageSpillReader, RecordMessages) {
    using namespace ir::annotation;
    check({
        {"point short", read_error<ir::geometry::Point>(W().arr(1).f(1.5)),
         kRec + "invalid length 1, expected struct Point with 2 elements"},
        {"point array", read_error<ir::geometry::Point>(W().arr(2).f(1.5).neg(-2)), ""},
        {"quad three", read_error<Quad>(W().arr(3).point(0, 0).point(0, 0).point(0, 0)),
         kRec + "invalid length 3, expected struct Quad with 4 elements"},
        {"quad key", read_error<Quad>(W().obj(1).key("z").point(0, 0)),
         kRec + "unknown field `z`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`"},
        {"markup no color", read_error<MarkupInfo>(W().obj(1).key("id").s("a")), kRec + "missing field `color`"},
        {"markup only color", read_error<MarkupInfo>(W().obj(1).key("color").rgba(0, 0, 0, 0)), ""},
        {"markup five", read_error<MarkupInfo>(W().arr(5).null().null().null().null().rgba(0, 0, 0, 0)),
         kRec + "invalid length 5, expected struct MarkupInfo with 6 elements"},
        {"link two", read_error<LinkAnnotation>(W().arr(2).rect(0, 0, 1, 1).obj(1).key("uri").s("u")),
         kRec + "invalid length 2, expected struct LinkAnnotation with 3 elements"},
        {"link three", read_error<LinkAnnotation>(W().arr(3).rect(0, 0, 1, 1).obj(1).key("uri").s("u").null()), ""},
        {"markup kind", read_error<TextMarkupAnnotation>(W().obj(1).key("kind").s("x")),
         kRec + "unknown field `kind`, expected `markup` or `quads`"},
        {"popup type", read_error<TextAnnotation>(W().obj(1).key("popup").boolean(false)),
         kRec + "invalid type: boolean `false`, expected struct Popup"},
        {"popup no open", read_error<Popup>(W().obj(1).key("rect").rect(0, 0, 1, 1)), kRec + "missing field `open`"},
        {"soft mask bool", read_error<ir::op::Group>(W().obj(1).key("soft_mask").boolean(false)),
         kRec + "invalid type: boolean `false`, expected struct SoftMask"},
        {"group opacity", read_error<ir::op::Group>(W().obj(0)), kRec + "missing field `transform`"},
        {"group nine", read_error<ir::op::Group>(group_elements(9)),
         kRec + "invalid length 9, expected struct Group with 10 elements"},
        {"group ten", read_error<ir::op::Group>(group_elements(10)), ""},
        {"fill rule key", read_error<ir::op::Fill>(W().obj(1).key("rule").s("x")),
         kRec + "unknown field `rule`, expected one of `path`, `fill_rule`, `paint`"},
        {"text stroke key", read_error<ir::text::TextStroke>(W().obj(1).key("color").s("x")),
         kRec + "unknown field `color`, expected `paint` or `style`"},
        {"structure short", read_error<StructureTag>(W().arr(1).s("figure")),
         kRec + "invalid length 1, expected struct StructureTag with 3 elements"},
        {"structure array", read_error<StructureTag>(W().arr(3).s("figure").null().null()), ""},
        {"glyph run nine", read_error<ir::text::GlyphRun>(run_elements(9)), ""},
        {"glyph run seven", read_error<ir::text::GlyphRun>(run_elements(7)),
         kRec + "invalid length 7, expected struct GlyphRun with 9 elements"},
        {"stroke style four", read_error<ir::paint::StrokeStyle>(W().arr(4).s("hairline").s("butt").s("miter").u(1)),
         kRec + "invalid length 4, expected struct StrokeStyle with 5 elements"},
        {"gradient four", read_error<ir::paint::LinearGradient>(W().arr(4).point(0, 0).point(1, 1).arr(0).s("pad")),
         kRec + "invalid length 4, expected struct LinearGradient with 5 elements"},
        {"image paint extend", read_error<ir::paint::ImagePaint>(W().obj(2).key("image").u(1).key("rect").rect(0, 0, 1, 1)),
         kRec + "missing field `extend`"},
        {"sampled outputs", read_error<ir::color::SampledFunction>(W().obj(1).key("outputs").u(4294967296ull)),
         kRec + "invalid value: integer `4294967296`, expected u32"},
        {"image op float", read_error<ir::op::ImageOp>(W().obj(1).key("image").f(1)),
         kRec + "invalid type: floating point `1.0`, expected u32"},
        {"affine no f", read_error<ir::geometry::Affine>(W().obj(5).key("a").u(1).key("b").u(0).key("c").u(0).key("d").u(1).key("e").u(0)),
         kRec + "missing field `f`"},
        {"size short", read_error<ir::geometry::Size>(W().arr(1).u(595)),
         kRec + "invalid length 1, expected struct Size with 2 elements"},
        {"rect w", read_error<ir::geometry::Rect>(W().obj(4).key("x").u(0).key("y").u(0).key("w").raw({9})),
         kRec + "unknown field `w`, expected one of `x`, `y`, `width`, `height`"},
    });
}

TEST(PageSpillReader, EnumerationMessages) {
    using namespace ir;
    check({
        {"fill rule nonzero", read_error<path::FillRule>(W().s("nonzero")),
         kRec + "unknown variant `nonzero`, expected `non_zero` or `even_odd`"},
        {"fill rule object", read_error<path::FillRule>(W().obj(1).key("even_odd").null()), "expected unit variant"},
        {"fill rule int", read_error<path::FillRule>(W().u(1)), "page spill: expected enum tag, found 3"},
        {"fill rule null", read_error<path::FillRule>(W().null()), "page spill: expected enum tag, found 0"},
        {"fill rule tag 9", read_error<path::FillRule>(W().raw({9})), "page spill: expected enum tag, found 9"},
        {"enum two entries", read_error<paint::Paint>(W().obj(2).key("solid").rgba(0, 0, 0, 0)),
         "page spill: enum object must have 1 entry"},
        {"enum no entry", read_error<path::FillRule>(W().obj(0)), "page spill: enum object must have 1 entry"},
        {"paint bare", read_error<paint::Paint>(W().s("solid")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"paint tag 9", read_error<paint::Paint>(W().raw({9})), "page spill: expected enum tag, found 9"},
        {"paint payload", read_error<paint::Paint>(W().obj(1).key("color").u(1)),
         kRec + "invalid type: integer `1`, expected struct Color"},
        {"space device_grey", read_error<color::ColorSpace>(W().s("device_grey")),
         kRec + "unknown variant `device_grey`, expected one of `device_gray`, `device_rgb`, `device_cmyk`, "
                "`icc_based`, `resource`"},
        {"space device_rgb object", read_error<color::ColorSpace>(W().obj(1).key("device_rgb").u(0)),
         "expected unit variant"},
        {"space resource bare", read_error<color::ColorSpace>(W().s("resource")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"blend hyphen", read_error<op::BlendMode>(W().s("color-dodge")),
         kRec + "unknown variant `color-dodge`, expected one of `normal`, `multiply`, `screen`, `overlay`, "
                "`darken`, `lighten`, `color_dodge`, `color_burn`, `hard_light`, `soft_light`, `difference`, "
                "`exclusion`, `hue`, `saturation`, `color`, `luminosity`"},
        {"blend object", read_error<op::BlendMode>(W().obj(1).key("normal").null()), "expected unit variant"},
        {"clip bare", read_error<op::Clip>(W().s("path")), kRec + "invalid type: unit variant, expected struct variant"},
        {"clip rect", read_error<op::Clip>(W().obj(1).key("rect").null()),
         kRec + "unknown variant `rect`, expected `path` or `text`"},
        {"clip text empty", read_error<op::Clip>(W().obj(1).key("text").arr(0)),
         kRec + "invalid length 0, expected struct variant Clip::Text with 1 element"},
        {"clip path short", read_error<op::Clip>(W().obj(1).key("path").arr(1).arr(0)),
         kRec + "invalid length 1, expected struct variant Clip::Path with 2 elements"},
        {"clip path ok", read_error<op::Clip>(W().obj(1).key("path").obj(2).key("path").arr(0).key("fill_rule").s("even_odd")), ""},
        {"clip payload", read_error<op::Clip>(W().obj(1).key("text").u(1)),
         kRec + "invalid type: integer `1`, expected struct variant Clip::Text"},
        {"segment bare", read_error<path::PathSegment>(W().s("move_to")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"segment quad bare", read_error<path::PathSegment>(W().s("cubic_to")),
         kRec + "invalid type: unit variant, expected struct variant"},
        {"close object", read_error<path::PathSegment>(W().obj(1).key("close").null()), "expected unit variant"},
        {"quad one point", read_error<path::PathSegment>(W().obj(1).key("quad_to").arr(1).point(0, 0)),
         kRec + "invalid length 1, expected struct variant PathSegment::QuadTo with 2 elements"},
        {"cubic no ctrl2", read_error<path::PathSegment>(W().obj(1).key("cubic_to").obj(2).key("ctrl1").point(0, 0).key("to").point(0, 0)),
         kRec + "missing field `ctrl2`"},
        {"heading bare", read_error<annotation::StructureRole>(W().s("heading")),
         kRec + "invalid type: unit variant, expected struct variant"},
        {"heading 256", read_error<annotation::StructureRole>(W().obj(1).key("heading").obj(1).key("level").u(256)),
         kRec + "invalid value: integer `256`, expected u8"},
        {"heading array", read_error<annotation::StructureRole>(W().obj(1).key("heading").arr(1).u(2)), ""},
        {"heading payload", read_error<annotation::StructureRole>(W().obj(1).key("heading").s("x")),
         kRec + "invalid type: string \"x\", expected struct variant StructureRole::Heading"},
        {"heading key", read_error<annotation::StructureRole>(W().obj(1).key("heading").obj(1).key("lvl").u(1)),
         kRec + "unknown field `lvl`, expected `level`"},
        {"role object", read_error<annotation::StructureRole>(W().obj(1).key("figure").raw({9})),
         "expected unit variant"},
        {"shaped bare", read_error<text::Shaping>(W().s("shaped")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"pending object", read_error<text::Shaping>(W().obj(1).key("pending").null()), "expected unit variant"},
        {"shaped empty", read_error<text::Shaping>(W().obj(1).key("shaped").obj(4).key("glyph_ids").arr(0).key("advances").arr(0).key("offsets").arr(0).key("clusters").arr(0)), ""},
        {"mode Fill", read_error<text::TextRenderMode>(W().s("Fill")),
         kRec + "unknown variant `Fill`, expected one of `fill`, `stroke`, `fill_stroke`, `invisible`, "
                "`fill_clip`, `stroke_clip`, `fill_stroke_clip`, `clip`"},
        {"icon Comment", read_error<annotation::TextIcon>(W().s("Comment")),
         kRec + "unknown variant `Comment`, expected one of `comment`, `key`, `note`, `help`, `new_paragraph`, "
                "`paragraph`, `insert`"},
        {"icon object", read_error<annotation::TextIcon>(W().obj(1).key("note").boolean(true)), "expected unit variant"},
        {"annotation bare", read_error<annotation::Annotation>(W().s("link")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"annotation squiggly", read_error<annotation::Annotation>(W().obj(1).key("squiggly").null()),
         kRec + "unknown variant `squiggly`, expected one of `link`, `text`, `free_text`, `highlight`, "
                "`underline`, `strike_out`"},
        {"target url", read_error<annotation::LinkTarget>(W().obj(1).key("url").s("x")),
         kRec + "unknown variant `url`, expected `uri` or `page`"},
        {"target bare", read_error<annotation::LinkTarget>(W().s("uri")),
         kRec + "invalid type: unit variant, expected newtype variant"},
        {"target no index", read_error<annotation::LinkTarget>(W().obj(1).key("page").obj(1).key("point").point(0, 0)),
         kRec + "missing field `index`"},
        {"target array", read_error<annotation::LinkTarget>(W().obj(1).key("page").arr(2).u(3).null()), ""},
        {"width Hairline", read_error<paint::StrokeWidth>(W().s("Hairline")),
         kRec + "invalid value: string \"Hairline\", expected a user-space stroke width number or \"hairline\""},
        {"width true", read_error<paint::StrokeWidth>(W().boolean(true)),
         kRec + "invalid type: boolean `true`, expected a user-space stroke width number or \"hairline\""},
        {"width tag 9", read_error<paint::StrokeWidth>(W().raw({9})), "page spill: unknown value tag 9"},
        {"width 2", read_error<paint::StrokeWidth>(W().u(2)), ""},
    });
    const W two = W().u(2);
    ps::SpillDeserializer de{two.view()};
    auto w = ps::read_value<paint::StrokeWidth>(de);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, paint::StrokeWidth{paint::UserSpace{2.0}});
}

TEST(PageSpillReader, OperationListMessages) {
    const W red = W().obj(1).key("solid").rgba(255, 0, 0, 255);
    const W fill = fill_op(W().s("non_zero"), red);
    check({
        {"fill ok", page_error(page_with_ops(1, fill)), ""},
        {"empty op", page_error(page_with_ops(1, W().obj(0))),
         kRec + "invalid length 0, expected an op object with exactly one key"},
        {"string op", page_error(page_with_ops(1, W().s("fill"))),
         kRec + "invalid type: string \"fill\", expected an op object with exactly one key"},
        {"array op", page_error(page_with_ops(1, W().arr(0))),
         kRec + "invalid type: sequence, expected an op object with exactly one key"},
        {"tag 9 op", page_error(page_with_ops(1, W().raw({9}))), "page spill: unknown value tag 9"},
        {"two kinds", page_error(page_with_ops(1, W().obj(2).key("mesh").null().key("fill").null())),
         kRec + "invalid length 2, expected an op object with exactly one key"},
        {"same kind twice", page_error(page_with_ops(1, W().obj(2).key("mesh").null().key("mesh").null())),
         "page spill: duplicate object key"},
        {"channel 300", page_error(page_with_ops(1, fill_op(W().s("non_zero"), W().obj(1).key("solid").rgba(300, 0, 0, 0)))),
         kRec + "invalid value: integer `300`, expected u8"},
        {"fill rule nonzero", page_error(page_with_ops(1, fill_op(W().s("nonzero"), red))),
         kRec + "unknown variant `nonzero`, expected `non_zero` or `even_odd`"},
        {"fill rule int", page_error(page_with_ops(1, fill_op(W().u(1), red))),
         "page spill: expected enum tag, found 3"},
        {"known kind bad payload", page_error(page_with_ops(1, W().obj(1).key("group").obj(0))),
         kRec + "missing field `transform`"},
    });
    // An op of unknown kind reads and keeps its name and payload.
    W blur;
    blur.obj(1).key("blur").obj(1).key("radius").f(2.5);
    auto page = ps::decode_page_value(page_with_ops(1, blur).view());
    ASSERT_TRUE(page) << page.error().message;
    const auto& u = std::get<ir::op::UnknownOp>(page->ops.at(0));
    EXPECT_EQ(u.kind, "blur");
    EXPECT_EQ(u.payload().at("radius").get<double>(), 2.5);
}

TEST(PageSpillReader, OptionalFieldsMayBeLeftOut) {
    W group;
    group.obj(6).key("ops").arr(0).key("knockout").boolean(false).key("isolated").boolean(false);
    group.key("blend_mode").s("normal").key("opacity").u(1);
    group.key("transform").obj(6).key("a").u(1).key("b").u(0).key("c").u(0).key("d").u(1).key("e").u(0).key("f").u(0);
    ps::SpillDeserializer de{group.view()};
    auto g = ps::read_value<ir::op::Group>(de);
    ASSERT_TRUE(g) << g.error().message;
    EXPECT_EQ(*g, ir::op::Group{});

    W run;
    run.obj(7).key("font").u(0).key("size").u(12).key("origin").point(0, 0).key("writing_mode").s("horizontal");
    run.key("text").s("").key("shaping").s("pending").key("mode").s("invisible");
    ps::SpillDeserializer de2{run.view()};
    auto r = ps::read_value<ir::text::GlyphRun>(de2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->fill);
    EXPECT_FALSE(r->stroke);
}

// An array record with more elements than the record has fields is refused:
// taking only the leading elements would leave the surplus in the input and
// misread everything after it.
TEST(PageSpillReader, OverlongArrayRecordIsRefused) {
    check({
        {"point three", read_error<ir::geometry::Point>(W().arr(3).u(1).u(2).u(3)),
         kRec + "invalid length 3, expected struct Point with 2 elements"},
        {"heading two", read_error<ir::annotation::StructureRole>(W().obj(1).key("heading").arr(2).u(1).u(2)),
         kRec + "invalid length 2, expected struct variant StructureRole::Heading with 1 element"},
        {"popup three", read_error<ir::annotation::Popup>(W().arr(3).rect(0, 0, 1, 1).boolean(true).boolean(true)),
         kRec + "invalid length 3, expected struct Popup with 2 elements"},
    });
    // Inside a page: the page's size given with a third element.
    W page;
    page.obj(4).key("size").arr(3).u(100).u(100).u(7).key("label").null().key("ops").arr(0).key("annotations").arr(0);
    EXPECT_EQ(page_error(page), kRec + "invalid length 3, expected struct Size with 2 elements");
}

using test_support::HeapPeak;

// Every object open on the way down holds a duplicate-key set sized from its
// declared count and the bytes left, bytes the sets all share: nested objects
// declaring huge counts must not make a short record claim memory per level.
TEST(PageSpillReader, NestedHugeCountsReserveLittle) {
    if (!HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    W objects;  // for the wire walk: 511 nested objects
    for (int i = 0; i < 511; ++i) objects.obj(std::uint64_t{1} << 20).key("k");
    objects.null();
    W groups;  // for the record reader: groups within groups
    groups.obj(std::uint64_t{1} << 20).key("ops");
    for (int i = 0; i < 168; ++i) groups.arr(1).obj(1).key("group").obj(std::uint64_t{1} << 20).key("ops");
    groups.null();
    for (W* w : {&objects, &groups}) {
        w->b.resize(w->b.size() + 70000, 0);  // bytes left to justify the counts
        bool refused = false;
        const std::int64_t peak = HeapPeak::measure([&] { refused = !ps::decode_page_value(w->view()); });
        EXPECT_TRUE(refused);
        EXPECT_LT(peak, std::int64_t{16} << 20) << w->b.size() << " input bytes";
    }
}

}  // namespace
