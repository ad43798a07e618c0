#include <gtest/gtest.h>

#include "pelkrender_fonts/script.hpp"
#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts {
namespace {

TEST(ScriptOf, ClassifiesByTableOrder) {
    struct Case {
        char32_t cp;
        std::optional<Script> want;
    };
    const Case cases[] = {
        {U'A', std::nullopt},         {0x0400, std::nullopt},       {0x00E9, std::nullopt},
        {0x0E01, Script::Thai},       {0xAC00, Script::Cjk},        {0x3042, Script::Cjk},
        {0xFE70, Script::Arabic},     {0x1EE00, Script::Arabic},    {0xFB1D, Script::Hebrew},
        {0xA8E0, Script::Devanagari}, {0x2B00, Script::Symbols},    {0x1F800, Script::Symbols},
        {0x1F000, Script::Emoji},     {0x1F900, Script::Emoji},     {0x0980, Script::Bengali},
        {0x0A7F, Script::Gurmukhi},   {0x0D80, Script::Sinhala},    {0x0DFF, Script::Sinhala},
        {0x0E80, std::nullopt},       {0xFB13, Script::Armenian},   {0x1C90, Script::Georgian},
        {0x323AF, Script::Cjk},       {0x323B0, std::nullopt},      {0x1FB00, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(script::of(c.cp), c.want) << std::hex << std::uint32_t(c.cp);
}

TEST(Names, StyleAndScriptNames) {
    EXPECT_EQ(style::name(FontStyle::BoldItalic), "bold_italic");
    EXPECT_EQ(style::debug_name(FontStyle::BoldItalic), "BoldItalic");
    EXPECT_EQ(script::name(Script::Cjk), "cjk");
    EXPECT_EQ(script::name(Script::Malayalam), "malayalam");
    EXPECT_EQ(base::wire::parse<Script>("sinhala"), Script::Sinhala);
}

TEST(Style, BitsMeanBoldAndItalic) {
    const auto bi = static_cast<unsigned>(FontStyle::BoldItalic);
    EXPECT_EQ(bi, 3u);
    EXPECT_EQ(static_cast<FontStyle>(bi ^ 2), FontStyle::Bold);
    EXPECT_EQ(static_cast<FontStyle>(bi ^ 1), FontStyle::Italic);
}

}  // namespace
}  // namespace pelkrender_fonts
