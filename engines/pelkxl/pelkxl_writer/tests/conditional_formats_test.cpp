#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "pelkxl_writer/emit/conditional_formats.hpp"

namespace ws = pelkxl_writer::model::worksheet;
namespace c = pelkxl_writer::model::conditional;
namespace cf = pelkxl_writer::emit::conditional_formats;

namespace {

std::string body(const ws::Worksheet& s) {
    std::string out;
    cf::emit(out, s);
    return out;
}
std::string ext(const ws::Worksheet& s) {
    std::string out;
    cf::emit_x14_extension(out, s);
    return out;
}
ws::Worksheet sheet_with(std::vector<c::ConditionalFormat> formats, std::string name = "Sheet1") {
    ws::Worksheet s(std::move(name));
    s.conditional_formats = std::move(formats);
    return s;
}
std::string one_rule(c::ConditionalRule rule) { return body(sheet_with({{"A1:B2", {std::move(rule)}}})); }
const std::string kOpen = "<conditionalFormatting sqref=\"A1:B2\">";
const std::string kClose = "</conditionalFormatting>";

}  // namespace

TEST(ConditionalFormats, RuleKinds) {
    struct Case {
        c::ConditionalRule rule;
        const char* xml;
    };
    const Case cases[] = {
        {{.kind = c::CellIs{"1", "10", c::CellIsOperator::Between}, .dxf_id = 3},
         "<cfRule type=\"cellIs\" priority=\"1\" operator=\"between\" dxfId=\"3\"><formula>1</formula><formula>10</formula></cfRule>"},
        {{.kind = c::CellIs{"1", "10", c::CellIsOperator::Equal}},
         "<cfRule type=\"cellIs\" priority=\"1\" operator=\"equal\"><formula>1</formula></cfRule>"},
        {{.kind = c::CellIs{"A1<2", std::nullopt, c::CellIsOperator::NotBetween}, .stop_if_true = true},
         "<cfRule type=\"cellIs\" priority=\"1\" operator=\"notBetween\" stopIfTrue=\"1\"><formula>A1&lt;2</formula></cfRule>"},
        {{.kind = c::Expression{"CONCAT(A1)=\"x\""}, .priority = 7},
         "<cfRule type=\"expression\" priority=\"7\"><formula>_xlfn.CONCAT(A1)=\"x\"</formula></cfRule>"},
        {{.kind = c::ContainsText{"a\"b"}}, "<cfRule type=\"containsText\" priority=\"1\" operator=\"containsText\" text=\"a&quot;b\"/>"},
        {{.kind = c::ContainsText{""}}, "<cfRule type=\"containsText\" priority=\"1\" operator=\"containsText\"/>"},
        {{.kind = c::NotContainsText{"x"}}, "<cfRule type=\"notContainsText\" priority=\"1\" operator=\"notContains\" text=\"x\"/>"},
        {{.kind = c::BeginsWith{"x"}}, "<cfRule type=\"beginsWith\" priority=\"1\" operator=\"beginsWith\" text=\"x\"/>"},
        {{.kind = c::EndsWith{"x"}}, "<cfRule type=\"endsWith\" priority=\"1\" operator=\"endsWith\" text=\"x\"/>"},
        {{.kind = c::DuplicateValues{}, .dxf_id = 0}, "<cfRule type=\"duplicateValues\" priority=\"1\" dxfId=\"0\"/>"},
        {{.kind = c::UniqueValues{}}, "<cfRule type=\"uniqueValues\" priority=\"1\"/>"},
        {{.kind = c::Top10{10, true, false}}, "<cfRule type=\"top10\" priority=\"1\" rank=\"10\" bottom=\"1\" percent=\"0\"/>"},
        {{.kind = c::AboveAverage{false, true, 2}},
         "<cfRule type=\"aboveAverage\" priority=\"1\" aboveAverage=\"0\" equalAverage=\"1\" stdDev=\"2\"/>"},
        {{.kind = c::AboveAverage{true, false, 0}}, "<cfRule type=\"aboveAverage\" priority=\"1\" aboveAverage=\"1\"/>"},
        {{.kind = c::Generic{"timePeriod", {{"timePeriod", "today"}, {"empty", ""}}, {"FLOOR(A1,1)=TODAY()"}}},
         "<cfRule type=\"timePeriod\" priority=\"1\" timePeriod=\"today\"><formula>FLOOR(A1,1)=TODAY()</formula></cfRule>"},
        {{.kind = c::Generic{"containsBlanks", {}, {}}}, "<cfRule type=\"containsBlanks\" priority=\"1\"/>"},
        {{.kind = c::ColorScale{{{"FFF8696B", c::CfvoMin{}}, {"FFFFEB84", c::CfvoPercentile{50}}, {"FF63BE7B", c::CfvoMax{}}}},
          .dxf_id = 4, .stop_if_true = true},
         "<cfRule type=\"colorScale\" priority=\"1\"><colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/>"
         "<cfvo type=\"max\"/><color rgb=\"FFF8696B\"/><color rgb=\"FFFFEB84\"/><color rgb=\"FF63BE7B\"/></colorScale></cfRule>"},
        {{.kind = c::DataBar{.color = "FF638EC6", .min = c::CfvoNumber{12}, .max = c::CfvoFormula{"MAX($A:$A)"},
                             .min_length = 5, .max_length = 90, .show_value = false}},
         "<cfRule type=\"dataBar\" priority=\"1\"><dataBar showValue=\"0\" minLength=\"5\" maxLength=\"90\"><cfvo type=\"num\" "
         "val=\"12\"/><cfvo type=\"formula\" val=\"MAX($A:$A)\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>"},
        {{.kind = c::IconSet{.icon_set = "3Arrows", .values = {c::CfvoPercent{0}, c::CfvoPercent{33.5}, c::CfvoNumber{1e15}},
                             .gte = {true, false}, .show_value = false, .percent = true, .reverse = false},
          .dxf_id = 9, .stop_if_true = true},
         "<cfRule type=\"iconSet\" priority=\"1\" stopIfTrue=\"1\"><iconSet iconSet=\"3Arrows\" showValue=\"0\" percent=\"1\" "
         "reverse=\"0\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33.5\" gte=\"0\"/><cfvo type=\"num\" "
         "val=\"1000000000000000\"/></iconSet></cfRule>"},
        {{.kind = c::IconSet{.icon_set = "3Arrows", .values = {c::CfvoNumber{1e20}, c::CfvoNumber{-0.0}}}},
         "<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\"><cfvo type=\"num\" val=\"100000000000000000000\"/>"
         "<cfvo type=\"num\" val=\"0\"/></iconSet></cfRule>"},
    };
    for (const auto& t : cases) EXPECT_EQ(one_rule(t.rule), kOpen + t.xml + kClose);
}

