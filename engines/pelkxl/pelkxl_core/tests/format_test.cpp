#include <gtest/gtest.h>

#include <cmath>

#include "pelkxl_core/format.hpp"
#include "pelkxl_core/styles.hpp"

namespace {

using namespace pelkxl_core;
using format::FormatClass;

TEST(ClassifyFormat, Table) {
    struct Case {
        std::string_view code;
        FormatClass want;
    };
    const Case cases[] = {
        {"", FormatClass::General},
        {"General", FormatClass::General},
        {"gEnErAl", FormatClass::General},
        {" General", FormatClass::General},
        {"@", FormatClass::Text},
        {"0", FormatClass::Integer},
        {"#,##0", FormatClass::Integer},
        {"0.00", FormatClass::Decimal},
        {"[Red]0.00", FormatClass::Decimal},
        {"0%", FormatClass::Percent},
        {"0.00%", FormatClass::Percent},
        {"0.00E+00", FormatClass::Scientific},
        {"##0.0E+0", FormatClass::Scientific},
        {"0.00e+00", FormatClass::Decimal},
        {"0.0E-0", FormatClass::Scientific},
        {"mm-dd-yy", FormatClass::Date},
        {"d-mmm-yy", FormatClass::Date},
        {"mmm-yy", FormatClass::Date},
        {"h:mm", FormatClass::Time},
        {"[h]:mm:ss", FormatClass::Time},
        {"mm:ss", FormatClass::Time},
        {"mmss.0", FormatClass::Decimal},
        {"h:mm AM/PM", FormatClass::Time},
        {"m/d/yy h:mm", FormatClass::DateTime},
        {"yyyy-mm-dd\"T\"hh:mm:ss", FormatClass::DateTime},
        {"dd/mm/yyyy hh:mm", FormatClass::DateTime},
        {"d\":\"m", FormatClass::Date},   // quoted colon is no time
        {"d:m", FormatClass::DateTime},   // bare colon with a date part
        {"# ?/?", FormatClass::Integer},
        {"0.0\" days\"", FormatClass::Decimal},
        {"0.0 d", FormatClass::Date},
        {"0.0\\d", FormatClass::Decimal},  // escaped d
        {"0.0_d", FormatClass::Decimal},
        {"0*d", FormatClass::Integer},
        {"[$-409]mmm d", FormatClass::Date},
        {"[$USD-409] 0.00", FormatClass::Currency},
        {"#,##0.00 [$\xE2\x82\xAC-407]", FormatClass::Currency},
        {"#,##0 \xC2\xA3", FormatClass::Currency},
        {"[Blue]#,##0 \"$\"", FormatClass::Currency},
        {"[$$-409]#,##0", FormatClass::Currency},
        {"[Color10]0", FormatClass::Integer},
        {"[[nested]$]0", FormatClass::Integer},  // everything inside brackets dropped
        {"0]0.5", FormatClass::Decimal},         // stray ']' stays
        {"\"unclosed d", FormatClass::General},
        {"abc", FormatClass::General},
        {"E+", FormatClass::Scientific},
        {"[h]", FormatClass::General},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format::classify_format(c.code), c.want)
            << c.code << " -> " << format::class_name(format::classify_format(c.code));
    }
}

TEST(ClassifyFormat, BuiltinCodes) {
    const std::pair<std::uint32_t, FormatClass> cases[] = {
        {0, FormatClass::General},    {1, FormatClass::Integer},    {2, FormatClass::Decimal},
        {3, FormatClass::Integer},    {4, FormatClass::Decimal},    {5, FormatClass::Currency},
        {8, FormatClass::Currency},   {9, FormatClass::Percent},    {10, FormatClass::Percent},
        {11, FormatClass::Scientific}, {12, FormatClass::Integer},  {13, FormatClass::Integer},
        {14, FormatClass::Date},      {15, FormatClass::Date},      {16, FormatClass::Date},
        {17, FormatClass::Date},      {18, FormatClass::Time},      {19, FormatClass::Time},
        {20, FormatClass::Time},      {21, FormatClass::Time},      {22, FormatClass::DateTime},
        {37, FormatClass::Integer},   {38, FormatClass::Integer},   {39, FormatClass::Decimal},
        {40, FormatClass::Decimal},   {41, FormatClass::Integer},   {42, FormatClass::Currency},
        {43, FormatClass::Decimal},   {44, FormatClass::Currency},  {45, FormatClass::Time},
        {46, FormatClass::Time},      {47, FormatClass::Decimal},   {48, FormatClass::Scientific},
        {49, FormatClass::Text},
    };
    for (const auto& [id, want] : cases) {
        auto code = styles::builtin_num_fmt(id);
        ASSERT_TRUE(code) << id;
        EXPECT_EQ(format::classify_format(*code), want) << id << " " << *code;
    }
}

