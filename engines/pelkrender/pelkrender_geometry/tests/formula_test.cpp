#include "pelkrender_geometry/formula.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pelkrender_geometry::formula;

Operand num(double v) { return Operand{Operand::Number{v}}; }
Operand name(std::string n) { return Operand{Operand::Guide{std::move(n)}}; }

TEST(FormulaParse, Errors) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "empty guide formula"},
        {" \t\r\n\f ", "empty guide formula"},
        {"foo 1", "unknown guide operator `foo`"},
        {"VAL 1", "unknown guide operator `VAL`"},
        {"*/ 1 2", "guide operator `*/` takes 3 arguments, found 2"},
        {"sqrt", "guide operator `sqrt` takes 1 arguments, found 0"},
        {"  at2\t5  ", "guide operator `at2` takes 2 arguments, found 1"},
        {"\xc3\xa9 1", "unknown guide operator `\xc3\xa9`"},
    };
    for (const auto& c : cases) {
        auto f = Formula::from_str(c.text);
        ASSERT_FALSE(f) << c.text;
        EXPECT_EQ(f.error().to_string(), c.message) << c.text;
    }
    auto e = Formula::from_str("*/ 1 2").error();
    EXPECT_EQ(e, FormulaParseError::wrong_arity("*/", 3, 2));
    EXPECT_EQ(Formula::from_str("foo").error(), FormulaParseError::unknown_operator("foo"));
}

TEST(FormulaParse, OperandsInOrderAndExtraTokensDropped) {
    auto f = Formula::from_str("+- 1 2 3 4");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->op(), Operator::AddSub);
    const std::vector<Operand> want{num(1), num(2), num(3)};
    EXPECT_EQ(std::vector<Operand>(f->operands().begin(), f->operands().end()), want);
    EXPECT_EQ(*Formula::from_str("val 5 6"), *Formula::from_str("val 5"));
    EXPECT_EQ(*Formula::from_str("\t*/  w\nadj1 100000 "), Formula::make(Operator::MulDiv, std::vector{name("w"), name("adj1"), num(100000)}));
    EXPECT_NE(*Formula::from_str("val 5"), *Formula::from_str("abs 5"));
}

TEST(FormulaParse, EveryOperatorText) {
    const std::map<std::string, std::pair<Operator, std::size_t>> ops{
        {"*/", {Operator::MulDiv, 3}}, {"+-", {Operator::AddSub, 3}}, {"+/", {Operator::AddDiv, 3}},
        {"?:", {Operator::IfElse, 3}}, {"abs", {Operator::Abs, 1}},   {"at2", {Operator::At2, 2}},
        {"cat2", {Operator::Cat2, 3}}, {"cos", {Operator::Cos, 2}},   {"max", {Operator::Max, 2}},
        {"min", {Operator::Min, 2}},   {"mod", {Operator::Mod, 3}},   {"pin", {Operator::Pin, 3}},
        {"sat2", {Operator::Sat2, 3}}, {"sin", {Operator::Sin, 2}},   {"sqrt", {Operator::Sqrt, 1}},
        {"tan", {Operator::Tan, 2}},   {"val", {Operator::Val, 1}},
    };
    for (const auto& [text, want] : ops) {
        std::string args;
        for (std::size_t i = 0; i < want.second; ++i) args += " 1";
        auto f = Formula::from_str(text + args);
        ASSERT_TRUE(f) << text;
        EXPECT_EQ(f->op(), want.first);
        EXPECT_EQ(f->operands().size(), want.second);
        if (want.second > 1) {
            auto short_by_one = Formula::from_str(text + args.substr(2));
            ASSERT_FALSE(short_by_one) << text;
            EXPECT_EQ(short_by_one.error(), FormulaParseError::wrong_arity(text, want.second, want.second - 1));
        }
    }
}

TEST(OperandParse, NumbersUnitsAndNames) {
    struct Case {
        std::string token;
        Operand want;
    };
    const Case cases[] = {
        {"12", num(12)},          {"-3", num(-3)},          {"+0.25", num(0.25)},     {"1.", num(1)},
        {".5", num(0.5)},         {"-.5", num(-0.5)},       {"2pi", num(2 * 152400.0)}, {"2pc", num(304800)},
        {"10mm", num(360000)},    {"2in", num(1828800)},    {"-3mm", num(-108000)},   {"1.5pt", num(19050)},
        {"1cm", num(360000)},     {"mm", name("mm")},       {"5mmx", name("5mmx")},   {"xmm", name("xmm")},
        {"1e5", name("1e5")},     {"", name("")},           {"-", name("-")},         {".", name(".")},
        {"1.2.3", name("1.2.3")}, {"1,5", name("1,5")},     {"0x10", name("0x10")},   {" 5", name(" 5")},
        {"adj1", name("adj1")},   {"\xd9\xa3", name("\xd9\xa3")}, {"m", name("m")}, {"+mm", name("+mm")},
    };
    for (const auto& c : cases) EXPECT_EQ(Operand::parse(c.token), c.want) << "token `" << c.token << "`";
}