TEST(ConditionalFormats, PrioritiesRestartPerFormatAndEmptyFormatsVanish) {
    auto s = sheet_with({{"A1", {{.kind = c::UniqueValues{}}, {.kind = c::DuplicateValues{}}}},
                         {"B1", {}},
                         {"C1", {{.kind = c::IconSet{.icon_set = "x", .custom_icons = std::vector<c::CustomIcon>{}}}}},
                         {"D1", {{.kind = c::UniqueValues{}}}}});
    EXPECT_EQ(body(s),
              "<conditionalFormatting sqref=\"A1\"><cfRule type=\"uniqueValues\" priority=\"1\"/><cfRule "
              "type=\"duplicateValues\" priority=\"2\"/></conditionalFormatting><conditionalFormatting sqref=\"D1\"><cfRule "
              "type=\"uniqueValues\" priority=\"1\"/></conditionalFormatting>");
    EXPECT_EQ(body(ws::Worksheet("S")), "");
    EXPECT_EQ(ext(ws::Worksheet("S")), "");
}

TEST(ConditionalFormats, ExtensionIds) {
    EXPECT_EQ(cf::extension_rule_id("Sheet1", 0, 0), "{4104C363-91AB-4281-800B-000000000000}");
    EXPECT_EQ(cf::extension_rule_id("", 0, 0), "{CBF29CE4-8422-4232-8005-000000000000}");
    EXPECT_EQ(cf::extension_rule_id("", 1, 2), "{CBF29CE4-8422-4232-8005-000001000002}");
    EXPECT_EQ(cf::extension_rule_id("", (1u << 24) + 3, 0xFFFFFF), "{CBF29CE4-8422-4232-8005-000003FFFFFF}");
}

