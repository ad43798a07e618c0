#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/xlsx/rich_text.hpp"

namespace {

namespace xml = base::xml_pull;
using pelkxl_reader::xlsx::models::RunFontInfo;
using pelkxl_reader::xlsx::rich_text::apply_run_font_element;

// Applies every tag of `elements` in turn (names taken without prefix).
RunFontInfo apply(const std::string& elements, RunFontInfo font = {}) {
    const std::string doc = "<rPr>" + elements + "</rPr>";
    xml::Reader reader(doc);
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (!e->is_start() && !e->is_empty()) continue;
        std::string_view name = e->name();
        if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        apply_run_font_element(font, name, *e);
    }
    return font;
}

TEST(RunFont, Flags) {
    const std::pair<std::string, bool> cases[] = {
        {"<b/>", true},
        {R"(<b val="0"/>)", false},
        {R"(<b val="false"/>)", false},
        {R"(<b val="FALSE"/>)", false},
        {R"(<b val=" false "/>)", false},
        {R"(<b val="no"/>)", true},
        {R"(<b val="off"/>)", true},
        {R"(<b val=""/>)", true},
        {R"(<b val="1"/>)", true},
        {R"(<b val="0" val="1"/>)", true},
        {R"(<b val="1" x:val="0"/>)", false},
        {R"(<x:b val="0"/>)", false},
    };
    for (const auto& [tag, want] : cases) EXPECT_EQ(apply(tag).bold, std::optional<bool>(want)) << tag;
    const RunFontInfo all = apply(R"(<i/><strike val="0"/><outline/><shadow/><condense/><extend val="0"/>)");
    EXPECT_EQ(all.italic, true);
    EXPECT_EQ(all.strikethrough, false);
    EXPECT_EQ(all.outline, true);
    EXPECT_EQ(all.shadow, true);
    EXPECT_EQ(all.condense, true);
    EXPECT_EQ(all.extend, false);
    EXPECT_FALSE(apply("<B/>").bold.has_value());
}

TEST(RunFont, TextsAndNumbers) {
    EXPECT_EQ(apply("<u/>").underline, "single");
    EXPECT_EQ(apply(R"(<u val="double"/>)").underline, "double");
    EXPECT_EQ(apply(R"(<sz val="11.5"/>)").size, 11.5);
    EXPECT_FALSE(apply(R"(<sz val="11.5"/><sz val="big"/>)").size.has_value());
    EXPECT_FALSE(apply(R"(<sz val="11.5"/><sz/>)").size.has_value());
    EXPECT_EQ(apply(R"(<rFont val="Arial &amp; Co"/>)").font_name, "Arial & Co");
    EXPECT_FALSE(apply(R"(<rFont val="Arial"/><rFont/>)").font_name.has_value());
    EXPECT_EQ(apply(R"(<vertAlign val="superscript"/><scheme val="minor"/>)").vert_align, "superscript");
    EXPECT_EQ(apply(R"(<scheme val="minor"/>)").scheme, "minor");
    const std::pair<std::string, std::optional<std::int32_t>> families[] = {
        {"2", 2}, {"7", 0}, {"6", 0}, {"14", 0}, {"15", 15}, {"20", 20}, {"-1", -1}, {"+5", 5},
        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
        {"-", std::nullopt}, {"1.0", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [val, want] : families) {
        EXPECT_EQ(apply(R"(<family val=")" + val + R"("/>)").family, want) << val;
        if (!(want && *want == 0)) {
            EXPECT_EQ(apply(R"(<charset val=")" + val + R"("/>)").charset, want) << val;
        }
    }
    EXPECT_EQ(apply(R"(<charset val="7"/>)").charset, 7);
}

TEST(RunFont, Colour) {
    EXPECT_EQ(apply(R"(<color rgb="FF0000" theme="1"/>)").color, "FF0000");
    const RunFontInfo themed = apply(R"(<color theme="4" tint="-0.25"/>)");
    EXPECT_EQ(themed.color, "theme:4");
    EXPECT_EQ(themed.color_tint, -0.25);
    EXPECT_EQ(apply(R"(<color indexed="64"/>)").color, "indexed:64");
    EXPECT_EQ(apply(R"(<color indexed="64" theme="2" indexed="9"/>)").color, "theme:2");
    const RunFontInfo automatic = apply(R"(<color rgb="FF0000" tint="0.5"/><color auto="1"/>)");
    EXPECT_EQ(automatic.color_auto, true);
    EXPECT_FALSE(automatic.color.has_value());
    EXPECT_EQ(automatic.color_tint, 0.5);
    EXPECT_FALSE(apply(R"(<color theme="1" tint="x"/>)").color_tint.has_value());
    EXPECT_EQ(apply(R"(<color auto="false"/>)").color_auto, false);
}

TEST(RunFont, UnknownElementChangesNothing) {
    RunFontInfo before;
    before.bold = true;
    before.size = 10;
    const RunFontInfo after = apply(R"(<B val="0"/><Sz val="3"/><zz/>)", before);
    EXPECT_EQ(after.bold, true);
    EXPECT_EQ(after.size, 10);
}

}  // namespace
