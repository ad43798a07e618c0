// Page spill: round trips of every record type, byte-exact forms, writer faults.
#include "pelkrender_ir/backend/page_spill.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_spill_test_util.hpp"
#include "pelkrender_ir/document.hpp"

namespace {

namespace ir = pelkrender_ir;
namespace ps = ir::backend::page_spill;
using spill_test::hex;
using spill_test::W;

using ir::geometry::Point;
using ir::geometry::Rect;
using ir::paint::Rgba;

template <typename T>
base::Bytes encode(const T& v) {
    base::Bytes out;
    ps::SpillSerializer ser(out);
    auto st = ps::write_value(ser, v);
    EXPECT_TRUE(st) << st.error().message;
    EXPECT_EQ(ser.depth(), 0u);
    return out;
}

template <typename T>
T decode(const base::Bytes& bytes) {
    ps::SpillDeserializer de{base::ByteView(bytes)};
    auto v = ps::read_value<T>(de);
    EXPECT_TRUE(v) << v.error().message;
    EXPECT_EQ(de.remaining(), 0u);
    EXPECT_EQ(de.depth(), 0u);
    return v ? std::move(*v) : T{};
}

template <typename T>
void expect_round_trip(const T& v) {
    const base::Bytes bytes = encode(v);
    EXPECT_EQ(decode<T>(bytes), v);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(encode(decode<T>(bytes)), bytes);
}

ir::text::GlyphRun shaped_run() {
    ir::text::GlyphRun run;
    run.font = {2};
    run.size = 12;
    run.origin = {10, 20};
    run.writing_mode = ir::text::WritingMode::Vertical;
    run.text = "h\xC3\xA9";
    run.shaping = ir::text::ShapedGlyphs{{5, 70000}, {6.5, 7}, {{0, 0}, {0.5, -1}}, {0, 1}};
    run.mode = ir::text::TextRenderMode::FillStroke;
    run.fill = Rgba{1, 2, 3, 255};
    ir::paint::StrokeStyle style;
    style.width = ir::paint::Hairline{};
    run.stroke = ir::text::TextStroke{Rgba{0, 0, 0, 255}, style};
    return run;
}

ir::text::GlyphRun pending_run() {
    ir::text::GlyphRun run;
    run.text = "clip";
    run.size = 8;
    run.mode = ir::text::TextRenderMode::Clip;
    return run;
}

ir::annotation::MarkupInfo full_markup() {
    return {"a1", "Ann", "2024-02-29T23:59:59Z", "note \"quoted\"", Rgba{255, 255, 0, 128}, "a0"};
}

// One page holding every record type and every variant that carries data.
ir::document::Page kitchen_sink() {
    using namespace ir;
    document::Page page;
    page.size = {595.5, 842};
    page.label = "iv";

    path::Path all_segments{{path::MoveTo{{0, 0}}, path::LineTo{{1, 2}}, path::QuadTo{{3, 4}, {5, 6}},
                             path::CubicTo{{7, 8}, {9, 10}, {11, 12}}, path::Close{}}};
    paint::LinearGradient linear{{0, 0}, {100, 0}, {{0, Rgba{255, 0, 0, 255}, {1, 0, 0}}, {1, Rgba{}, {0, 0, 1}}},
                                 paint::Extend::Reflect, color::ColorSpace{color::DeviceRgb{}}};
    paint::RadialGradient radial{{1, 1}, 0, {2, 2}, 10, {{0.5, Rgba{9, 9, 9, 9}, {}}}, paint::Extend::Repeat,
                                 std::nullopt};
    const paint::Paint paints[] = {
        Rgba{255, 0, 0, 128},
        paint::Color{color::IccBased{{2}}, {0.1, 0.2, 0.3}, Rgba{1, 2, 3, 4}},
        paint::Color{color::Resource{{4000000000u}}, {50}, Rgba{}},
        paint::Color{color::DeviceCmyk{}, {0, 0, 0, 1}, Rgba{}},
        paint::Color{color::DeviceGray{}, {0.5}, Rgba{}},
        linear,
        radial,
        paint::ImagePaint{{7}, {0, 0, 10, 10}, paint::Extend::Pad},
    };
    for (const auto& p : paints) page.ops.push_back(op::Fill{all_segments, path::FillRule::EvenOdd, p});

    paint::StrokeStyle dashed{paint::UserSpace{2.5}, paint::LineCap::Square, paint::LineJoin::Bevel, 4,
                              paint::Dash{{3, 1}, -5}};
    page.ops.push_back(op::Stroke{path::Path::line({0, 0}, {9, 9}), dashed, Rgba{0, 0, 255, 255}});
    page.ops.push_back(op::Stroke{{}, paint::StrokeStyle{paint::Hairline{}, {}, {}, 1, std::nullopt}, Rgba{}});
    page.ops.push_back(shaped_run());
    page.ops.push_back(pending_run());
    page.ops.push_back(op::ImageOp{{3}, {1, 2, 3, 4}});

    op::Group mask_group;
    mask_group.blend_space = color::ColorSpace{color::DeviceGray{}};
    mask_group.ops.push_back(op::Fill{path::Path::rect({0, 0, 5, 5}), path::FillRule::NonZero, Rgba{}});
    op::Group inner;
    inner.clip = op::Clip{op::TextClip{{pending_run()}}};
    inner.structure = annotation::StructureTag{annotation::role::Heading{3}, "Title", "en"};
    inner.ops.push_back(op::UnknownOp("mesh", nlohmann::json::parse(R"({"b": [1, -2, 2.5, "x", null, true, false],
        "a": {"z": {}, "y": []}})")));
    op::Group outer;
    outer.transform = {0, 1, -1, 0, 5, 6};
    outer.clip = op::Clip::rect({0, 0, 50, 50});
    outer.opacity = 0.25;
    outer.blend_mode = op::BlendMode::ColorDodge;
    outer.isolated = true;
    outer.knockout = true;
    outer.soft_mask = op::SoftMask{op::SoftMaskKind::Luminosity, mask_group,
                                   op::MaskBackdrop{Rgba{0, 0, 0, 255}, {0.5}},
                                   color::SampledFunction{{2}, 1, {0, 1}}};
    outer.blend_space = color::ColorSpace{color::IccBased{{1}}};
    outer.structure = annotation::StructureTag{annotation::role::Artifact{}, std::nullopt, std::nullopt};
    outer.ops.push_back(std::move(inner));
    outer.ops.push_back(op::Group{});
    page.ops.push_back(std::move(outer));

    using namespace annotation;
    page.annotations.push_back(LinkAnnotation{{1, 2, 3, 4}, UriTarget{"https://example.org/"}, "site"});
    page.annotations.push_back(LinkAnnotation{{1, 2, 3, 4}, PageTarget{3, std::nullopt}, std::nullopt});
    page.annotations.push_back(LinkAnnotation{{1, 2, 3, 4}, PageTarget{0, Point{5, 6}}, std::nullopt});
    page.annotations.push_back(TextAnnotation{full_markup(), {0, 0, 20, 20}, TextIcon::NewParagraph,
                                              Popup{{20, 20, 100, 50}, true}});
    page.annotations.push_back(TextAnnotation{MarkupInfo{}, {0, 0, 20, 20}, TextIcon::Insert, std::nullopt});
    page.annotations.push_back(
        FreeTextAnnotation{full_markup(), {0, 0, 50, 20}, {shaped_run()}, Rgba{255, 255, 255, 255}, 1.5});
    page.annotations.push_back(FreeTextAnnotation{MarkupInfo{}, {0, 0, 50, 20}, {}, std::nullopt, 0});
    Quad q{{0, 0}, {10, 0}, {0, 5}, {10, 5}};
    page.annotations.push_back(Highlight{{full_markup(), {q, q}}});
    page.annotations.push_back(Underline{{MarkupInfo{}, {q}}});
    page.annotations.push_back(StrikeOut{{MarkupInfo{}, {}}});
    return page;
}

TEST(PageSpillRoundTrip, KitchenSinkPageReadsBackEqual) {
    const ir::document::Page page = kitchen_sink();
    auto record = ps::encode_page_record(page);
    ASSERT_TRUE(record) << record.error().message;
    auto back = ps::read_page_record(base::ByteView(*record));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);
    auto again = ps::encode_page_record(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *record);
}

TEST(PageSpillRoundTrip, EveryRecordTypeAlone) {
    const auto page = kitchen_sink();
    expect_round_trip(page.size);
    expect_round_trip(ir::geometry::Vector{-1, 2});
    expect_round_trip(Rect{1, 2, 3, 4});
    expect_round_trip(ir::geometry::Affine{1, 2, 3, 4, 5, 6});
    for (const auto& op : page.ops) expect_round_trip(op);
    for (const auto& a : page.annotations) expect_round_trip(a);
    const auto& group = std::get<ir::op::Group>(page.ops.back());
    expect_round_trip(group);
    expect_round_trip(*group.soft_mask);
    expect_round_trip(*group.clip);
    expect_round_trip(*group.structure);
    expect_round_trip(shaped_run());
    expect_round_trip(*shaped_run().stroke);
    expect_round_trip(std::get<ir::text::ShapedGlyphs>(shaped_run().shaping));
    expect_round_trip(ir::annotation::Quad{{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    expect_round_trip(full_markup());
    expect_round_trip(ir::annotation::MarkupInfo{});
    expect_round_trip(ir::color::SampledFunction{{2, 3}, 2, {0, 1, 0, 1}});
    expect_round_trip(ir::paint::GradientStop{0.5, Rgba{1, 2, 3, 4}, {}});
    expect_round_trip(ir::paint::Dash{{}, 0});
}

template <typename E>
void every_unit_variant() {
    for (std::size_t i = 0; i < base::wire::Names<E>::list.size(); ++i) {
        const E e = static_cast<E>(i);
        const base::Bytes bytes = encode(e);
        EXPECT_EQ(bytes, W().s(base::wire::Names<E>::list[i]).b);
        EXPECT_EQ(decode<E>(bytes), e);
    }
}

TEST(PageSpillRoundTrip, EveryVariantOfEveryEnumeration) {
    every_unit_variant<ir::op::BlendMode>();
    every_unit_variant<ir::op::SoftMaskKind>();
    every_unit_variant<ir::text::WritingMode>();
    every_unit_variant<ir::text::TextRenderMode>();
    every_unit_variant<ir::path::FillRule>();
    every_unit_variant<ir::paint::LineCap>();
    every_unit_variant<ir::paint::LineJoin>();
    every_unit_variant<ir::paint::Extend>();
    every_unit_variant<ir::annotation::TextIcon>();
    for (std::size_t i = 0; i < 15; ++i) {
        ir::annotation::StructureTag tag{*ir::annotation::role_at(i), std::nullopt, "de"};
        expect_round_trip(tag);
    }
    expect_round_trip(ir::annotation::StructureTag{ir::annotation::role::Heading{255}, "alt", std::nullopt});
}

TEST(PageSpillRoundTrip, UnknownOpOfNewerMinorVersion) {
    ir::op::Op op = ir::op::UnknownOp("mesh", nlohmann::json::parse(R"({"b": 1, "a": -7})"));
    const base::Bytes bytes = encode(op);
    // Members come back in ascending key order.
    EXPECT_EQ(bytes, W().obj(1).key("mesh").obj(2).key("a").neg(-7).key("b").u(1).b);
    expect_round_trip(op);

    // Read with its members in another order, written back sorted.
    W unsorted;
    unsorted.obj(1).key("mesh").obj(2).key("b").u(1).key("a").neg(-7);
    auto read = decode<ir::op::Op>(unsorted.b);
    EXPECT_EQ(encode(read), bytes);

    // An empty-object payload comes back as identical bytes.
    W empty;
    empty.obj(1).key("blur").obj(0);
    EXPECT_EQ(encode(decode<ir::op::Op>(empty.b)), empty.b);

    // Integer, negative and float payloads stay apart.
    auto nums = decode<ir::op::Op>(W().obj(1).key("k").arr(3).u(5).neg(-5).f(5.0).b);
    const auto& payload = std::get<ir::op::UnknownOp>(nums).payload();
    EXPECT_TRUE(payload[0].is_number_unsigned());
    EXPECT_TRUE(payload[1].is_number_integer());
    EXPECT_TRUE(payload[2].is_number_float());
}

// ---- byte-exact forms ----

TEST(PageSpillBytes, PointFromGeometry) {
    EXPECT_EQ(hex(encode(Point{1.5, -2})),
              "08 02 01 78 05 00 00 00 00 00 00 F8 3F 01 79 05 00 00 00 00 00 00 00 C0");
    EXPECT_EQ(hex(encode(Point{1, 2})),
              "08 02 01 78 05 00 00 00 00 00 00 F0 3F 01 79 05 00 00 00 00 00 00 00 40");
    EXPECT_EQ(decode<Point>(encode(Point{1.5, -2})), (Point{1.5, -2}));
}

TEST(PageSpillBytes, RgbaColour) {
    EXPECT_EQ(hex(encode(Rgba{255, 0, 0, 128})), "08 04 01 72 03 FF 01 01 67 03 00 01 62 03 00 01 61 03 80 01");
}

TEST(PageSpillBytes, IdentityGroupIs183Bytes) {
    W one;
    one.raw({5, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    W zero;
    zero.raw({5, 0, 0, 0, 0, 0, 0, 0, 0});
    W w;
    w.obj(10).key("transform").obj(6);
    w.key("a").add(one).key("b").add(zero).key("c").add(zero).key("d").add(one).key("e").add(zero).key("f").add(zero);
    w.key("clip").null().key("opacity").add(one).key("blend_mode").s("normal");
    w.key("isolated").boolean(false).key("knockout").boolean(false).key("soft_mask").null();
    w.key("blend_space").null().key("structure").null().key("ops").arr(0);
    ASSERT_EQ(w.b.size(), 183u);
    const ir::op::Group group;
    EXPECT_EQ(encode(group), w.b);
    EXPECT_EQ(decode<ir::op::Group>(w.b), group);

    ir::op::Group isolated;
    isolated.isolated = true;
    const base::Bytes b = encode(isolated);
    ASSERT_EQ(b.size(), 183u);
    std::size_t diffs = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] != w.b[i]) {
            ++diffs;
            EXPECT_EQ(b[i], 2);
            EXPECT_EQ(std::string(w.b.begin() + i - 8, w.b.begin() + i), "isolated");
        }
    }
    EXPECT_EQ(diffs, 1u);
}

TEST(PageSpillBytes, GlyphRunStart) {
    ir::text::GlyphRun run;
    run.font = {2};
    run.size = 12;
    const base::Bytes b = encode(run);
    W start;
    start.obj(9).key("font").u(2).key("size").f(12).key("origin").point(0, 0).key("writing_mode").s("horizontal");
    ASSERT_GE(b.size(), start.b.size());
    EXPECT_EQ(base::Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(start.b.size())), start.b);
}

TEST(PageSpillBytes, EnumerationForms) {
    EXPECT_EQ(encode(ir::path::PathSegment{ir::path::Close{}}), W().s("close").b);
    EXPECT_EQ(encode(ir::path::PathSegment{ir::path::MoveTo{{0, 0}}}), W().obj(1).key("move_to").point(0, 0).b);
    EXPECT_EQ(encode(ir::path::PathSegment{ir::path::QuadTo{{1, 2}, {3, 4}}}),
              W().obj(1).key("quad_to").obj(2).key("ctrl").point(1, 2).key("to").point(3, 4).b);
    EXPECT_EQ(hex(encode(ir::color::ColorSpace{ir::color::IccBased{{2}}})),
              "08 01 09 69 63 63 5F 62 61 73 65 64 03 02");
    EXPECT_EQ(encode(ir::paint::StrokeWidth{ir::paint::Hairline{}}), W().s("hairline").b);
    EXPECT_EQ(encode(ir::paint::StrokeWidth{ir::paint::UserSpace{2}}), W().f(2).b);
    EXPECT_EQ(encode(ir::annotation::StructureRole{ir::annotation::role::Heading{2}}),
              W().obj(1).key("heading").obj(1).key("level").u(2).b);
}

TEST(PageSpillBytes, IntegersAndCounts) {
    struct Case {
        std::int64_t v;
        const char* hex;
    } cases[] = {{-1, "04 01"}, {-64, "04 7F"}, {-65, "04 81 01"}, {0, "03 00"}, {300, "03 AC 02"}};
    for (const auto& c : cases) {
        base::Bytes out;
        ps::SpillSerializer ser(out);
        ser.serialize_i64(c.v);
        EXPECT_EQ(hex(out), c.hex) << c.v;
    }

    base::Bytes out;
    ps::SpillSerializer ser(out);
    auto empty = ser.serialize_seq();
    ser.end(*empty, 0);
    EXPECT_EQ(hex(out), "07 00");

    // A count above 127 moves the elements written after its placeholder.
    out.clear();
    auto ph = ser.serialize_seq();
    for (int i = 0; i < 128; ++i) ser.serialize_u64(0);
    ser.end(*ph, 128);
    ASSERT_EQ(out.size(), 3u + 256u);
    EXPECT_EQ(hex(base::ByteView(out).first(5)), "07 80 01 03 00");
    ps::SpillDeserializer de{base::ByteView(out)};
    EXPECT_TRUE(ps::WireValidator::skip_value(de, 0));
    EXPECT_EQ(de.remaining(), 0u);
}

TEST(PageSpillBytes, LongListsReadBack) {
    ir::paint::Dash dash;
    for (int i = 0; i < 20000; ++i) dash.array.push_back(i);
    expect_round_trip(dash);
}

TEST(PageSpillBytes, AbsentLabelIsOneNullByte) {
    ir::document::Page page;
    page.size = {10, 20};
    auto b = ps::encode_page_value(page);
    ASSERT_TRUE(b);
    W expect;
    expect.obj(4).key("size").obj(2).key("width").f(10).key("height").f(20).key("label").null();
    expect.key("ops").arr(0).key("annotations").arr(0);
    EXPECT_EQ(*b, expect.b);
}

TEST(PageSpillBytes, RecordFrame) {
    ir::document::Page page;
    page.size = {1, 1};
    auto record = ps::encode_page_record(page);
    ASSERT_TRUE(record);
    auto value = ps::encode_page_value(page);
    ASSERT_EQ(record->size(), 13 + value->size());
    EXPECT_EQ(hex(base::ByteView(*record).first(5)), "50 52 50 53 01");
    std::uint64_t len = 0;
    for (int i = 0; i < 8; ++i) len |= static_cast<std::uint64_t>((*record)[5 + i]) << (8 * i);
    EXPECT_EQ(len, value->size());

    // Bytes after the declared length belong to the next record.
    base::Bytes two = *record;
    two.insert(two.end(), record->begin(), record->end());
    EXPECT_TRUE(ps::read_page_record(base::ByteView(two)));
}

TEST(PageSpillFile, RecordsReadBackFromATemporaryFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto first = kitchen_sink();
    ir::document::Page second;
    second.size = {3, 4};
    long offsets[2];
    for (int i = 0; i < 2; ++i) {
        auto rec = ps::encode_page_record(i == 0 ? first : second);
        ASSERT_TRUE(rec);
        offsets[i] = std::ftell(file);
        ASSERT_EQ(std::fwrite(rec->data(), 1, rec->size(), file), rec->size());
    }
    std::fseek(file, offsets[1], SEEK_SET);
    auto b = ps::read_page_record(file);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(*b, second);
    std::fseek(file, offsets[0], SEEK_SET);
    auto a = ps::read_page_record(file);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(*a, first);
    // At the end of the file: a truncated record.
    std::fseek(file, 0, SEEK_END);
    auto none = ps::read_page_record(file);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ps::SpillErrorKind::UnexpectedEof);

    // A record whose length field promises far more than the file holds.
    std::rewind(file);
    base::Bytes lying{'P', 'R', 'P', 'S', 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 8, 0};
    ASSERT_EQ(std::fwrite(lying.data(), 1, lying.size(), file), lying.size());
    std::rewind(file);
    auto lie = ps::read_page_record(file);
    ASSERT_FALSE(lie);
    EXPECT_EQ(lie.error().message, "page spill: truncated record");
    std::fclose(file);
}

// ---- writer faults ----

TEST(PageSpillWriter, NonFiniteFloatsAreRefused) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{std::nan(""), "NaN"},
                 {std::numeric_limits<double>::infinity(), "inf"},
                 {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto& c : cases) {
        ir::document::Page page;
        page.size = {1, 1};
        ir::op::Group g;
        g.opacity = c.v;
        page.ops.push_back(g);
        auto rec = ps::encode_page_record(page);
        ASSERT_FALSE(rec);
        EXPECT_EQ(rec.error().message,
                  std::string("page spill: cannot serialize page: non-finite float ") + c.text + " cannot be spilled");
        EXPECT_EQ(rec.error().kind, ps::SpillErrorKind::InvalidInput);
    }
    // Inside a kept payload as well.
    ir::op::Op unknown = ir::op::UnknownOp("k", nlohmann::json::array({1.0, std::nan("")}));
    base::Bytes out;
    ps::SpillSerializer ser(out);
    auto st = ps::write_value(ser, unknown);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "non-finite float NaN cannot be spilled");

    ir::paint::StrokeStyle style;
    style.width = ir::paint::UserSpace{std::nan("")};
    out.clear();
    ps::SpillSerializer ser2(out);
    EXPECT_FALSE(ps::write_value(ser2, style));
}

