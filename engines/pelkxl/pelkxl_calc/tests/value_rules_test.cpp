// Value text, error names, orders, wildcards, coercion and the list routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/date_utils.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using value::CubeBox;
using value::CubeRecord;
using value::ErrorKind;
using value::ExcelValue;
using value::RangeValue;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }
ExcelValue member(std::string caption) {
    return ExcelValue{ExcelValue::CubeMember{CubeBox(CubeRecord{"k", "m", std::move(caption)})}};
}
ExcelValue set_of(std::string caption) {
    return ExcelValue{ExcelValue::CubeSet{CubeBox(CubeRecord{"k", "s", std::move(caption)})}};
}

TEST(ValueText, NumbersAndOtherValues) {
    const std::pair<ExcelValue, std::string> cases[] = {
        {ExcelValue::blank(), ""},
        {num(1234.5), "1234.5"},
        {num(-0.5), "-0.5"},
        {num(-0.0), "0"},
        {num(1e19), "10000000000000000000"},
        {num(1e20), "1E+20"},
        {num(123456789012345678901.0), "1.23456789012346E+20"},
        // Fifteen significant digits, as the spreadsheet programs show them.
        {num(0.1 + 0.2), "0.3"},
        {num(1.0 / 3), "0.333333333333333"},
        {num(-2.0 / 3), "-0.666666666666667"},
        {num(0.00000123), "0.00000123"},
        {num(1.2345678e-15), "1.2345678E-15"},
        {num(1e-300), "1E-300"},
        {num(9.999999999999999e25), "1E+26"},
        {num(2.5e100), "2.5E+100"},
        {num(1.5e-7), "0.00000015"},  // both forms read back exactly: the fixed one
        {num(123456789012345.0), "123456789012345"},
        {num(1234567890123456.0), "1234567890123460"},
        {num(99999999999999999999.0), "1E+20"},
        {num(std::numeric_limits<double>::max()), "1.7976931348623E+308"},
        {num(std::numeric_limits<double>::denorm_min()), "4.9406564584125E-324"},
        {num(kInf), "inf"},
        {num(-kInf), "-inf"},
        {num(kNaN), "NaN"},
        {ExcelValue::logical(true), "TRUE"},
        {ExcelValue::logical(false), "FALSE"},
        {txt("a b"), "a b"},
        {err(ErrorKind::GettingData), "#GETTING_DATA"},
        {err(ErrorKind::Connect), "#CONNECT!"},
        {err(ErrorKind::Unknown), "#UNKNOWN!"},
        {err(ErrorKind::Div0), "#DIV/0!"},
        {member("Caption"), "Caption"},
        {set_of("Set caption"), "Set caption"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(value_utils::value_to_text(v), want) << want;
}

TEST(ValueText, GeneralWidthEleven) {
    const std::pair<double, std::string> cases[] = {
        {1234567.891, "1234567.891"}, {12345678901.5, "12345678902"}, {123456789012.0, "1.23457E+11"},
        {0.000012345678, "1.23457E-05"}, {0.5, "0.5"}, {1.0 / 3, "0.333333333"}, {2.5e100, "2.5E+100"},
        {9999999999.6, "10000000000"}, {99999999999.6, "1E+11"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(value_utils::general_number_text(x, 11), want) << x;
}

// Fixed and scientific forms built the slow way, on exact decimal expansions
// of the fifteen correctly rounded digits.
std::string slow_general(double x) {
    const std::string sci = base::numtext::scientific(x, 14);  // d.dddddddddddddde±XX
    std::string digits = sci.substr(0, 1) + sci.substr(2, 14);
    const int e = std::stoi(sci.substr(17));
    int se = e;
    std::string sd = digits;
    if (e < -99 || e > 99) {
        // One digit fewer: round the fifteen digits half up to fourteen.
        const bool up = sd[14] >= '5';
        sd.resize(14);
        for (int i = 13; up && i >= 0; --i) {
            if (sd[i] == '9') {
                sd[i] = '0';
                if (i == 0) {
                    sd.insert(sd.begin(), '1');
                    sd.resize(14);
                    ++se;
                }
            } else {
                ++sd[i];
                break;
            }
        }
    }
    while (sd.size() > 1 && sd.back() == '0') sd.pop_back();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string s = sd.substr(0, 1);
    if (sd.size() > 1) s += "." + sd.substr(1);
    s += se < 0 ? "E-" : "E+";
    const std::string ae = std::to_string(std::abs(se));
    s += (ae.size() < 2 ? "0" : "") + ae;
    // Fixed text: the value as an exact decimal with the point placed.
    std::string fixed_text;
    if (e >= 0) {
        if (e + 1 > 20) return s;
        std::string ip = digits.size() > static_cast<std::size_t>(e + 1) ? digits.substr(0, e + 1)
                                                                       : digits + std::string(e + 1 - digits.size(), '0');
        std::string fp = digits.size() > static_cast<std::size_t>(e + 1) ? digits.substr(e + 1) : "";
        const int room = std::max(20 - static_cast<int>(ip.size()) - 1, 0);
        if (static_cast<int>(fp.size()) > room) return "?";  // not reached by the sampled values
        fixed_text = ip + (fp.empty() ? "" : "." + fp);
        return fixed_text;
    }
    std::string frac = std::string(-e - 1, '0') + digits;
    if (frac.size() <= 18) {
        fixed_text = "0." + frac;
    } else {
        // Round to 18 places, half up on the digits.
        std::string kept = frac.substr(0, 18);
        bool up = frac[18] >= '5';
        for (int i = 17; up && i >= 0; --i) {
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                up = false;
            }
        }
        const bool carry_out = up;
        while (!kept.empty() && kept.back() == '0') kept.pop_back();
        fixed_text = carry_out ? "1" : kept.empty() ? "0" : "0." + kept;
    }
    const double ds = std::fabs(std::strtod(s.c_str(), nullptr) - x);
    const double df = std::fabs(std::strtod(fixed_text.c_str(), nullptr) - x);
    return ds < df ? s : fixed_text;
}

TEST(ValueText, MatchesSlowReferenceOnRandomDoubles) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> exp10(-40, 19);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    for (int i = 0; i < 20000; ++i) {
        double x = mant(rng) * std::pow(10.0, exp10(rng));
        if (i % 3 == 0) x = std::bit_cast<double>(rng() & 0x7FEFFFFFFFFFFFFFull);  // any finite bit pattern
        if (i % 5 == 0) x = std::round(x * 1000) / 1000;
        if (i % 7 == 0) x = std::round(x * 1e4) / 1e4;  // four decimals exactly
        if (x == 0 || !std::isfinite(x)) continue;
        const std::string want = slow_general(x);
        if (want == "?") continue;
        ASSERT_EQ(value_utils::general_number_text(x, 20), want) << std::hexfloat << x;
    }
}

TEST(ErrorLiterals, LenientAndStrict) {
    const std::pair<std::string, ErrorKind> lenient[] = {
        {"#n/a", ErrorKind::NA},       {"x#DIV/0!", ErrorKind::Div0},   {"##REF!!", ErrorKind::Ref},
        {"NUM", ErrorKind::Num},       {"#", ErrorKind::Value},         {"", ErrorKind::Value},
        {"#NAME", ErrorKind::Value},   {"#name?", ErrorKind::Name},     {"#getting_data", ErrorKind::GettingData},
        {"#NULL!", ErrorKind::Null},   {"#unknown!", ErrorKind::Unknown}, {"a#b#Spill!", ErrorKind::Spill},
        {"#VALUE!", ErrorKind::Value}, {"#N/A ", ErrorKind::Value},
    };
    for (const auto& [t, k] : lenient) EXPECT_EQ(error_utils::parse_error_literal(t), k) << t;
    EXPECT_EQ(error_utils::error_literal_kind("#name?"), ErrorKind::Name);
    EXPECT_EQ(error_utils::error_literal_kind("#N/A "), std::nullopt);
    EXPECT_EQ(error_utils::error_literal_kind("NUM"), std::nullopt);
    EXPECT_EQ(error_utils::error_literal_kind("x#REF!"), std::nullopt);
    for (std::size_t k = 0; k < value::kErrorKindCount; ++k) {
        const auto kind = static_cast<ErrorKind>(k);
        EXPECT_EQ(error_utils::error_literal_kind(value::error_text(kind)), kind);
        EXPECT_EQ(error_utils::parse_error_literal(value::error_text(kind)), kind);
    }
}

TEST(ValueOrders, LookupOrder) {
    using value_utils::compare_lookup_values;
    struct Case {
        ExcelValue a, b;
        int want;
    };
    const Case cases[] = {
        {num(5), txt("a"), -1},
        {txt("a"), ExcelValue::logical(false), -1},
        {ExcelValue::logical(false), ExcelValue::logical(true), -1},
        {ExcelValue::logical(true), err(ErrorKind::NA), -1},
        {txt("ABC"), txt("abc"), 0},
        {ExcelValue::blank(), num(0), 0},
        {ExcelValue::blank(), num(0.5), -1},
        {ExcelValue::blank(), num(-1), 1},
        {ExcelValue::blank(), ExcelValue::blank(), 0},
        {err(ErrorKind::NA), err(ErrorKind::Ref), 0},
        {err(ErrorKind::NA), member("x"), 0},
        {num(kNaN), num(1), 0},
        {txt("ab"), txt("abc"), -1},
        {txt("b"), txt("A"), 1},
        {txt("\xC3\xA9"), txt("\xC3\x89"), 1},  // é after É: bytes beyond ASCII are not folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_lookup_values(c.a, c.b), c.want) << value_utils::value_to_text(c.a) << " vs "
                                                           << value_utils::value_to_text(c.b);
        EXPECT_EQ(compare_lookup_values(c.b, c.a), -c.want);
    }
    // Text comparison of non-text values goes through their text.
    EXPECT_EQ(value_utils::compare_text_ci(num(10), txt("9")), -1);
    EXPECT_EQ(value_utils::compare_text_ci(ExcelValue::logical(true), txt("true")), 0);
}

TEST(ValueOrders, SortOrder) {
    std::vector<ExcelValue> v = {num(3), txt("b"), ExcelValue::logical(true), err(ErrorKind::NA),
                                 ExcelValue::blank(), txt("A"), num(1)};
    std::stable_sort(v.begin(), v.end(),
                     [](const ExcelValue& a, const ExcelValue& b) { return value_utils::value_key_cmp(a, b) < 0; });
    const std::vector<ExcelValue> want = {num(1), num(3), txt("A"), txt("b"), ExcelValue::logical(true),
                                          err(ErrorKind::NA), ExcelValue::blank()};
    EXPECT_EQ(v, want);
    using value_utils::value_key_cmp;
    EXPECT_EQ(value_key_cmp(txt("abc"), txt("ABC")), 0);
    EXPECT_EQ(value_key_cmp(txt("ab"), txt("ABC")), -1);
    EXPECT_EQ(value_key_cmp(txt("\xC3\x89"), txt("\xC3\xA9")), -1);
    EXPECT_EQ(value_key_cmp(err(ErrorKind::Div0), err(ErrorKind::NA)), -1);
    EXPECT_EQ(value_key_cmp(num(-0.0), num(0.0)), -1);
    EXPECT_EQ(value_key_cmp(num(-kNaN), num(-kInf)), -1);
    EXPECT_EQ(value_key_cmp(num(kNaN), num(kInf)), 1);
    EXPECT_EQ(value_key_cmp(member("Abc"), member("abc")), -1);  // case decides last
    EXPECT_EQ(value_key_cmp(member("abc"), set_of("ABD")), 0);   // different record kinds
    EXPECT_EQ(value_key_cmp(txt("zzz"), member("a")), 0);
}

// value_key_cmp is antisymmetric and transitive over a mixed sample.
TEST(ValueOrders, SortOrderIsTotal) {
    std::vector<ExcelValue> pool = {ExcelValue::blank(), num(0), num(-0.0), num(1), num(-1), num(kNaN), num(-kNaN),
                                    num(kInf), num(-kInf), num(1e-310), txt(""), txt("a"), txt("A"), txt("ab"),
                                    txt("B"), txt("\xC3\xA9"), ExcelValue::logical(false), ExcelValue::logical(true),
                                    err(ErrorKind::Null), err(ErrorKind::NA), err(ErrorKind::Unknown)};
    for (const auto& a : pool) {
        for (const auto& b : pool) {
            const int ab = value_utils::value_key_cmp(a, b);
            ASSERT_EQ(ab, -value_utils::value_key_cmp(b, a));
            for (const auto& c : pool) {
                const int bc = value_utils::value_key_cmp(b, c);
                const int ac = value_utils::value_key_cmp(a, c);
                if (ab <= 0 && bc <= 0) {
                    ASSERT_LE(ac, 0);
                }
                if (ab == 0 && bc == 0) {
                    ASSERT_EQ(ac, 0);
                }
            }
        }
    }
}

TEST(ValueOrders, EqualityAndLines) {
    using value_utils::values_equal;
    const ExcelValue abc = txt("abc");
    const ExcelValue ABC = txt("ABC");
    const ExcelValue zero = num(0);
    const ExcelValue blank = ExcelValue::blank();
    const ExcelValue one = num(1);
    const ExcelValue one_text = txt("1");
    const ExcelValue t = ExcelValue::logical(true);
    const ExcelValue nan = num(kNaN);
    const ExcelValue neg_zero = num(-0.0);
    EXPECT_TRUE(values_equal(&abc, &ABC));
    EXPECT_FALSE(values_equal(&zero, &blank));
    EXPECT_TRUE(values_equal(nullptr, &blank));
    EXPECT_TRUE(values_equal(nullptr, nullptr));
    EXPECT_FALSE(values_equal(&one, &one_text));
    EXPECT_FALSE(values_equal(&one, &t));
    EXPECT_FALSE(values_equal(&nan, &nan));
    EXPECT_TRUE(values_equal(&zero, &neg_zero));
    const ExcelValue m1 = member("Abc");
    const ExcelValue m2 = member("abc");
    EXPECT_FALSE(values_equal(&m1, &m2));

    // Two rows of three; the second row's last cell is not stored.
    RangeValue a{{num(1), txt("x"), blank, num(1), txt("X")}, 2, 3};
    EXPECT_TRUE(value_utils::lines_equal(a, 1, 2, false));
    a.values[2] = num(0);
    EXPECT_FALSE(value_utils::lines_equal(a, 1, 2, false));
    RangeValue cols{{num(1), num(1), num(2), num(2)}, 2, 2};
    EXPECT_TRUE(value_utils::lines_equal(cols, 1, 2, true));
    EXPECT_FALSE(value_utils::lines_equal(cols, 1, 2, false));
    EXPECT_TRUE(value_utils::lines_equal(RangeValue{{}, 3, 0}, 1, 2, false));
}

TEST(Wildcards, DetectionAndMatching) {
    EXPECT_FALSE(value_utils::has_wildcards("a~x"));
    EXPECT_TRUE(value_utils::has_wildcards("a~*"));
    EXPECT_FALSE(value_utils::has_wildcards("~"));
    EXPECT_TRUE(value_utils::has_wildcards("~~"));
    EXPECT_TRUE(value_utils::has_wildcards("a?"));
    EXPECT_FALSE(value_utils::has_wildcards("plain"));
    struct Case {
        const char* text;
        const char* pattern;
        bool want;
    };
    const Case cases[] = {
        {"apple", "a*e", true},
        {"apple", "a?ple", true},
        {"a*c", "a~*c", true},
        {"abc", "a~*c", false},
        {"\xC3\x89" "COLE", "\xC3\xA9*", true},  // ÉCOLE against é*
        {"", "*", true},
        {"", "", true},
        {"", "**", true},
        {"", "?", false},
        {"abc", "*b", false},
        {"abc", "*c", true},
        {"ABC", "abc", true},
        {"a~b", "a~b", true},    // a tilde before another character is literal
        {"a~", "a~", true},      // and at the end
        {"a?b", "a~?b", true},
        {"axb", "a~?b", false},
        {"a~b", "a~~b", true},
        {"\xE2\x82\xAC" "1", "?1", true},  // one character, three bytes
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*x*", false},
        {"stra\xC3\x9F" "e", "STRASSE", false},  // ß lower-cases to itself, not to ss
        {"\xC4\xB0", "i\xCC\x87", false},        // İ lower-cases to two characters; one pattern character each
    };
    for (const auto& c : cases) EXPECT_EQ(value_utils::wildcard_match(c.text, c.pattern), c.want) << c.text << " ~ " << c.pattern;
}

TEST(NumericText, Grammar) {
    struct Case {
        std::string text;
        std::optional<double> want;
    };
    const std::optional<double> none;
    const Case cases[] = {
        {"12", 12},        {"0012", 12},      {"1,234,567.5", 1234567.5}, {".5", 0.5},    {"5.", 5},
        {"1E-3", 0.001},   {"2.5e+4", 25000}, {"50%", 0.5},               {"50 %", 0.5},  {"$1,000", 1000},
        {"-$5", -5},       {"- 5", -5},       {"$-5", -5},                {"(5)", -5},    {"(+5)", -5},
        {"$50%", 0.5},     {"1e3%", 10},      {"1,23", none},             {"1234,567", none},
        {"1,2345", none},  {"1.234,5", none}, {"--5", none},              {"-(5)", none}, {"(-5)", none},
        {"$ 5", none},     {"5-", none},      {"1e", none},               {"1e+", none},  {"inf", none},
        {"nan", none},     {"5 % x", none},   {"", none},                 {"   ", none},  {" 12 ", 12},
        {"\xC2\xA0" "7\xE3\x80\x80", 7},      {"(1,000)", -1000},         {"(-1,000)", none},
        {"(+1000)", -1000}, {"1,000.5e2", 100050}, {"1,00", none},         {",100", none}, {"5%", 0.05},
        {"%5", none},      {"5%%", none},     {"1e309", none},            {"$", none},    {"$+5", 5},
        {"()", none},      {"( )", none},     {"(", none},                {".", none},    {"-", none},
        {"+ $5", 5},       {"-$-5", none},    {"$$5", none},              {"1,000,000", 1e6},
        {"1,0000", none},  {"12,345.", 12345}, {"0x10", none},            {"1 000", none}, {"(5", none},
        {"+.5e1", 5},      {"5e-400", 0},     {"1e308%", 1e306},          {"\xEF\xBC\x95", none},
    };
    for (const auto& c : cases) EXPECT_EQ(coercion::parse_numeric_text(c.text, false, true), c.want) << c.text;
    const auto neg_zero = coercion::parse_numeric_text("-0", false, true);
    ASSERT_TRUE(neg_zero);
    EXPECT_FALSE(std::signbit(*neg_zero));
    const auto paren_zero = coercion::parse_numeric_text("(0)", false, true);
    ASSERT_TRUE(paren_zero);
    EXPECT_FALSE(std::signbit(*paren_zero));
}

TEST(NumericText, ScalarsAndLogicals) {
    EXPECT_EQ(coercion::coerces_to_number(ExcelValue::blank(), false), 0.0);
    EXPECT_EQ(coercion::coerces_to_number(ExcelValue::logical(true), false), 1.0);
    EXPECT_EQ(coercion::coerces_to_number(ExcelValue::logical(false), false), 0.0);
    EXPECT_EQ(coercion::coerces_to_number(num(2.5), false), 2.5);
    EXPECT_EQ(coercion::coerces_to_number(txt(" (3) "), false), -3.0);
    EXPECT_EQ(coercion::coerces_to_number(txt("x"), false), std::nullopt);
    EXPECT_EQ(coercion::coerces_to_number(err(ErrorKind::NA), false), std::nullopt);
    EXPECT_EQ(coercion::coerces_to_number(member("1"), false), std::nullopt);

    using B = std::variant<bool, ErrorKind>;
    const std::pair<ExcelValue, B> cases[] = {
        {ExcelValue::blank(), false},     {num(0), false},           {num(-2), true},
        {num(kNaN), true},                {txt("TRUE"), true},       {txt("true"), true},
        {txt("tRuE"), true},              {txt("False"), false},     {txt(" TRUE"), ErrorKind::Value},
        {txt("1"), ErrorKind::Value},     {txt(""), ErrorKind::Value}, {ExcelValue::logical(true), true},
        {err(ErrorKind::NA), ErrorKind::NA}, {member("TRUE"), ErrorKind::Value},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(coercion::to_bool(v), want) << value_utils::value_to_text(v);
}

TEST(NumericText, ReferenceExpressions) {
    auto is_ref = [](std::string_view formula) {
        auto e = parser::parse(formula);
        EXPECT_TRUE(e) << formula;
        return e && coercion::is_reference_expr(*e);
    };
    EXPECT_TRUE(is_ref("A1"));
    EXPECT_TRUE(is_ref("A1:B2"));
    EXPECT_TRUE(is_ref("Sheet2!A1"));
    EXPECT_TRUE(is_ref("MyName"));
    EXPECT_TRUE(is_ref("index(A1:B2,1,1)"));
    EXPECT_TRUE(is_ref("OFFSET(A1,1,1)"));
    EXPECT_TRUE(is_ref("INDIRECT(\"A1\")"));
    EXPECT_TRUE(is_ref("(A1,B2)"));
    EXPECT_FALSE(is_ref("SUM(A1:B2)"));
    EXPECT_FALSE(is_ref("1"));
    EXPECT_FALSE(is_ref("\"A1\""));
    EXPECT_FALSE(is_ref("-A1"));
    EXPECT_FALSE(is_ref("A1+1"));
    EXPECT_FALSE(is_ref("{1,2}"));
    EXPECT_TRUE(coercion::is_reference_expr(parser::Expr::reference("A1")));
    EXPECT_FALSE(coercion::is_reference_expr(parser::Expr::reference("#REF!")));
    EXPECT_FALSE(coercion::is_reference_expr(parser::Expr::missing()));
}

TEST(ValueLists, BlanksTocolAndSerials) {
    const std::vector<ExcelValue> row = {num(1), ExcelValue::blank(), txt("x")};
    EXPECT_EQ(value_utils::blank_to_zero_values(row, true), row);
    EXPECT_EQ(value_utils::blank_to_zero_values(row, false), (std::vector<ExcelValue>{num(1), num(0), txt("x")}));

    // {1,blank;#N/A,4}; the last position is not stored and reads as blank.
    const RangeValue a{{num(1), ExcelValue::blank(), err(ErrorKind::NA), num(4)}, 2, 2};
    auto collect = [&](const RangeValue& r, bool blanks, bool errors, bool by_col) {
        std::vector<ExcelValue> out;
        value_utils::collect_tocol_values(r, blanks, errors, by_col, out);
        return out;
    };
    EXPECT_EQ(collect(a, false, false, false), (std::vector<ExcelValue>{num(1), num(0), err(ErrorKind::NA), num(4)}));
    EXPECT_EQ(collect(a, false, false, true), (std::vector<ExcelValue>{num(1), err(ErrorKind::NA), num(0), num(4)}));
    EXPECT_EQ(collect(a, true, false, false), (std::vector<ExcelValue>{num(1), err(ErrorKind::NA), num(4)}));
    EXPECT_EQ(collect(a, false, true, false), (std::vector<ExcelValue>{num(1), num(0), num(4)}));
    const RangeValue short_list{{num(1)}, 1, 2};
    EXPECT_EQ(collect(short_list, false, false, false), (std::vector<ExcelValue>{num(1), num(0)}));

    using pelkxl_core::cell::CalendarDate;
    const CalendarDate dates[] = {{1900, 2, 28}, {1900, 3, 1}, {2024, 1, 1}, {1899, 12, 31}, {1899, 12, 30}};
    EXPECT_EQ(date_utils::dates_to_serials(dates), (std::vector<std::int32_t>{59, 61, 45292, 0, -1}));
}

}  // namespace