TEST(ConditionalFormats, DataBarExtension) {
    c::DataBar bar{.color = "FF638EC6", .min = c::CfvoAutoMin{}, .max = c::CfvoAutoMax{}};
    auto s = sheet_with({{"Z9", {}}, {"A1:A10", {{.kind = c::UniqueValues{}}, {.kind = bar, .priority = 4}}}});
    const std::string id = "{4104C363-91AB-4281-800B-000001000001}";
    EXPECT_EQ(body(s),
              "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"uniqueValues\" priority=\"1\"/><cfRule type=\"dataBar\" "
              "priority=\"4\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar><extLst><ext "
              "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
              "<x14:id>" + id + "</x14:id></ext></extLst></cfRule></conditionalFormatting>");
    EXPECT_EQ(ext(s),
              "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
              "<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
              "<x14:cfRule type=\"dataBar\" id=\"" + id + "\"><x14:dataBar><x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/>"
              "</x14:dataBar></x14:cfRule><xm:sqref>A1:A10</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>");

    c::DataBar full{.color = "FF000000", .min = c::CfvoNumber{0.25}, .max = c::CfvoPercent{90}, .min_length = 0,
                    .max_length = 100, .gradient = false, .border = true, .negative_bar_color_same_as_positive = false,
                    .negative_bar_border_color_same_as_positive = true, .direction = c::DataBarDirection::RightToLeft,
                    .axis_position = c::DataBarAxisPosition::Middle, .border_color = "FF111111",
                    .negative_fill_color = "FFFF0000", .axis_color = "FF000000"};
    auto s2 = sheet_with({{"B1", {{.kind = full}}}}, "");
    EXPECT_EQ(ext(s2),
              "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
              "<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
              "<x14:cfRule type=\"dataBar\" id=\"{CBF29CE4-8422-4232-8005-000000000000}\"><x14:dataBar minLength=\"0\" maxLength=\"100\" "
              "border=\"1\" gradient=\"0\" direction=\"rightToLeft\" negativeBarColorSameAsPositive=\"0\" "
              "negativeBarBorderColorSameAsPositive=\"1\" axisPosition=\"middle\"><x14:cfvo type=\"num\"><xm:f>0.25</xm:f></x14:cfvo>"
              "<x14:cfvo type=\"percent\"><xm:f>90</xm:f></x14:cfvo><x14:borderColor rgb=\"FF111111\"/><x14:negativeFillColor "
              "rgb=\"FFFF0000\"/><x14:axisColor rgb=\"FF000000\"/></x14:dataBar></x14:cfRule><xm:sqref>B1</xm:sqref>"
              "</x14:conditionalFormatting></x14:conditionalFormattings></ext>");

    auto plain = sheet_with({{"B1", {{.kind = c::DataBar{.color = "FF000000", .min_length = 3}}}}});
    EXPECT_EQ(body(plain).find("extLst"), std::string::npos);
    EXPECT_EQ(ext(plain), "");
}