nlohmann::json nested_arrays(int depth) {
    nlohmann::json v = nlohmann::json::array();
    for (int i = 1; i < depth; ++i) v = nlohmann::json::array({std::move(v)});
    return v;
}

TEST(PageSpillWriter, NestingLimit) {
    // Page object (1), ops array (2), op object (3), then the payload arrays.
    ir::document::Page page;
    page.size = {1, 1};
    page.ops.push_back(ir::op::UnknownOp("deep", nested_arrays(509)));
    auto ok = ps::encode_page_record(page);
    ASSERT_TRUE(ok) << ok.error().message;
    auto back = ps::read_page_record(base::ByteView(*ok));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);

    page.ops[0] = ir::op::UnknownOp("deep", nested_arrays(510));
    auto bad = ps::encode_page_record(page);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "page spill: cannot serialize page: page spill: value nests deeper than 512 arrays/objects");
}

TEST(PageSpillWriter, DeepestGroupNestingRoundTrips) {
    // Every group level takes three levels: ops array, op object, group object.
    auto nest = [](int n) {
        ir::op::Group g;
        for (int i = 1; i < n; ++i) {
            ir::op::Group outer;
            outer.ops.push_back(std::move(g));
            g = std::move(outer);
        }
        ir::document::Page page;
        page.size = {1, 1};
        page.ops.push_back(std::move(g));
        return page;
    };
    const auto page = nest(170);
    auto rec = ps::encode_page_record(page);
    ASSERT_TRUE(rec) << rec.error().message;
    auto back = ps::read_page_record(base::ByteView(*rec));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);
    EXPECT_FALSE(ps::encode_page_record(nest(171)));

    // A struct variant needs room for both of its levels.
    base::Bytes out;
    ps::SpillSerializer ser(out);
    std::vector<std::size_t> open;
    for (int i = 0; i < 511; ++i) open.push_back(*ser.serialize_seq());
    EXPECT_TRUE(ser.serialize_newtype_variant("move_to"));
    ser.end_variant();
    auto sv = ser.serialize_struct_variant("quad_to");
    ASSERT_FALSE(sv);
    EXPECT_EQ(sv.error().message, "page spill: value nests deeper than 512 arrays/objects");
}

