#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "pelkxl_reader/xlsx/archive.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "zip_fixtures.hpp"

namespace {

namespace xml = base::xml_pull;
using namespace pelkxl_reader::xlsx::attributes;
using pelkxl_reader::xlsx::archive::preflight_xml_bytes;

// The first tag of `text` (which must outlive the event).
xml::Event tag_of(const std::string& text) {
    xml::Reader reader(text);
    for (;;) {
        auto e = reader.next();
        EXPECT_TRUE(e) << text;
        if (!e || e->is_tag() || e->kind == xml::EventKind::Eof) return e ? *e : xml::Event{};
    }
}

using fixtures::EnvVar;

std::string nested(std::size_t levels, bool innermost_empty) {
    std::string s;
    for (std::size_t i = 0; i + 1 < levels; ++i) s += "<a>";
    s += innermost_empty ? "<b/>" : "<b></b>";
    for (std::size_t i = 0; i + 1 < levels; ++i) s += "</a>";
    return s;
}

std::string preflight(const std::string& doc) {
    auto budget = XmlDocumentBudget::from_environment();
    auto r = preflight_xml_bytes(base::as_bytes(doc), budget);
    return r ? "ok" : r.error().to_string();
}

TEST(XmlBudget, DepthLimitAtDefault) {
    EnvVar unset("PELKXL_MAX_XML_DEPTH", nullptr);
    EXPECT_EQ(preflight(nested(256, false)), "ok");
    EXPECT_EQ(preflight(nested(256, true)), "ok");
    EXPECT_EQ(preflight(nested(257, false)), "unsafe OOXML package: xml_depth_limit_exceeded");
    EXPECT_EQ(preflight(nested(257, true)), "unsafe OOXML package: xml_depth_limit_exceeded");
    auto budget = XmlDocumentBudget::from_environment();
    auto r = preflight_xml_bytes(base::as_bytes(nested(257, true)), budget);
    EXPECT_EQ(r.error().kind, pelkxl_reader::xlsx::models::ReaderError::Kind::Invalid);
}

TEST(XmlBudget, DepthVariableForms) {
    const struct {
        const char* value;
        std::uint64_t limit;
    } cases[] = {
        {"+300", 300}, {"300", 300}, {"0", 0}, {" 300", 256}, {"300 ", 256}, {"-1", 256}, {"1e3", 256},
        {"", 256},     {"+", 256},   {"-", 256}, {"18446744073709551616", 256}, {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& c : cases) {
        EnvVar v("PELKXL_MAX_XML_DEPTH", c.value);
        EXPECT_EQ(XmlDocumentBudget::from_environment().limit, c.limit) << "'" << c.value << "'";
    }
    EnvVar zero("PELKXL_MAX_XML_DEPTH", "0");
    EXPECT_EQ(preflight("<a/>"), "unsafe OOXML package: xml_depth_limit_exceeded");
    EnvVar deep("PELKXL_MAX_XML_DEPTH", "300");
    EXPECT_EQ(preflight(nested(300, true)), "ok");
    EXPECT_EQ(preflight(nested(301, true)), "unsafe OOXML package: xml_depth_limit_exceeded");
}

TEST(XmlBudget, DocumentShapes) {
    EnvVar unset("PELKXL_MAX_XML_DEPTH", nullptr);
    const struct {
        std::string doc;
        std::string outcome;
    } cases[] = {
        {"<a/>", "ok"},
        {"<?xml version=\"1.0\"?><!-- c --><a>t</a><!-- after -->\n", "ok"},
        {"", "incomplete XML document"},
        {"<?xml version=\"1.0\"?><!-- only -->", "incomplete XML document"},
        {"<a/><b/>", "multiple XML document roots"},
        {"<a>", "incomplete XML document"},
        {"</a>", "failed to preflight XML: "},  // the pull reader refuses it first
    };
    for (const auto& c : cases) {
        const std::string got = preflight(c.doc);
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.doc << " -> " << got;
    }
    // The budget alone, for the events the pull reader would refuse itself.
    XmlDocumentBudget b;
    xml::Event end;
    end.kind = xml::EventKind::End;
    EXPECT_EQ(b.observe(end).error().to_string(), "unexpected XML closing tag");
    xml::Event start;
    start.kind = xml::EventKind::Start;
    xml::Event eof;
    ASSERT_TRUE(b.observe(start));
    EXPECT_EQ(b.observe(eof).error().to_string(), "incomplete XML document");
    b.reset();
    EXPECT_EQ(b.depth, 0u);
    EXPECT_EQ(b.roots, 0u);
}

TEST(Attributes, NormalisationAndRawFallback) {
    const struct {
        std::string tag;
        std::optional<std::string> value;
    } cases[] = {
        {"<a v='x&amp;y'/>", "x&y"},
        {"<a v='&nbsp; &amp; &#65;'/>", "&nbsp; &amp; &#65;"},  // undeclared entity: raw, nothing replaced
        {"<a v='a&#10;b'/>", "a\nb"},
        {"<a v='a\tb\nc'/>", "a b c"},
        {"<a v='a\r\nb'/>", "a b"},
        {"<a v='  two  '/>", "  two  "},
        {"<a v='&#0;'/>", "&#0;"},
        {"<a w='1'/>", std::nullopt},
        {"<a x:v='1'/>", std::nullopt},
        {"<a bad v='first' v='second'/>", "first"},
    };
    for (const auto& c : cases) {
        const xml::Event e = tag_of(c.tag);
        EXPECT_EQ(attribute_value(e, "v"), c.value) << c.tag;
    }
    const std::string rid = "<a r:id='rId1'/>";
    EXPECT_EQ(attribute_value(tag_of(rid), "id"), std::nullopt);
    EXPECT_EQ(attribute_value(tag_of(rid), "r:id"), "rId1");
}

TEST(Attributes, TypedReaders) {
    auto b = [](const char* v) {
        const std::string t = std::string("<a v=\"") + v + "\"/>";
        return attribute_bool(tag_of(t), "v");
    };
    for (const char* f : {"FALSE", "false", "False", "0"}) EXPECT_EQ(b(f), false) << f;
    for (const char* t : {"", "no", "off", " 0", "0 ", " false", "false ", "1", "true"}) EXPECT_EQ(b(t), true) << t;
    const std::string none = "<a/>";
    EXPECT_EQ(attribute_bool(tag_of(none), "v"), std::nullopt);
    EXPECT_TRUE(attribute_bool_or(tag_of(none), "v", true));
    for (const char* t : {"TRUE", "true", "1"}) EXPECT_TRUE(parse_truthy(t)) << t;
    for (const char* f : {"yes", "01", "", " 1"}) EXPECT_FALSE(parse_truthy(f)) << f;

    auto u = [](const char* v) {
        const std::string t = std::string("<a v=\"") + v + "\"/>";
        return attribute_u32(tag_of(t), "v");
    };
    EXPECT_EQ(u("+7"), 7u);
    EXPECT_EQ(u("4294967295"), 4294967295u);
    for (const char* n : {"-0", "7 ", "4294967296", "+", "", "0x1"}) EXPECT_EQ(u(n), std::nullopt) << n;
    auto i = [](const char* v) {
        const std::string t = std::string("<a v=\"") + v + "\"/>";
        return attribute_i64(tag_of(t), "v");
    };
    EXPECT_EQ(i("-5"), -5);
    EXPECT_EQ(i("+5"), 5);
    for (const char* n : {"-", "+", "", "9223372036854775808", "1.0"}) EXPECT_EQ(i(n), std::nullopt) << n;
    auto f = [](const char* v) {
        const std::string t = std::string("<a v=\"") + v + "\"/>";
        return attribute_f64(tag_of(t), "v");
    };
    EXPECT_EQ(f("1e3"), 1000.0);
    EXPECT_EQ(f(".5"), 0.5);
    EXPECT_EQ(f("5."), 5.0);
    EXPECT_EQ(f("-inf"), -INFINITY);
    EXPECT_TRUE(std::isnan(*f("NaN")));
    for (const char* n : {"1,5", " 1", "0x10", "", "e3"}) EXPECT_EQ(f(n), std::nullopt) << n;
}

TEST(Attributes, OwnedConversions) {
    EXPECT_EQ(default_underline(), "single");
    EXPECT_EQ(parse_owned_i32("+7"), 7);
    EXPECT_EQ(parse_owned_i32("-0"), 0);
    EXPECT_EQ(parse_owned_i32("-2147483648"), INT32_MIN);
    for (const char* n : {"", "-", "+", "2147483648", " 1", "1 ", "1e3", "abc"}) EXPECT_EQ(parse_owned_i32(n), std::nullopt) << n;
    EXPECT_EQ(parse_owned_f64("1e3"), 1000.0);
    EXPECT_EQ(parse_owned_f64("1e999"), INFINITY);
    EXPECT_EQ(parse_owned_f64("INFINITY"), INFINITY);
    for (const char* n : {" 1", "1 ", "abc", ""}) EXPECT_EQ(parse_owned_f64(n), std::nullopt) << n;
}

TEST(Attributes, RelationshipIdRowAndWhitelist) {
    const std::string both = "<a o:id='other' r:id='rId7'/>", other = "<a o:id='other' id='plain'/>",
                      plain = "<a id='plain'/>";
    EXPECT_EQ(relationship_id_attribute(tag_of(both)), "rId7");
    EXPECT_EQ(relationship_id_attribute(tag_of(other)), "other");
    EXPECT_EQ(relationship_id_attribute(tag_of(plain)), std::nullopt);

    const struct {
        std::string tag;
        std::string outcome;
    } rows[] = {
        {"<row r='1048576'/>", "1048576"},
        {"<row r='7'/>", "7"},
        {"<row/>", "none"},
        {"<row r='1048577'/>", "worksheet row reference 1048577 exceeds Excel row limit of 1048576"},
        {"<row r='0'/>", "worksheet row reference 0 exceeds Excel row limit of 1048576"},
        {"<row r=''/>", "worksheet row reference  exceeds Excel row limit of 1048576"},
        {"<row r='1a'/>", "invalid worksheet row reference 1a"},
        {"<row r='-1'/>", "invalid worksheet row reference -1"},
        {"<row r='99999999999'/>", "invalid worksheet row reference 99999999999"},
        {"<row r='&bad;'/>", "worksheet row reference: "},
    };
    for (const auto& c : rows) {
        auto r = row_reference_attribute(tag_of(c.tag));
        const std::string got = !r ? r.error().to_string() : *r ? std::to_string(**r) : "none";
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.tag << " -> " << got;
    }
    const std::string two = "<c r='A1' s='1'/>", three = "<c r='A1' s='1' t='n'/>", bare = "<c/>";
    EXPECT_TRUE(attributes_within(tag_of(two), {"r", "s"}));
    EXPECT_FALSE(attributes_within(tag_of(three), {"r", "s"}));
    EXPECT_TRUE(attributes_within(tag_of(bare), {"r"}));

    EXPECT_EQ(parse_sheet_state("hidden"), SheetState::Hidden);
    EXPECT_EQ(parse_sheet_state("veryHidden"), SheetState::VeryHidden);
    EXPECT_EQ(parse_sheet_state("Hidden"), SheetState::Visible);
    EXPECT_EQ(parse_sheet_state(std::nullopt), SheetState::Visible);
}

TEST(Attributes, Utf16Parts) {
    const base::Bytes le = {0xFF, 0xFE, 0x3C, 0x00};
    EXPECT_EQ(decode_utf16_part(false, le), "<");
    // The other order's mark stays and is decoded (U+FFFE, then U+3C00).
    EXPECT_EQ(decode_utf16_part(true, le), "\xEF\xBF\xBE\xE3\xB0\x80");
    const base::Bytes odd = {0xFF, 0xFE, 0x3C, 0x00, 0x3F};
    EXPECT_EQ(decode_utf16_part(false, odd).error().to_string(), "truncated UTF-16 XML part");
    const base::Bytes lone = {0x00, 0xD8, 0x41, 0x00};
    EXPECT_EQ(decode_utf16_part(false, lone).error().to_string(), "invalid UTF-16 XML part");
    const base::Bytes pair = {0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(decode_utf16_part(true, pair), "\xF0\x9F\x98\x80");
}

TEST(Colours, AttributesAndTexts) {
    const struct {
        std::string tag;
        std::optional<std::string> text;
        ColorAttributes details;
        std::optional<FillColorInfo> fill;
    } cases[] = {
        {"<color indexed='2'/>", "#FF0000", {.indexed = 2}, FillColorInfo{.rgb = "#FF0000", .indexed = 2}},
        {"<color indexed='10'/>", "#FF0000", {.indexed = 10}, FillColorInfo{.rgb = "#FF0000", .indexed = 10}},
        {"<color indexed='64'/>", "#000000", {.indexed = 64}, FillColorInfo{.rgb = "#000000", .indexed = 64}},
        {"<color indexed='65'/>", "#FFFFFF", {.indexed = 65}, FillColorInfo{.rgb = "#FFFFFF", .indexed = 65}},
        {"<color indexed='81'/>", "#000000", {.indexed = 81}, FillColorInfo{.rgb = "#000000", .indexed = 81}},
        {"<color indexed='63'/>", "#333333", {.indexed = 63}, FillColorInfo{.rgb = "#333333", .indexed = 63}},
        {"<color indexed='x' theme='3'/>", "#000000", {.theme = 3}, FillColorInfo{.theme = 3}},
        {"<color indexed='x'/>", std::nullopt, {}, std::nullopt},
        {"<color indexed='x' auto='0'/>", std::nullopt, {.auto_color = false}, FillColorInfo{.auto_color = false}},
        {"<color rgb='ff00aa' theme='3'/>", "#FF00AA", {}, FillColorInfo{.rgb = "#FF00AA"}},
        {"<color theme='3' tint='-0.25'/>", "#000000", {.tint = "-0.25", .theme = 3},
         FillColorInfo{.tint = "-0.25", .theme = 3}},
        {"<color auto='1'/>", std::nullopt, {.auto_color = true}, FillColorInfo{.auto_color = true}},
        {"<color tint='0.5'/>", std::nullopt, {.tint = "0.5"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const xml::Event e = tag_of(c.tag);
        EXPECT_EQ(read_color_text(e), c.text) << c.tag;
        const ColorAttributes details = read_color_attributes(e);
        EXPECT_EQ(details, c.details) << c.tag;
        EXPECT_EQ(color_from_attributes(details, read_color_text(e)), c.fill) << c.tag;
    }
    EXPECT_EQ(normalize_rgb("  ##ff00aa \t"), "#FF00AA");
    EXPECT_EQ(normalize_rgb("80ff00aa"), "#80FF00AA");
    EXPECT_EQ(normalize_rgb("zz"), "#ZZ");
    EXPECT_EQ(normalize_rgb(""), "#");
    EXPECT_EQ(normalize_rgb("\xC2\xA0" "ab\xE2\x80\x83"), "#AB");
}

TEST(Entities, PredefinedAndCharacterReferences) {
    const struct {
        const char* name;
        std::string outcome;
    } cases[] = {
        {"#65", "A"},
        {"#x41", "A"},
        {"#x1F600", "\xF0\x9F\x98\x80"},
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"apos", "'"},
        {"#X41", "invalid character reference: "},
        {"#0", "invalid character reference: 0x0 character is not permitted in XML"},
        {"#xD800", "invalid character reference: "},
        {"#-1", "invalid character reference: unexpected number sign"},
        {"nbsp", "unknown XML entity: nbsp"},
        {"Amp", "unknown XML entity: Amp"},
        {"", "unknown XML entity: "},
    };
    for (const auto& c : cases) {
        std::array<char, 4> scratch{};
        auto r = resolve_xml_entity(c.name, scratch);
        const std::string got = r ? std::string(*r) : r.error().to_string();
        if (r) {
            EXPECT_EQ(got, c.outcome) << c.name;
        } else {
            EXPECT_EQ(r.error().kind, pelkxl_reader::xlsx::models::ReaderError::Kind::Xml);
            EXPECT_TRUE(got.starts_with(c.outcome)) << c.name << " -> " << got;
        }
    }
}

}  // namespace