TEST(BuiltinNumFmt, Table) {
    EXPECT_EQ(styles::builtin_num_fmt(0), "General");
    EXPECT_EQ(styles::builtin_num_fmt(14), "mm-dd-yy");
    EXPECT_EQ(styles::builtin_num_fmt(13), "# ?\?/?\?");
    EXPECT_EQ(styles::builtin_num_fmt(49), "@");
    EXPECT_EQ(styles::builtin_num_fmt(8), R"("$"#,##0.00_);[Red]("$"#,##0.00))");
    EXPECT_EQ(styles::builtin_num_fmt(44), R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))");
    int count = 0;
    for (std::uint32_t id = 0; id < 300; ++id) count += styles::builtin_num_fmt(id).has_value() ? 1 : 0;
    EXPECT_EQ(count, 36);
    for (std::uint32_t id : {23u, 36u, 50u, 164u, 0xFFFFFFFFu}) EXPECT_FALSE(styles::builtin_num_fmt(id)) << id;
}

TEST(BuiltinNumFmt, EveryCodeExact) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, R"("$"#,##0_);("$"#,##0))"},
        {6, R"("$"#,##0_);[Red]("$"#,##0))"},
        {7, R"("$"#,##0.00_);("$"#,##0.00))"},
        {8, R"("$"#,##0.00_);[Red]("$"#,##0.00))"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/?\?"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {37, "#,##0_);(#,##0)"},
        {38, "#,##0_);[Red](#,##0)"},
        {39, "#,##0.00_);(#,##0.00)"},
        {40, "#,##0.00_);[Red](#,##0.00)"},
        {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
        {42, R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
        {43, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
        {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
    };
    for (const auto& [id, code] : cases) EXPECT_EQ(styles::builtin_num_fmt(id), code) << id;
}

TEST(CurrencyTag, Cases) {
    using R = std::optional<std::pair<std::string_view, bool>>;
    EXPECT_EQ(format::currency_tag("[$USD-409] 0.00"), R(std::pair{std::string_view("USD"), true}));
    EXPECT_EQ(format::currency_tag("0.00[$\xE2\x82\xAC-407]"), R(std::pair{std::string_view("\xE2\x82\xAC"), false}));
    EXPECT_EQ(format::currency_tag("[$CHF]0"), R(std::pair{std::string_view("CHF"), false}));
    EXPECT_EQ(format::currency_tag("[$-409]mmm [$kr-414] 0"), R(std::pair{std::string_view("kr"), true}));
    EXPECT_EQ(format::currency_tag("[$-409]mmm"), R());
    EXPECT_EQ(format::currency_tag("[$USD"), R());
    EXPECT_EQ(format::currency_tag("0.00"), R());
}

TEST(GroupThousands, Cases) {
    EXPECT_EQ(format::group_thousands(0), "0");
    EXPECT_EQ(format::group_thousands(999), "999");
    EXPECT_EQ(format::group_thousands(1000), "1,000");
    EXPECT_EQ(format::group_thousands(1234567), "1,234,567");
    EXPECT_EQ(format::group_thousands(100000), "100,000");
    EXPECT_EQ(format::group_thousands(18446744073709551615ull), "18,446,744,073,709,551,615");
}

cell::Cell C(std::optional<std::string> fmt, cell::CellValue v) { return cell::Cell{std::move(fmt), std::move(v)}; }

TEST(FormatCell, Table) {
    const std::string usd_tag_end = "#,##0.00[$\xE2\x82\xAC-407]";
    const std::string usd_tag_start = "[$\xE2\x82\xAC-407] #,##0.00";
    struct Case {
        cell::Cell cell;
        std::string want;
    };
    const Case cases[] = {
        {C(std::nullopt, cell::Empty{}), ""},
        {C("0.00", cell::Empty{}), ""},
        {C("\"$\"#,##0", cell::String{"text"}), "text"},
        {C("0%", cell::ErrorValue{"#DIV/0!"}), "#DIV/0!"},
        {C(std::nullopt, cell::Bool{true}), "TRUE"},
        {C("0", cell::Bool{false}), "FALSE"},
        {C(std::nullopt, cell::Int{1234567}), "1,234,567"},
        {C(std::nullopt, cell::Int{-5}), "-5"},
        {C(std::nullopt, cell::Int{0}), "0"},
        {C(std::nullopt, cell::Int{std::numeric_limits<std::int64_t>::min()}), "-9,223,372,036,854,775,808"},
        {C("0%", cell::Int{3}), "300.0%"},
        {C("0%", cell::Float{0.256}), "25.6%"},
        {C("0.00%", cell::Float{0.00125}), "0.1%"},  // 0.125 is a tie: to even
        {C("0.00%", cell::Float{std::nan("")}), "NaN%"},
        {C("0", cell::Float{2.5}), "3"},
        {C("0", cell::Float{-2.5}), "-3"},
        {C("#,##0", cell::Float{1234567.49}), "1,234,567"},
        {C("0", cell::Float{1e30}), "9,223,372,036,854,775,807"},
        {C("0", cell::Float{std::nan("")}), "0"},
        {C("0.00E+00", cell::Float{12345.678}), "1.2346E4"},
        {C("0.00E+00", cell::Float{0.00012}), "1.2000E-4"},
        {C("0.00E+00", cell::Float{0}), "0.0000E0"},
        {C("0.00E+00", cell::Float{-1.5e-300}), "-1.5000E-300"},
        {C("0.00E+00", cell::Float{INFINITY}), "inf"},
        {C("0.00E+00", cell::Int{12345}), "12,345"},
        {C(std::nullopt, cell::Float{42.0}), "42.0"},
        {C(std::nullopt, cell::Float{-0.0}), "-0.0"},
        {C(std::nullopt, cell::Float{0.1}), "0.1"},
        {C(std::nullopt, cell::Float{1e15}), "1000000000000000"},
        {C(std::nullopt, cell::Float{123456789.123456789}), "123456789.123457"},
        {C(std::nullopt, cell::Float{-1e-7}), "-0"},
        {C(std::nullopt, cell::Float{2.5e-7}), "0"},  // 0.00000025 -> ties to even at six decimals
        {C(std::nullopt, cell::Float{std::nan("")}), "NaN"},
        {C(std::nullopt, cell::Float{-INFINITY}), "-inf"},
        {C("0.00", cell::Float{3.14159}), "3.14159"},
        {C("@", cell::Float{7.0}), "7.0"},
        {C(usd_tag_end, cell::Float{-1234.567}), "-\xE2\x82\xAC" "1,234.57"},
        {C(usd_tag_start, cell::Float{-1234.567}), "-\xE2\x82\xAC 1,234.57"},
        {C(std::string(*styles::builtin_num_fmt(5)), cell::Int{5}), "$5.00"},
        {C("[$USD-409] 0.00", cell::Float{12.5}), "USD 12.50"},
        {C("#,##0 \xC2\xA3", cell::Float{0.005}), "\xC2\xA3" "0.01"},
        {C("\xC2\xA5#,##0 \xE2\x82\xAC", cell::Int{1000}), "\xE2\x82\xAC" "1,000.00"},
        {C("\"$\"#,##0", cell::Float{-0.001}), "-$0.00"},
        {C("\"$\"#,##0", cell::Float{1234567.895}), "$1,234,567.90"},
        {C("yyyy-mm-dd", cell::Date{{2024, 2, 29}}), "2024-02-29"},
        {C(std::nullopt, cell::Date{{12, 1, 5}}), "0012-01-05"},
        {C(std::nullopt, cell::Date{{12345, 1, 5}}), "+12345-01-05"},
        {C(std::nullopt, cell::Date{{-1, 1, 5}}), "-0001-01-05"},
        {C("m/d/yy h:mm", cell::DateTime{{2024, 12, 31}, 86399, 500'000'000}), "2025-01-01 00:00:00"},
        {C("m/d/yy h:mm", cell::DateTime{{2024, 12, 31}, 86399, 499'999'999}), "2024-12-31 23:59:59"},
        {C(std::nullopt, cell::DateTime{{cell::kMaxYear, 12, 31}, 86399, 900'000'000}),
         "+262143-12-31 23:59:59"},
        {C("h:mm", cell::Time{86399, 600'000'000}), "00:00:00"},
        {C("h:mm", cell::Time{3723, 0}), "01:02:03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format::format_cell(c.cell), c.want) << (c.cell.number_format ? *c.cell.number_format : "<none>");
    }
}

}  // namespace
