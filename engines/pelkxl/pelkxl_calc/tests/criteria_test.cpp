// Criteria of the conditional functions: compilation and matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/criteria.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator::range_codes;
using value::ErrorKind;
using value::ExcelValue;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }

TEST(Criteria, CompiledKinds) {
    struct Case {
        ExcelValue criterion;
        std::size_t tag;  // variant index
    };
    for (const auto& c : std::vector<Case>{
             {txt("=abc"), 0}, {txt("<>"), 0}, {txt("="), 0}, {txt("=6"), 1}, {txt("<>6"), 1}, {txt(">5"), 2},
             {txt("<=1e3"), 2}, {txt("<b"), 3}, {txt(">"), 3}, {txt("a*"), 4}, {txt("=a?"), 4}, {txt("~*"), 4},
             {txt("<>a*"), 5}, {txt("abc"), 6}, {num(0), 6}, {ExcelValue::logical(true), 6}, {txt("~x"), 6},
             {txt(""), 6}}) {
        EXPECT_EQ(compile_criterion(c.criterion).kind.index(), c.tag) << compile_criterion(c.criterion).kind.index();
    }
    // "<>" is one operator, never "<" followed by ">".
    const auto ne = compile_criterion(txt("<>5"));
    ASSERT_TRUE(std::holds_alternative<CompiledCriterion::EqualityNumber>(ne.kind));
    EXPECT_EQ(std::get<CompiledCriterion::EqualityNumber>(ne.kind).comparison, Comparison::NotEqual);
    const auto t = compile_criterion(ExcelValue::logical(true));
    EXPECT_EQ(std::get<CompiledCriterion::ValueEquality>(t.kind).number, 1.0);
}

TEST(Criteria, Matching) {
    const ExcelValue blank = ExcelValue::blank();
    struct Case {
        ExcelValue criterion;
        ExcelValue cell;
        bool match;
    };
    const std::vector<Case> cases = {
        {txt("<>"), txt("x"), true},       {txt("<>"), blank, false},        {txt("<>"), txt(""), false},
        {txt("="), blank, true},           {txt("="), txt(""), true},        {txt("="), num(0), false},
        {txt("=0"), blank, true},          {num(0), blank, true},            {txt(">5"), num(6), true},
        {txt(">5"), txt("6"), false},      {txt(">5"), ExcelValue::logical(true), false},
        {txt("=6"), num(6), true},         {txt("=6"), txt("6"), true},      {txt("<b"), txt("a"), true},
        {txt("<b"), txt("A"), true},       {txt("<b"), num(1), false},       {txt("a*"), txt("apple"), true},
        {txt("a*"), txt("APPLE"), true},   {txt("a*"), num(1), false},       {txt("<>a*"), num(1), true},
        {txt("<>a*"), txt("banana"), true}, {txt("<>a*"), txt("Apple"), false}, {txt("~*"), txt("*"), true},
        {txt("~*"), txt("a"), false},      {ExcelValue::logical(true), num(1), true},
        {txt("abc"), txt("ABC"), true},    {txt("abc"), txt("abcd"), false}, {txt("<>x"), ExcelValue::error(ErrorKind::NA), true},
        {txt("#N/A"), ExcelValue::error(ErrorKind::NA), true},
        // Numbers compare as the comparison operators do (15 significant digits).
        {num(0.3), num(0.1 + 0.2), true},  {txt("=0.3"), num(0.1 + 0.2), true},
        {txt("1000.3"), num(1000.1 + 0.2), true}, {txt("=1000.3"), num(1000.1 + 0.2), true},
        {txt(">=1000.3"), num(1000.1 + 0.2), true}, {txt("<1000.3"), num(1000.1 + 0.2), false},
        {txt("<>1000.3"), num(1000.1 + 0.2), false}, {txt("=1000.3"), num(1000.3001), false},
        {txt("=1E-300"), num(2e-300), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(criterion_matches(compile_criterion(c.criterion), c.cell), c.match)
            << compile_criterion(c.criterion).kind.index() << " cell tag " << c.cell.tag();
    }
}

}  // namespace