TEST(ConditionalFormats, CustomIconSetOnlyInTheExtension) {
    c::IconSet icons{.icon_set = "3Stars",
                     .values = {c::CfvoPercent{0}, c::CfvoFormula{"$B$1"}, c::CfvoNumber{67}},
                     .gte = {true, false},
                     .custom_icons = std::vector<c::CustomIcon>{{"3Flags", 0}, {"NoIcons", 0}, {"5Boxes", 4}},
                     .show_value = false,
                     .reverse = true};
    auto s = sheet_with({{"A1:A3", {{.kind = icons, .stop_if_true = true}}}});
    EXPECT_EQ(body(s), "");
    EXPECT_EQ(ext(s),
              "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
              "<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
              "<x14:cfRule type=\"iconSet\" priority=\"1\" id=\"{4104C363-91AB-4281-800B-000000000000}\" stopIfTrue=\"1\">"
              "<x14:iconSet iconSet=\"3Stars\" custom=\"1\" showValue=\"0\" reverse=\"1\"><x14:cfvo type=\"percent\"><xm:f>0</xm:f>"
              "</x14:cfvo><x14:cfvo type=\"formula\" gte=\"0\"><xm:f>$B$1</xm:f></x14:cfvo><x14:cfvo type=\"num\"><xm:f>67</xm:f>"
              "</x14:cfvo><x14:cfIcon iconSet=\"3Flags\" iconId=\"0\"/><x14:cfIcon iconSet=\"NoIcons\" iconId=\"0\"/><x14:cfIcon "
              "iconSet=\"5Boxes\" iconId=\"4\"/></x14:iconSet></x14:cfRule><xm:sqref>A1:A3</xm:sqref></x14:conditionalFormatting>"
              "</x14:conditionalFormattings></ext>");
}

TEST(ConditionalFormats, NonFiniteThresholdsLeaveTheRuleOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto s = sheet_with({{"A1",
                          {{.kind = c::ColorScale{{{"FF000000", c::CfvoNumber{nan}}, {"FFFFFFFF", c::CfvoMax{}}}}},
                           {.kind = c::DataBar{.color = "FF000000", .min = c::CfvoPercent{inf}, .max = c::CfvoAutoMax{}}},
                           {.kind = c::IconSet{.icon_set = "3Arrows", .values = {c::CfvoPercentile{-inf}},
                                               .custom_icons = std::vector<c::CustomIcon>{}}},
                           {.kind = c::UniqueValues{}}}}});
    EXPECT_EQ(body(s), "<conditionalFormatting sqref=\"A1\"><cfRule type=\"uniqueValues\" priority=\"4\"/></conditionalFormatting>");
    EXPECT_EQ(ext(s), "");
}

TEST(ConditionalFormats, TextsAreEscapedAndWellFormed) {
    auto s = sheet_with({{"A1 \"<&>\"",
                          {{.kind = c::Expression{"A1=\"<\x01>\""}},
                           {.kind = c::ColorScale{{{"\"<x>", c::CfvoFormula{"\"a&b\""}}}}},
                           {.kind = c::DataBar{.color = "c", .max = c::CfvoAutoMax{}, .border_color = "<\x02>"}}}}});
    EXPECT_EQ(body(s),
              "<conditionalFormatting sqref=\"A1 &quot;&lt;&amp;&gt;&quot;\"><cfRule type=\"expression\" priority=\"1\"><formula>"
              "A1=\"&lt;_x0001_&gt;\"</formula></cfRule><cfRule type=\"colorScale\" priority=\"2\"><colorScale><cfvo "
              "type=\"formula\" val=\"&quot;a&amp;b&quot;\"/><color rgb=\"&quot;&lt;x&gt;\"/></colorScale></cfRule><cfRule "
              "type=\"dataBar\" priority=\"3\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"c\"/></dataBar>"
              "<extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" "
              "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:id>{4104C363-91AB-4281-800B-"
              "000000000002}</x14:id></ext></extLst></cfRule></conditionalFormatting>");
    EXPECT_NE(ext(s).find("<x14:borderColor rgb=\"&lt;_x0002_&gt;\"/>"), std::string::npos);
    EXPECT_NE(ext(s).find("<xm:sqref>A1 \"&lt;&amp;&gt;\"</xm:sqref>"), std::string::npos);
}