// Runs fn on a thread with the given stack size.
void run_with_stack(std::size_t stack, std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(PageSpillReader, DeepInputNeedsLittleStack) {
    // The deepest input the nesting limit lets through: groups within groups
    // and soft masks within soft masks, read, compared, written and freed on
    // a 1 MiB stack.
    W groups;
    groups.obj(4).key("size").obj(2).key("width").u(1).key("height").u(1).key("label").null().key("ops");
    const int depth = 170;
    for (int i = 0; i < depth; ++i) {
        groups.arr(1).obj(1).key("group").obj(1).key("ops");
    }
    groups.arr(0).key("annotations").arr(0);
    W masks;
    masks.obj(1).key("x");
    for (int i = 0; i < 300; ++i) masks.obj(1).key("soft_mask").obj(1).key("group");
    run_with_stack(std::size_t{1} << 20, [&] {
        auto page = ps::decode_page_value(groups.view());
        ASSERT_FALSE(page);  // each group lacks its required fields
        EXPECT_EQ(page.error().message, "page spill: record is not a page: missing field `transform`");
        ps::SpillDeserializer de{masks.view()};
        EXPECT_FALSE(ps::read_value<ir::op::Group>(de));
        ir::op::Group g;
        for (int i = 0; i < depth - 1; ++i) {
            ir::op::Group outer;
            outer.ops.push_back(std::move(g));
            g = std::move(outer);
        }
        ir::document::Page deep;
        deep.size = {1, 1};
        deep.ops.push_back(std::move(g));
        auto rec = ps::encode_page_record(deep);
        ASSERT_TRUE(rec);
        auto back = ps::read_page_record(base::ByteView(*rec));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, deep);
    });
}

}  // namespace
