#include "pelkxl_writer/cell_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pelkxl_writer/number_text.hpp"

namespace ct = pelkxl_writer::cell_text;
using pelkxl_writer::number_text::write_number_text;

TEST(CellText, InlineStringCell) {
    struct Case {
        std::uint32_t row, col;
        std::optional<std::uint32_t> style;
        std::string text, want;
    };
    const std::vector<Case> cases = {
        {3, 2, 5, "Total", R"(<c r="B3" t="inlineStr" s="5"><is><t>Total</t></is></c>)"},
        {1, 1, std::nullopt, "", R"(<c r="A1" t="inlineStr"><is><t></t></is></c>)"},
        {1, 1, std::nullopt, " lead", R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve"> lead</t></is></c>)"},
        {1, 1, std::nullopt, "ideo\u3000",
         "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">ideo\u3000</t></is></c>"},
        {1, 1, std::nullopt, "\u00a0x", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">\u00a0x</t></is></c>"},
        {1, 1, std::nullopt, "x\n", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x\n</t></is></c>"},
        {1, 1, std::nullopt, "two words", R"(<c r="A1" t="inlineStr"><is><t>two words</t></is></c>)"},
        {1, 1, std::nullopt, "x\u200b", "<c r=\"A1\" t=\"inlineStr\"><is><t>x\u200b</t></is></c>"},  // not white space
        {1, 1, std::nullopt, "\xff", "<c r=\"A1\" t=\"inlineStr\"><is><t>\xff</t></is></c>"},
        {1, 1, std::nullopt, "x\xe3\x80", "<c r=\"A1\" t=\"inlineStr\"><is><t>x\xe3\x80</t></is></c>"},
        {1, 1, std::nullopt, "\u2028", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">\u2028</t></is></c>"},
        {1, 1, std::nullopt, "\t", "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">\t</t></is></c>"},
        {1048576, 16384, 0, "a<b\r\"",
         R"(<c r="XFD1048576" t="inlineStr" s="0"><is><t>a&lt;b&#13;"</t></is></c>)"},
        {2, 1, std::nullopt, "_x0041_\x01",
         R"(<c r="A2" t="inlineStr"><is><t>_x005F_x0041__x0001_</t></is></c>)"},
    };
    for (const auto& c : cases) {
        std::string out = "<row>";
        ct::write_inline_string_cell(out, {c.row, c.col}, c.style, c.text);
        EXPECT_EQ(out, "<row>" + c.want) << c.text;
    }
}

TEST(CellText, PhoneticRuns) {
    struct Case {
        ct::Phonetic phonetic;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{{ct::PhoneticRun{}}, std::nullopt}, "<rPh><t></t></rPh>"},
        {{{ct::PhoneticRun{"\u30ab<", 0, 2}, ct::PhoneticRun{"\"q\"", std::nullopt, 4}}, std::nullopt},
         "<rPh sb=\"0\" eb=\"2\"><t>\u30ab&lt;</t></rPh><rPh eb=\"4\"><t>\"q\"</t></rPh>"},
        {{{}, ct::PhoneticProperties{std::nullopt, std::nullopt, "left"}}, R"(<phoneticPr alignment="left"/>)"},
        {{{}, ct::PhoneticProperties{}}, "<phoneticPr/>"},
        {{{ct::PhoneticRun{"a", 1, std::nullopt}}, ct::PhoneticProperties{3, "\"kana\"", "a&b"}},
         R"(<rPh sb="1"><t>a</t></rPh><phoneticPr fontId="3" type="&quot;kana&quot;" alignment="a&amp;b"/>)"},
        {{{}, std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        ct::write_phonetic_runs(out, c.phonetic);
        EXPECT_EQ(out, c.want);
    }
}

TEST(NumberText, Values) {
    const std::vector<std::pair<double, std::string>> cases = {
        {3.0, "3"},
        {-0.0, "0"},
        {0.0, "0"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {-1.5e-7, "-0.00000015"},
        {9007199254740991.0, "9007199254740991"},
        {4611686018427387904.0, "4611686018427387904"},
        {9223372036854774784.0, "9223372036854774784"},
        {9223372036854775808.0, "9223372036854775807"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {1.8446744073709552e19, "18446744073709552000"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {123456.789, "123456.789"},
    };
    for (const auto& [v, want] : cases) {
        std::string out = "v=";
        EXPECT_TRUE(write_number_text(out, v)) << want;
        EXPECT_EQ(out, "v=" + want);
    }
}

TEST(NumberText, NonFiniteWritesNothing) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        std::string out = "v=";
        EXPECT_FALSE(write_number_text(out, v));
        EXPECT_EQ(out, "v=");
    }
}
