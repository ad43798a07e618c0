// Decimal rounding, powers, the scalar operators and the host clock.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/host.hpp"
#include "pelkxl_calc/evaluator/math_functions.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using math_functions::RoundMode;
using parser::InfixOp;
using value::ErrorKind;
using value::ExcelValue;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }
const ExcelValue kBlank = ExcelValue::blank();
const ExcelValue kTrue = ExcelValue::logical(true);
const ExcelValue kFalse = ExcelValue::logical(false);

TEST(Rounding, RoundFamilyOnDecimalDigits) {
    struct Case {
        RoundMode mode;
        double x;
        double digits;
        double want;
    };
    const Case cases[] = {
        {RoundMode::Up, 3.2, 0, 4},
        {RoundMode::Up, -3.2, 0, -4},
        {RoundMode::Down, -3.7, 0, -3},
        {RoundMode::Up, 0.001, 1, 0.1},
        {RoundMode::Down, 0.4, 0, 0},
        {RoundMode::Down, -0.4, 0, 0},
        {RoundMode::Up, 0.1 + 0.2, 1, 0.4},
        {RoundMode::Down, 0.1 + 0.2, 1, 0.3},
        {RoundMode::Up, 1e-20, 2, 0.01},
        {RoundMode::Down, 1e-20, 2, 0},
        {RoundMode::Up, 10000000000000, 0, 10000000000000},
        {RoundMode::Down, 8.3, 1, 8.3},
        {RoundMode::Down, 1234.5678, -2, 1200},
        {RoundMode::Up, 1234.5678, -2, 1300},
        {RoundMode::Down, 1234.5678, 2.9, 1234.56},  // digits truncated
        {RoundMode::Half, 2.675, 2, 2.68},
        {RoundMode::Half, 1.005, 2, 1.01},
        {RoundMode::Half, 0.5, 0, 1},
        {RoundMode::Half, -2.5, 0, -3},
        {RoundMode::Half, 1234.5678, -2, 1200},
        {RoundMode::Half, 1.4999999999, 0, 1},
        {RoundMode::Half, 0.285, 2, 0.29},
        {RoundMode::Half, -0.285, 2, -0.29},
        {RoundMode::Half, 1e300, 400, 1e300},
        {RoundMode::Half, 5, -400, 0},
        {RoundMode::Down, 5, -400, 0},
        {RoundMode::Half, 123.456, 309, 123.456},
    };
    for (const auto& c : cases) {
        const ExcelValue r = math_functions::round_value(c.mode, c.x, c.digits);
        ASSERT_EQ(r.tag(), 1u) << c.x;
        const double got = std::get<ExcelValue::Number>(r.value).value;
        EXPECT_EQ(got, c.want) << static_cast<int>(c.mode) << " " << c.x << " " << c.digits;
        if (c.want == 0) {
            EXPECT_FALSE(std::signbit(got)) << c.x;
        }
    }
    EXPECT_EQ(math_functions::round_value(RoundMode::Up, 5, -400), err(ErrorKind::Num));
    EXPECT_EQ(math_functions::round_value(RoundMode::Up, 0, -400), num(0));
    EXPECT_EQ(math_functions::round_decimal(0, true, std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(math_functions::round_half_decimal(2, std::nan(""))));
}

TEST(Powers, IntegerPowerCases) {
    EXPECT_EQ(math_functions::integer_power(2, 10), 1024.0);
    EXPECT_EQ(math_functions::integer_power(2, -2), 0.25);
    EXPECT_EQ(math_functions::integer_power(2, 0.5), std::nullopt);
    EXPECT_EQ(math_functions::integer_power(10, 5000000000.0), std::nullopt);
    EXPECT_EQ(math_functions::integer_power(-1, 4294967294.0), 1.0);
    EXPECT_EQ(math_functions::integer_power(-1, 4294967295.0), std::nullopt);
    EXPECT_EQ(math_functions::integer_power(-2, 3), -8.0);
    for (int k = 0; k <= 22; ++k) EXPECT_EQ(math_functions::integer_power(10, k), std::pow(10.0, k)) << k;
    using P = math_functions::PowerResult;
    EXPECT_EQ(math_functions::power_integer_exponent(0, 0), P(ErrorKind::Num));
    EXPECT_EQ(math_functions::power_integer_exponent(0, -1), P(ErrorKind::Div0));
    EXPECT_EQ(math_functions::power_integer_exponent(10, 400), P(ErrorKind::Num));
    EXPECT_EQ(math_functions::power_integer_exponent(2, 0.5).index(), 0u);
    EXPECT_EQ(math_functions::power_integer_exponent(3, 2), P(9.0));
}

// Distance in units of the last place between two finite doubles of one sign.
std::uint64_t ulps(double a, double b) {
    const auto x = std::bit_cast<std::int64_t>(a);
    const auto y = std::bit_cast<std::int64_t>(b);
    return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

TEST(Powers, IntegerPowerAgainstMpfr) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> base(0.5, 3.0);
    std::uniform_int_distribution<int> exponent(-64, 64);
    mpfr_t m;
    mpfr_init2(m, 53);
    for (int i = 0; i < 20000; ++i) {
        const double a = base(rng);
        const int b = exponent(rng);
        mpfr_set_d(m, a, MPFR_RNDN);
        mpfr_pow_si(m, m, b, MPFR_RNDN);
        const double want = mpfr_get_d(m, MPFR_RNDN);
        const auto got = math_functions::integer_power(a, b);
        ASSERT_TRUE(got);
        // A single product is within one unit; each squaring doubles the
        // relative error carried into it.
        ASSERT_LE(ulps(*got, want), static_cast<std::uint64_t>(std::max(1, std::abs(b))))
            << std::hexfloat << a << " ^ " << b;
    }
    mpfr_clear(m);
    mpfr_free_cache();
}

TEST(Powers, GeneralPower) {
    EXPECT_EQ(math_functions::general_power(num(2), num(0.5)), num(1.4142135623730951));
    EXPECT_EQ(math_functions::general_power(num(-8), num(1.0 / 3)), err(ErrorKind::Num));
    EXPECT_EQ(math_functions::general_power(txt("4"), num(0.5)), num(2));
    EXPECT_EQ(math_functions::general_power(kTrue, num(0.5)), num(1));
    EXPECT_EQ(math_functions::general_power(kBlank, num(0.5)), num(0));
    EXPECT_EQ(math_functions::general_power(txt("x"), num(0.5)), err(ErrorKind::Value));
    const ExcelValue member{ExcelValue::CubeMember{value::CubeBox(value::CubeRecord{"a", "b", "2"})}};
    EXPECT_EQ(math_functions::general_power(member, num(0.5)), err(ErrorKind::Value));
    EXPECT_EQ(math_functions::general_power(num(1e-200), num(1.6)), num(0));
    EXPECT_EQ(math_functions::general_power(num(10), num(400.5)), err(ErrorKind::Num));
    EXPECT_EQ(math_functions::general_power(num(0), num(-0.5)), err(ErrorKind::Num));
}

ExcelValue arith(InfixOp op, const ExcelValue& a, const ExcelValue& b) {
    auto r = array_utils::scalar_arithmetic(op, a, b);
    EXPECT_TRUE(r);
    return r ? *r : err(ErrorKind::Unknown);
}

ExcelValue cmp(InfixOp op, const ExcelValue& a, const ExcelValue& b) {
    auto r = array_utils::scalar_comparison(op, a, b);
    EXPECT_TRUE(r);
    return r ? *r : err(ErrorKind::Unknown);
}

TEST(Operators, Arithmetic) {
    struct Case {
        InfixOp op;
        ExcelValue a, b, want;
    };
    const Case cases[] = {
        {InfixOp::Add, txt("apples"), err(ErrorKind::NA), err(ErrorKind::Value)},
        {InfixOp::Add, num(1), err(ErrorKind::NA), err(ErrorKind::NA)},
        {InfixOp::Add, err(ErrorKind::NA), txt("apples"), err(ErrorKind::NA)},
        {InfixOp::Add, txt("3"), txt("4"), num(7)},
        {InfixOp::Add, txt("3 apples"), num(1), err(ErrorKind::Value)},
        {InfixOp::Mul, kTrue, num(5), num(5)},
        {InfixOp::Sub, kBlank, num(2), num(-2)},
        {InfixOp::Add, txt("$1,000"), txt("50%"), num(1000.5)},
        {InfixOp::Add, num(1e308), num(1e308), err(ErrorKind::Num)},
        {InfixOp::Div, num(1), kBlank, err(ErrorKind::Div0)},
        {InfixOp::Div, txt("abc"), kBlank, err(ErrorKind::Value)},
        {InfixOp::Div, num(1), num(0), err(ErrorKind::Div0)},
        {InfixOp::Div, num(1), txt("0"), err(ErrorKind::Div0)},
        {InfixOp::Div, num(1), kFalse, err(ErrorKind::Div0)},
        {InfixOp::Div, num(1e-300), num(1e300), num(0)},
        {InfixOp::Div, num(1e300), num(1e-300), err(ErrorKind::Num)},
        {InfixOp::Div, num(6), txt("x"), err(ErrorKind::Value)},
        {InfixOp::Pow, num(0), num(0), err(ErrorKind::Num)},
        {InfixOp::Pow, num(0), num(-1), err(ErrorKind::Div0)},
        {InfixOp::Pow, num(-8), num(1.0 / 3), err(ErrorKind::Num)},
        {InfixOp::Pow, num(2), num(1024), err(ErrorKind::Num)},
        {InfixOp::Pow, num(2), num(0.5), num(1.4142135623730951)},
        {InfixOp::Pow, num(-2), num(3), num(-8)},
        {InfixOp::Pow, num(1e-160), num(2), num(1e-160 * 1e-160)},  // subnormal kept for a square
        {InfixOp::Pow, num(1e-110), num(3), num(0)},
        {InfixOp::Pow, txt("4"), num(0.5), num(2)},
        {InfixOp::Mul, num(1e-200), num(1e-200), num(0)},
        {InfixOp::Concat, num(1), kTrue, txt("1TRUE")},
        {InfixOp::Concat, txt(""), err(ErrorKind::NA), err(ErrorKind::NA)},
        {InfixOp::Concat, txt(""), num(0.1 + 0.2), txt("0.3")},
        {InfixOp::Concat, kBlank, num(-1.5), txt("-1.5")},
        {InfixOp::Concat, err(ErrorKind::Ref), err(ErrorKind::NA), err(ErrorKind::Ref)},
        {InfixOp::Concat, txt("a"), kBlank, txt("a")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arith(c.op, c.a, c.b), c.want)
            << value_utils::value_to_text(c.a) << " " << parser::infix_text(c.op) << " "
            << value_utils::value_to_text(c.b) << " gave " << value_utils::value_to_text(arith(c.op, c.a, c.b));
    }
    EXPECT_FALSE(array_utils::scalar_arithmetic(InfixOp::Eq, num(1), num(1)));
    EXPECT_EQ(array_utils::scalar_arithmetic(InfixOp::Range, num(1), num(1)).error().message,
              "array binary helper received invalid operator");
}

TEST(Operators, ConcatenationLengthBound) {
    const std::string half(16'383, 'x');
    EXPECT_EQ(arith(InfixOp::Concat, txt(half), txt(half + "y")), txt(half + half + "y"));  // 32,767
    EXPECT_EQ(arith(InfixOp::Concat, txt(half + "y"), txt(half + "y")), err(ErrorKind::Value));
    // Characters, not bytes: 20,000 two-byte letters are 20,000 characters.
    std::string wide;
    for (int i = 0; i < 20'000; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(arith(InfixOp::Concat, txt(wide), txt("a")).tag(), 2u);
    EXPECT_EQ(arith(InfixOp::Concat, txt(wide), txt(wide)), err(ErrorKind::Value));
    // Doubling a text stops at the bound instead of growing without end.
    ExcelValue v = txt("ab");
    for (int i = 0; i < 40 && v.tag() == 2; ++i) v = arith(InfixOp::Concat, v, v);
    EXPECT_EQ(v, err(ErrorKind::Value));
}

TEST(Operators, Comparison) {
    struct Case {
        ExcelValue a, b;
        int order;  // -1, 0, 1
    };
    const Case cases[] = {
        {txt("a"), txt("A"), 0},
        {txt("a"), txt("B"), -1},
        {txt("\xC3\xA9"), txt("\xC3\x89"), 1},
        {num(1), txt("0"), -1},
        {txt("zzz"), kFalse, -1},
        {kFalse, kTrue, -1},
        {kBlank, txt(""), 0},
        {kBlank, kFalse, 0},
        {kBlank, num(0), 0},
        {kBlank, kBlank, 0},
        {kBlank, num(-1), 1},
        {kBlank, txt("a"), -1},
        {num(0.1 + 0.2), num(0.3), 0},
        {num(1), num(1 + 1e-12), -1},
        {num(-0.0), num(0), 0},
        {num(std::numeric_limits<double>::infinity()), num(1e308), 1},
        {num(std::nan("")), num(1), 0},
        {ExcelValue{ExcelValue::CubeMember{value::CubeBox(value::CubeRecord{"a", "b", "c"})}}, num(5), 0},
    };
    const std::pair<InfixOp, bool (*)(int)> ops[] = {
        {InfixOp::Eq, [](int c) { return c == 0; }}, {InfixOp::Ne, [](int c) { return c != 0; }},
        {InfixOp::Lt, [](int c) { return c < 0; }},  {InfixOp::Le, [](int c) { return c <= 0; }},
        {InfixOp::Gt, [](int c) { return c > 0; }},  {InfixOp::Ge, [](int c) { return c >= 0; }},
    };
    for (const auto& c : cases) {
        for (const auto& [op, holds] : ops) {
            EXPECT_EQ(cmp(op, c.a, c.b), ExcelValue::logical(holds(c.order)))
                << value_utils::value_to_text(c.a) << " " << parser::infix_text(op) << " "
                << value_utils::value_to_text(c.b);
            EXPECT_EQ(cmp(op, c.b, c.a), ExcelValue::logical(holds(-c.order)));
        }
    }
    EXPECT_EQ(cmp(InfixOp::Eq, err(ErrorKind::Div0), err(ErrorKind::NA)), err(ErrorKind::Div0));
    EXPECT_EQ(cmp(InfixOp::Lt, num(1), err(ErrorKind::NA)), err(ErrorKind::NA));
    EXPECT_EQ(array_utils::scalar_comparison(InfixOp::Add, num(1), num(1)).error().message,
              "comparison helper received non-comparison operator");
}

// Sets the variable for one scope and restores it.
class EpochVariable {
public:
    explicit EpochVariable(const char* value) {
        if (const char* old = std::getenv("PELKXL_TEST_EPOCH")) saved_ = old;
        if (value) {
            ::setenv("PELKXL_TEST_EPOCH", value, 1);
        } else {
            ::unsetenv("PELKXL_TEST_EPOCH");
        }
    }
    ~EpochVariable() {
        if (saved_) {
            ::setenv("PELKXL_TEST_EPOCH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PELKXL_TEST_EPOCH");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(HostClock, TestEpoch) {
    const std::pair<const char*, double> fixed[] = {
        {"0", 25569},
        {"86399", 25569 + 86399.0 / 86400},
        {"-1", 25568 + 86399.0 / 86400},
        {"  86400\t", 25570},
        {"+0", 25569},
        {"-2208988800", 1},     // 1900-01-01
        {"-2203891200", 61},    // 1900-03-01
        {"-2203977600", 59},    // 1900-02-28
        {"-2209075200", 0},     // 1899-12-31
        {"253402300799", 2958465 + 86399.0 / 86400},  // 9999-12-31 23:59:59
    };
    for (const auto& [text, serial] : fixed) {
        EpochVariable v(text);
        EXPECT_DOUBLE_EQ(host_context_default().now_serial, serial) << text;
    }
    // Invalid values fall back to the local clock: a serial of this century.
    for (const char* bad : {"1e9", "+", "", "12abc", "9223372036854775807"}) {
        EpochVariable v(bad);
        const double now = host_context_default().now_serial;
        EXPECT_GT(now, 45000) << bad;
        EXPECT_LT(now, 80000) << bad;
    }
    EpochVariable unset(nullptr);
    EXPECT_GT(host_context_default().now_serial, 45000);
}

TEST(HostValues, EqualityCopiesNamesAndTexts) {
    EXPECT_TRUE(value::excel_value_eq(kBlank, kBlank));
    EXPECT_FALSE(value::excel_value_eq(num(1), kTrue));
    EXPECT_FALSE(value::excel_value_eq(txt("a"), txt("A")));
    EXPECT_TRUE(value::excel_value_eq(err(ErrorKind::NA), err(ErrorKind::NA)));
    EXPECT_FALSE(value::excel_value_eq(err(ErrorKind::NA), err(ErrorKind::Ref)));
    EXPECT_FALSE(value::excel_value_eq(num(std::nan("")), num(std::nan(""))));

    auto e = parser::parse("SUM(A1:B2,{1,\"x\"})*2");
    ASSERT_TRUE(e);
    parser::Expr copy = parser::clone_expr(*e);
    EXPECT_EQ(copy, *e);
    std::get<parser::Expr::Infix>(copy.node).op = InfixOp::Add;
    EXPECT_FALSE(copy == *e);

    const std::vector<ScopedName> names = {{std::nullopt, "X"}, {std::string("Sheet1"), "Y"}};
    EXPECT_TRUE(contains_scoped_name({std::nullopt, "X"}, names));
    EXPECT_FALSE(contains_scoped_name({std::string("Sheet1"), "X"}, names));
    EXPECT_FALSE(contains_scoped_name({std::nullopt, "Y"}, names));
    EXPECT_TRUE(contains_scoped_name({std::string("Sheet1"), "Y"}, names));
    EXPECT_FALSE(contains_scoped_name({std::string("sheet1"), "Y"}, names));
    EXPECT_FALSE(contains_scoped_name({std::nullopt, "X"}, {}));

    const FormulaText t = formula_text_from_string("=A1+1");
    const FormulaText shared = t;
    EXPECT_EQ(t.view(), "=A1+1");
    EXPECT_EQ(shared.shared().get(), t.shared().get());
}

}  // namespace

namespace {

using evaluator::ArrayValue;
using evaluator::EvalValue;

ArrayValue array(std::size_t rows, std::size_t columns, std::vector<double> v,
                 std::optional<graph::CellId> origin = std::nullopt) {
    ArrayValue a;
    a.values.rows = rows;
    a.values.columns = columns;
    for (double x : v) a.values.values.push_back(ExcelValue::number(x));
    a.origin = origin;
    a.from_reference = origin.has_value();
    return a;
}

EvalValue combine(InfixOp op, EvalValue a, EvalValue b) {
    auto r = array_utils::broadcast_binary(op, std::move(a), std::move(b));
    EXPECT_TRUE(r);
    return r ? std::move(*r) : EvalValue(ExcelValue::error(ErrorKind::Unknown));
}

TEST(Broadcasting, ShapesOriginsAndFill) {
    const ExcelValue na = ExcelValue::error(ErrorKind::NA);
    // {1,2,3}+{10;20}
    auto r = std::get<ArrayValue>(combine(InfixOp::Add, array(1, 3, {1, 2, 3}), array(2, 1, {10, 20})));
    EXPECT_EQ(r.values.rows, 2u);
    EXPECT_EQ(r.values.columns, 3u);
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(11), num(12), num(13), num(21), num(22), num(23)}));
    // {1,2}+{1,2,3}
    r = std::get<ArrayValue>(combine(InfixOp::Add, array(1, 2, {1, 2}), array(1, 3, {1, 2, 3})));
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(2), num(4), na}));
    // {1;2}*{1,2}
    r = std::get<ArrayValue>(combine(InfixOp::Mul, array(2, 1, {1, 2}), array(1, 2, {1, 2})));
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(1), num(2), num(2), num(4)}));
    // A 2x2 against a 3x1: the wider one takes the results, rows past its end are #N/A.
    r = std::get<ArrayValue>(combine(InfixOp::Sub, array(2, 2, {1, 2, 3, 4}), array(3, 1, {1, 1, 1})));
    EXPECT_EQ(r.values.rows, 3u);
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(0), num(1), num(2), num(3), na, na}));

    const graph::CellId a1(0, 1, 1), b1(0, 1, 2);
    // A1:A3*2 keeps the origin; the reference mark is cleared.
    r = std::get<ArrayValue>(combine(InfixOp::Mul, array(3, 1, {1, 2, 3}, a1), num(2)));
    EXPECT_EQ(r.origin, a1);
    EXPECT_FALSE(r.from_reference);
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(2), num(4), num(6)}));
    r = std::get<ArrayValue>(combine(InfixOp::Sub, num(10), array(1, 2, {1, 2}, a1)));
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{num(9), num(8)}));
    EXPECT_EQ(r.origin, a1);
    // A1:A3+B1:B3 keeps no origin; A1:A3+A1:A3 keeps it.
    EXPECT_EQ(std::get<ArrayValue>(combine(InfixOp::Add, array(3, 1, {1, 2, 3}, a1), array(3, 1, {1, 2, 3}, b1))).origin,
              std::nullopt);
    EXPECT_EQ(std::get<ArrayValue>(combine(InfixOp::Add, array(3, 1, {1, 2, 3}, a1), array(3, 1, {1, 2, 3}, a1))).origin,
              a1);
    // Comparisons element-wise; a short value list reads as blank.
    ArrayValue short_list = array(1, 3, {5});
    r = std::get<ArrayValue>(combine(InfixOp::Eq, short_list, num(0)));
    EXPECT_EQ(r.values.values, (std::vector<ExcelValue>{kFalse, kTrue, kTrue}));
    // Scalars pass straight to the scalar operators; areas give #VALUE!.
    EXPECT_EQ(std::get<ExcelValue>(combine(InfixOp::Concat, txt("a"), num(1))), txt("a1"));
    EXPECT_EQ(std::get<ExcelValue>(combine(InfixOp::Add, evaluator::Areas{}, num(1))), err(ErrorKind::Value));
    EXPECT_FALSE(array_utils::broadcast_binary(InfixOp::Union, num(1), num(1)));
}

}  // namespace