double eval(const std::string& text, const std::map<std::string, double>& names = {}) {
    auto f = Formula::from_str(text);
    EXPECT_TRUE(f) << text;
    auto v = f->evaluate([&](std::string_view n) -> std::optional<double> {
        auto it = names.find(std::string(n));
        if (it == names.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_TRUE(v) << text;
    return v.value_or(std::numeric_limits<double>::quiet_NaN());
}

TEST(FormulaEvaluate, Operators) {
    struct Case {
        std::string text;
        double want;
    };
    const Case cases[] = {
        {"*/ 6 4 3", 8},            {"*/ 6 4 0", 0},           {"+- 1 2 4", -1},         {"+/ 1 5 2", 3},
        {"+/ 1 5 0", 0},            {"?: 1 7 9", 7},           {"?: 0 7 9", 9},          {"?: -1 7 9", 9},
        {"abs -4", 4},              {"at2 0 0", 0},            {"at2 -3 0", 10800000},   {"at2 0 -2", -5400000},
        {"at2 0 2", 5400000},       {"at2 5 0", 0},            {"at2 1 1", 2700000},     {"at2 -1 -1", -8100000},
        {"cat2 4 0 0", 4},          {"cat2 10 3 4", 6},        {"cos 10 5400000", 0},    {"cos 10 10800000", -10},
        {"cos 10 0", 10},           {"cos 10 -5400000", 0},    {"max 3 8", 8},           {"min 3 8", 3},
        {"mod 2 3 6", 7},           {"pin 0 -5 10", 0},        {"pin 0 15 10", 10},      {"pin 0 4 10", 4},
        {"sat2 4 0 0", 0},          {"sat2 10 3 4", 8},        {"sin 10 5400000", 10},   {"sin 10 -5400000", -10},
        {"sin 10 10800000", 0},     {"sin 10 27000000", 10},   {"sqrt -4", 0},           {"sqrt 0", 0},
        {"sqrt 16", 4},             {"tan 7 16200000", 0},     {"tan 7 5400000", 0},     {"tan 7 0", 0},
        {"tan 7 10800000", 0},      {"val -2.5", -2.5},        {"tan 7 2700000", 7 * std::tan(M_PI / 4)},
        {"cos 2 3600000", 2 * std::cos(M_PI / 3)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(eval(c.text), c.want) << c.text;
    // Exact, not merely close, at the axis angles.
    EXPECT_EQ(eval("cos 10 5400000"), 0.0);
    EXPECT_EQ(eval("sin 10 -5400000"), -10.0);
    EXPECT_EQ(eval("at2 -3 0"), 10800000.0);
}

TEST(FormulaEvaluate, NaNHandling) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::map<std::string, double> n{{"nan", nan}};
    EXPECT_EQ(eval("max nan 3", n), 3);
    EXPECT_EQ(eval("min 3 nan", n), 3);
    EXPECT_EQ(eval("?: nan 1 2", n), 2);
    EXPECT_EQ(eval("sqrt nan", n), 0);
    EXPECT_TRUE(std::isnan(eval("val nan", n)));
}

TEST(FormulaEvaluate, LookupOrderAndFailures) {
    struct Case {
        std::string text;
        std::map<std::string, double> names;
        std::vector<std::string> calls;  // the names looked up, in order
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {"at2 a b", {}, {"b"}, "b"},
        {"at2 a b", {{"b", 1}}, {"b", "a"}, "a"},
        {"?: c y z", {{"c", 1}, {"y", 5}}, {"c", "y"}, std::nullopt},
        {"?: c y z", {{"c", 0}, {"y", 5}}, {"c", "z"}, "z"},
        {"+- a b c", {{"a", 1}}, {"a", "b"}, "b"},
        {"*/ a a a", {{"a", 2}}, {"a", "a", "a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        auto f = Formula::from_str(c.text);
        ASSERT_TRUE(f);
        auto v = f->evaluate([&](std::string_view n) -> std::optional<double> {
            calls.emplace_back(n);
            auto it = c.names.find(std::string(n));
            if (it == c.names.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(calls, c.calls) << c.text;
        if (c.missing) {
            ASSERT_FALSE(v) << c.text;
            EXPECT_EQ(v.error(), *c.missing);
        } else {
            EXPECT_TRUE(v) << c.text;
        }
    }
}

TEST(BuiltinGuide, Values) {
    struct Case {
        std::string name;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"l", 0},          {"t", 0},          {"r", 800},        {"w", 800},        {"b", 400},
        {"h", 400},        {"hc", 400},       {"vc", 200},       {"ss", 400},       {"ls", 800},
        {"cd2", 10800000}, {"cd3", 7200000},  {"cd4", 5400000},  {"cd8", 2700000},  {"3cd4", 16200000},
        {"3cd8", 8100000}, {"5cd8", 13500000}, {"7cd8", 18900000}, {"wd2", 400},     {"wd32", 25},
        {"hd3", 400.0 / 3}, {"hd10", 40},     {"ssd16", 25},     {"ssd5", 80},      {"wd12", 800.0 / 12},
        {"wd7", std::nullopt}, {"hd1", std::nullopt}, {"ssd64", std::nullopt}, {"wd", std::nullopt},
        {"W", std::nullopt}, {"cd5", std::nullopt}, {"adj", std::nullopt}, {"wd02", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(builtin_guide(c.name, 800, 400), c.want) << c.name;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(builtin_guide("ss", nan, 5), 5);
    EXPECT_EQ(builtin_guide("ls", 5, nan), 5);
}

}  // namespace
