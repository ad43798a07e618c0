#include "base/numtext.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nt = base::numtext;

TEST(JsonFloat, CanonicalForms) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {100.0, "100.0"},
        {12.34, "12.34"},
        {0.001234, "0.001234"},
        {1e30, "1e30"},
        {1.234e33, "1.234e33"},
        {1.5e-7, "1.5e-7"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {1e21, "1e21"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        // e = 16 is the last plain whole number; e = 17 switches to exponent form.
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.25e16, "1.25e16"},
        // e = -4 is the last plain fraction; e = -5 switches to exponent form.
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {0.000001, "1e-6"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(nt::json_float(c.v), c.text) << c.text;
    EXPECT_EQ(nt::json_float(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(nt::json_float(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonFloat, RoundTrips) {
    double vals[] = {1.0 / 3.0, 123456.789, 6.02214076e23, 2.2250738585072014e-308, 4.9e-324, 1e-5, 123e-20};
    for (double v : vals) {
        auto back = nt::parse_f64(nt::json_float(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
}

TEST(Fixed, RoundsFromExactBinaryValue) {
    EXPECT_EQ(nt::fixed(2.5, 0), "2");
    EXPECT_EQ(nt::fixed(3.5, 0), "4");
    EXPECT_EQ(nt::fixed(1.005, 2), "1.00");  // 1.005 is stored below the tie
    EXPECT_EQ(nt::fixed(-0.125, 2), "-0.12");
    EXPECT_EQ(nt::fixed(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(nt::scientific(1500.0, 2), "1.50e+03");
    EXPECT_EQ(nt::fixed(-0.0, 2), "-0.00");
    // Non-finite values use the same words as plain(), never "nan" or "-nan".
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double v : {nan, -nan}) {
        EXPECT_EQ(nt::fixed(v, 1), "NaN");
        EXPECT_EQ(nt::scientific(v, 4), "NaN");
    }
    EXPECT_EQ(nt::fixed(inf, 1), "inf");
    EXPECT_EQ(nt::fixed(-inf, 1), "-inf");
    EXPECT_EQ(nt::scientific(-inf, 4), "-inf");
    // The buffer form writes the same texts.
    nt::ScientificBuffer buf;
    for (double v : {1500.0, -0.1, 5e-324, 1.7976931348623157e308, nan, -inf}) {
        for (int d : {0, 14, 17}) EXPECT_EQ(nt::scientific_into(v, d, buf), nt::scientific(v, d)) << v << " " << d;
    }
}

TEST(Integers, FormAndParse) {
    EXPECT_EQ(nt::integer(std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
    EXPECT_EQ(nt::integer(std::uint64_t{18446744073709551615ULL}), "18446744073709551615");

    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
        nt::NumError err;
    } cases[] = {
        {"0", true, 0, {}},
        {"+17", true, 17, {}},
        {"-17", true, -17, {}},
        {"007", true, 7, {}},
        {"9223372036854775807", true, 9223372036854775807LL, {}},
        {"-9223372036854775808", true, -9223372036854775807LL - 1, {}},
        {"9223372036854775808", false, 0, nt::NumError::PosOverflow},
        {"-9223372036854775809", false, 0, nt::NumError::NegOverflow},
        {"", false, 0, nt::NumError::Empty},
        {"-", false, 0, nt::NumError::InvalidDigit},
        {"+", false, 0, nt::NumError::InvalidDigit},
        {"12a", false, 0, nt::NumError::InvalidDigit},
        {" 12", false, 0, nt::NumError::InvalidDigit},
        {"1 2", false, 0, nt::NumError::InvalidDigit},
        {"1.0", false, 0, nt::NumError::InvalidDigit},
    };
    for (const auto& c : cases) {
        auto r = nt::parse_i64(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.err) << c.text;
        }
    }
    EXPECT_FALSE(nt::parse_i64("+5", {.allow_plus = false}).has_value());
    EXPECT_EQ(nt::parse_u64("-0").error(), nt::NumError::InvalidDigit);
    EXPECT_EQ(*nt::parse_u64("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(nt::parse_u64("18446744073709551616").error(), nt::NumError::PosOverflow);
    EXPECT_EQ(nt::parse_u32("4294967296").error(), nt::NumError::PosOverflow);
    EXPECT_EQ(nt::parse_i32("-2147483649").error(), nt::NumError::NegOverflow);
    EXPECT_EQ(nt::message(nt::NumError::Empty), "cannot parse integer from empty string");
}

TEST(NumText, ParsesHexadecimalUnsigned) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint32_t value;
        nt::NumError err;
    };
    const Case cases[] = {
        {"0", true, 0, {}},
        {"ff", true, 0xFF, {}},
        {"FfFf", true, 0xFFFF, {}},
        {"10FFFF", true, 0x10FFFF, {}},
        {"ffffffff", true, 0xFFFFFFFF, {}},
        {"100000000", false, 0, nt::NumError::PosOverflow},
        {"fffffffffffffffffffff", false, 0, nt::NumError::PosOverflow},
        {"", false, 0, nt::NumError::Empty},
        {"g", false, 0, nt::NumError::InvalidDigit},
        {"0x1", false, 0, nt::NumError::InvalidDigit},
        {"+1", false, 0, nt::NumError::InvalidDigit},  // no sign without allow_plus
        {"-1", false, 0, nt::NumError::InvalidDigit},
    };
    for (const auto& c : cases) {
        auto r = nt::parse_u32(c.text, {.allow_plus = false, .radix = 16});
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.err) << c.text;
        }
    }
    // Letters are not digits in base 10.
    EXPECT_EQ(nt::parse_u32("1a").error(), nt::NumError::InvalidDigit);
    EXPECT_EQ(*nt::parse_u32("+1a", {.radix = 16}), 0x1Au);
}

TEST(Floats, Grammar) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1.0},        {"+1.5", true, 1.5},     {"-2.5e3", true, -2500.0}, {".5", true, 0.5},
        {"5.", true, 5.0},       {"1E-2", true, 0.01},    {"1e+2", true, 100.0},     {"1e400", true, INFINITY},
        {"-1e400", true, -INFINITY}, {"1e-400", true, 0.0}, {"0.0000e999999999999", true, 0.0},
        {"inf", true, INFINITY}, {"-Infinity", true, -INFINITY}, {"", false, 0},    {".", false, 0},
        {"e5", false, 0},        {"1e", false, 0},        {"1e+", false, 0},         {"1.2.3", false, 0},
        {"0x10", false, 0},      {" 1", false, 0},        {"1 ", false, 0},          {"--1", false, 0},
        {"infinite", false, 0},  {"1.e5", true, 1e5},     {".e5", false, 0},
        // Halfway to the smallest subnormal rounds up to it; just below rounds to zero.
        {"2.4703282292062328e-324", true, 5e-324}, {"2.4703282292062327e-324", true, 0.0},
        {"1.7976931348623159e308", true, INFINITY},
    };
    for (const auto& c : cases) {
        auto r = nt::parse_f64(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::isnan(*nt::parse_f64("NaN")));
    EXPECT_EQ(nt::parse_f64("").error(), nt::NumError::FloatEmpty);
    EXPECT_FALSE(nt::parse_f64("inf", nt::kPlainFloat).has_value());
    // JSON grammar: no plus, no bare point, no leading zeros, no words.
    for (const char* bad : {"+1", ".5", "5.", "01", "nan", "inf"})
        EXPECT_FALSE(nt::parse_f64(bad, nt::kJsonFloat).has_value()) << bad;
    EXPECT_EQ(*nt::parse_f64("-0.5e-3", nt::kJsonFloat), -0.0005);
    EXPECT_TRUE(std::signbit(*nt::parse_f64("-0")));
}

TEST(Plain, PositionalShortestDigits) {
    struct Case {
        double v;
        bool point_zero;
        const char* text;
    } cases[] = {
        {1e21, false, "1000000000000000000000"}, {1.5e-7, false, "0.00000015"}, {2.0, false, "2"},
        {2.0, true, "2.0"},   {-0.0, false, "-0"},  {0.0, true, "0.0"},  {12.34, true, "12.34"},
        {0.1, false, "0.1"},  {-250.0, false, "-250"},
    };
    for (const auto& c : cases) EXPECT_EQ(nt::plain(c.v, c.point_zero), c.text) << c.text;
    EXPECT_EQ(nt::plain(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(nt::plain(-std::numeric_limits<double>::infinity()), "-inf");
}