TEST(ConditionalFormats, Percentile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        double p;
        double expected;
    };
    const Case cases[] = {
        {{3, 1, 2}, 50, 2}, {{1, 2}, 25, 1.25}, {{}, 50, 0},  {{5, 1, 9}, 150, 9},   {{5, 1, 9}, -3, 1},
        {{4}, 99, 4},       {{1, 2, 3, 4}, 100, 4}, {{1, 2, 3, 4}, 0, 1}, {{10, 20, 30, 40, 50}, 90, 46},
    };
    for (const auto& t : cases) EXPECT_DOUBLE_EQ(c::percentile(t.values, t.p), t.expected);
    // NaN counts as equal to everything, so the merge order decides where it lands.
    EXPECT_EQ(c::percentile(std::vector<double>{nan, 1}, 100), 1);
    EXPECT_TRUE(std::isnan(c::percentile(std::vector<double>{nan, 1}, 0)));
    // Short runs are sorted by insertion, which a NaN stops.
    EXPECT_EQ(c::percentile(std::vector<double>{3, nan, 1, 2}, 0), 3);
    EXPECT_EQ(c::percentile(std::vector<double>{3, nan, 1, 2}, 100), 2);

    EXPECT_EQ(c::percentile(std::vector<double>{1, 2}, nan), 1);
    for (auto zeros : {std::vector<double>{0.0, -0.0, 5}, std::vector<double>{-0.0, 0.0, 5}, std::vector<double>{5, -0.0}})
        for (double p : {0.0, 25.0, 50.0}) EXPECT_FALSE(std::signbit(c::percentile(zeros, p)));

    // Without NaN the result is the selected value of the fully sorted list.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; ++i) {
        std::vector<double> v(1 + rng() % 50);
        for (auto& x : v) x = double(std::int64_t(rng() % 1000) - 500) / 8;
        const double p = double(rng() % 10001) / 100;
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const double x = p / 100 * double(v.size() - 1);
        const auto lo = std::size_t(std::floor(x)), hi = std::size_t(std::ceil(x));
        EXPECT_DOUBLE_EQ(c::percentile(v, p), sorted[lo] + (x - double(lo)) * (sorted[hi] - sorted[lo]));
    }
}

// The plain form of the sort: insertion-sorted blocks of 32, then bottom-up
// merges element by element, the right one first only when strictly less.
std::vector<double> plain_merge_sort(std::vector<double> v) {
    const std::size_t n = v.size();
    for (std::size_t lo = 0; lo < n; lo += 32)
        for (std::size_t i = lo + 1; i < std::min(lo + 32, n); ++i)
            for (std::size_t j = i; j > lo && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
    std::vector<double> tmp(n);
    for (std::size_t width = 32; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = v[j] < v[i] ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
    return v;
}

TEST(ConditionalFormats, PercentileWithNanFollowsThePlainMergeSort) {
    // NaN, zeros of both signs and many repeats: the percentiles agree with the
    // plain sort's, bit for bit.
    std::mt19937_64 rng(11);
    for (int round = 0; round < 1500; ++round) {
        std::vector<double> v(1 + rng() % (round % 10 == 0 ? 3000 : 300));
        const int spread = int(1 + rng() % 60);
        for (auto& x : v) {
            const auto k = rng() % 12;
            x = k == 0 ? std::numeric_limits<double>::quiet_NaN()
                : k == 1 ? (rng() % 2 ? 0.0 : -0.0)
                : k == 2 ? -std::numeric_limits<double>::infinity()
                         : double(std::int64_t(rng() % std::uint64_t(spread)) - spread / 3);
        }
        const auto sorted = plain_merge_sort(v);
        for (int step = 0; step <= 16; ++step) {
            const double p = step * 6.25, x = p / 100 * double(v.size() - 1);
            const auto lo = std::size_t(std::floor(x)), hi = std::size_t(std::ceil(x));
            const double want = sorted[lo] + (x - double(lo)) * (sorted[hi] - sorted[lo]), got = c::percentile(v, p);
            ASSERT_TRUE(std::isnan(got) ? std::isnan(want) : got == want && std::signbit(got) == std::signbit(want))
                << "round " << round << " p " << p << ": " << got << " vs " << want;
        }
    }
}

TEST(ConditionalFormats, StandardIconSetLength) {
    for (auto [name, n] : {std::pair{"3Arrows", 3}, {"3Triangles", 3}, {"4RedToBlack", 4}, {"4TrafficLights", 4},
                           {"5Quarters", 5}, {"5Boxes", 5}})
        EXPECT_EQ(c::standard_icon_set_length(name), std::uint32_t(n)) << name;
    for (const char* name : {"5quarters", "NoIcons", "", "3Arrows "}) EXPECT_FALSE(c::standard_icon_set_length(name)) << name;
}
