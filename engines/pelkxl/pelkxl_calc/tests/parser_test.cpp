#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "expr_text.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc::parser;
using calc_test::text;

std::string parsed(std::string_view formula) {
    auto r = parse(formula);
    if (!r) return "error: " + r.error();
    return text(*r);
}

struct Case {
    const char* formula;
    const char* want;
};

TEST(Parser, Trees) {
    const Case cases[] = {
        {"=A1+1", "(+ ref(A1) 1)"},
        {"A1+1", "(+ ref(A1) 1)"},
        {"  =A1+1 \u00a0", "(+ ref(A1) 1)"},
        {"12.5", "12.5"},
        {"=A1+B1*2", "(+ ref(A1) (* ref(B1) 2))"},
        {"=-1", "(- 1)"},
        {"=+1", "(+ 1)"},
        {"=1e5", "1e+05"},
        {"=1E+5*2", "(* 1e+05 2)"},
        {"=.5", "0.5"},
        {"=-2^2", "(^ (- 2) 2)"},
        {"=2^3^2", "(^ (^ 2 3) 2)"},
        {"=1-2-3", "(- (- 1 2) 3)"},
        {"=1+2%", "(+ 1 (% 2))"},
        {"=1+2*3^4&5=6", "(= (& (+ 1 (* 2 (^ 3 4))) 5) 6)"},
        {"=1<>2", "(<> 1 2)"},
        {"=1<=2", "(<= 1 2)"},
        {"=1>=2", "(>= 1 2)"},
        {"=1<2", "(< 1 2)"},
        {"=1>2", "(> 1 2)"},
        {"=1/2", "(/ 1 2)"},
        {"=-A1:B2", "(- ref(A1:B2))"},
        {"=A1:B5 B2:C3", "(isect ref(A1:B5) ref(B2:C3))"},
        {"=SUM((A1,B1))", "SUM((, ref(A1) ref(B1)))"},
        {"=SUM(A1,B1)", "SUM(ref(A1), ref(B1))"},
        {"=A1,B1", "(, ref(A1) ref(B1))"},
        {"=(1)", "1"},
        {"=((1+2))*3", "(* (+ 1 2) 3)"},
        {"=\"a\"\"b\"", "\"a\"b\""},
        {"=\"\"", "\"\""},
        {"=TRUE", "TRUE"},
        {"=true", "TRUE"},
        {"=False", "FALSE"},
        {"=#N/A", "name(#N/A)"},
        {"=SINGLE(A1)", "SINGLE(ref(A1))"},
        {"=@A1", "SINGLE(ref(A1))"},
        {"=@SUM(A1:A3)", "SINGLE(SUM(ref(A1:A3)))"},
        {"=_xlfn.concat(A1)", "CONCAT(ref(A1))"},
        {"=_xlfn._xlws.sort(A1:A3)", "SORT(ref(A1:A3))"},
        {"=_XLWS.FILTER(A1:A3,B1:B3)", "FILTER(ref(A1:A3), ref(B1:B3))"},
        {"=_xlpm.x", "name(x)"},
        {"=_XLPM.Total", "name(Total)"},
        {"=_xleta.sum", "name(_xleta.SUM)"},
        {"=[0]!Total", "name([0]!Total)"},
        {"=F(,)", "F(_, _)"},
        {"=F(1,,2)", "F(1, _, 2)"},
        {"=F(1,)", "F(1, _)"},
        {"=F()", "F()"},
        {"=PI()", "PI()"},
        {"=LAMBDA(x,x)(1)", "call(LAMBDA(name(x), name(x)); 1)"},
        {"=LAMBDA(x,x)()", "call(LAMBDA(name(x), name(x)); )"},
        {"=LAMBDA(x,y,x)(1,)", "call(LAMBDA(name(x), name(y), name(x)); 1, _)"},
        {"=Sheet1!A1:Sheet1!B2", "ref(Sheet1!A1:B2)"},
        {"=Sheet1!A1:sheet1!B2", "ref(Sheet1!A1:B2)"},
        {"=Sheet1!A1:Sheet2!B2", "(: ref(Sheet1!A1) ref(Sheet2!B2))"},
        {"=A1:B2:C3", "(: (: ref(A1) ref(B2)) ref(C3))"},
        {"=Sheet1:Sheet3!A1", "ref(Sheet1:Sheet3!A1)"},
        {"='a:b'!A1:B2", "ref('a:b'!A1:B2)"},
        {"='My Sheet'!A1", "ref('My Sheet'!A1)"},
        {"=first:last", "(: name(first) name(last))"},
        {"=A1:INDEX(B:B,2)", "(: ref(A1) INDEX(ref(B:B), 2))"},
        {"=Total*2", "(* name(Total) 2)"},
        {"={1,2;3,4}", "{1,2;3,4}"},
        {"={-1,TRUE,\"a\"\"b\",#N/A}", "{-1,TRUE,\"a\"b\",#N/A}"},
        {"={+2;-0}", "{2;-0}"},
        {"={true}", "{TRUE}"},
        {"=Table1[Col]", "ref(Table1[Col])"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.formula), c.want) << c.formula;
}

TEST(Parser, Messages) {
    const std::string chain600 = [] {
        std::string s = "=A1";
        for (int i = 2; i <= 600; ++i) s += fmt::format(":A{}", i);
        return s;
    }();
    const std::string paren129 = "=" + std::string(129, '(') + "1" + std::string(129, ')');
    const Case cases[] = {
        {"", "expected expression: end of formula"},
        {"=", "expected expression: end of formula"},
        {"   ", "expected expression: end of formula"},
        {"=1+", "expected expression: end of formula"},
        {"=(1", "tokenize error: unclosed subexpression at end of formula"},
        {"=SUM(1", "tokenize error: unclosed subexpression at end of formula"},
        {"={1", "tokenize error: unclosed subexpression at end of formula"},
        {"=\"abc", "tokenize error: unterminated string literal at offset 1"},
        {"=(1 2)", "expected closing delimiter: 2"},
        {"=SUM(1 2)", "expected function argument separator, found 2"},
        {"=1 2", "unexpected trailing token: 2"},
        {"=A1#", "unexpected trailing token: #"},
        {"=IF(1)", "1 arguments is not valid for IF"},
        {"=LET(x,1)", "2 arguments is not valid for LET"},
        {"=TABLE(1,2,3,4)", "4 arguments is not valid for TABLE"},
        {"=SORTBY(A1:A3,B1:B3,1,C1:C3)", "4 arguments is not valid for SORTBY"},
        {"=PI(1)", "1 arguments is not valid for PI"},
        {"=SUM(1,)", "SUM(1, _)"},
        {"=1A:2B", "invalid range reference: 1A:2B"},
        {"=@Sheet1!A1:Sheet2!B2", "range reference Sheet1!A1:Sheet2!B2 spans two sheets: Sheet1 and Sheet2"},
        {"={1,2;3}", "array constant rows differ in width"},
        {"={1;2,3}", "array constant rows differ in width"},
        {"={1,,2}", "empty element in array constant"},
        {"={}", "empty element in array constant"},
        {"={1,}", "empty element in array constant"},
        {"={;1}", "empty element in array constant"},
        {"={1;}", "empty element in array constant"},
        {"={A1}", "array constants hold only literals, found A1"},
        {"={1 2}", "expected separator in array constant, found 2"},
        {"={-A1}", "sign must precede a number in an array constant"},
        {"={-\"a\"}", "sign must precede a number in an array constant"},
        {"={1,{2}}", "unexpected { in array constant"},
        {"={(1)}", "unexpected ( in array constant"},
        {"={1+2}", "expected separator in array constant, found +"},
        {"=)", "tokenize error: mismatched ( / { pair at offset 1"},
        {"=*1", "expected expression, found *"},
        {"=1+*2", "expected expression, found *"},
        {"=SUM(,", "tokenize error: unclosed subexpression at end of formula"},
        {"=LAMBDA(x,x)(1 2)", "expected postfix call argument separator: 2"},
        {"=LAMBDA(x,x)(,)", "expected expression, found )"},
        {paren129.c_str(), "formula nesting exceeds MAX_FORMULA_PARSE_DEPTH (128)"},
        {chain600.c_str(), "formula AST depth exceeds MAX_FORMULA_AST_DEPTH (512)"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.formula);
        const std::string got = r ? text(*r) : r.error();
        EXPECT_EQ(got, c.want) << c.formula;
    }
}

TEST(Parser, ArrayConstantShapes) {
    auto r = parse("={1,2,3;4,5,6}");
    ASSERT_TRUE(r);
    const auto* a = r->as<Expr::Array>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rows, 2u);
    EXPECT_EQ(a->columns, 3u);
    EXPECT_EQ(a->values.size(), 6u);
    auto neg0 = parse("={-0}");
    ASSERT_TRUE(neg0);
    const double z = std::get<pelkxl_calc::value::ExcelValue::Number>(neg0->as<Expr::Array>()->values[0].value).value;
    EXPECT_TRUE(std::signbit(z));
    auto err = parse("={#DIV/0!,#NULL!}");
    ASSERT_TRUE(err);
    EXPECT_EQ(text(*err), "{#DIV/0!,#NULL!}");
}

TEST(Parser, DepthLimitsAtTheirEdges) {
    // 128 parentheses pass; each costs one nesting level.
    const std::string p128 = "=" + std::string(127, '(') + "1" + std::string(127, ')');
    EXPECT_TRUE(parse(p128));
    // A chain of 512 parts reaches depth 512; one more part is too deep.
    auto chain = [](int n) {
        std::string s = "=A1";
        for (int i = 2; i <= n; ++i) s += fmt::format(":A{}", i);
        return s;
    };
    auto ok = parse(chain(512));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(depth(*ok), 512u);
    EXPECT_FALSE(parse(chain(513)));
    // Signs nest through the expression counter too.
    EXPECT_EQ(parse("=" + std::string(200, '-') + "1").error(),
              "formula nesting exceeds MAX_FORMULA_PARSE_DEPTH (128)");
    // Nested calls stop at the nesting limit before the tokenizer's own.
    std::string calls = "=";
    for (int i = 0; i < 300; ++i) calls += "ABS(";
    calls += "1" + std::string(300, ')');
    EXPECT_EQ(parse(calls).error(), "formula nesting exceeds MAX_FORMULA_PARSE_DEPTH (128)");
}

TEST(Parser, FastPathAndTokenizedPathAgree) {
    // Spaces inside the text push it past the fast path.
    const std::pair<const char*, const char*> pairs[] = {
        {"=A1+1", "=A1 + 1"},         {"=1.5*B2", "= 1.5 * B2"}, {"=$A$1/2", "=($A$1)/(2)"},
        {"=a1-b2", "=a1 - b2"},       {"=12", "=(12)"},          {"=C7", "=(C7)"},
        {"7", "=7 "},                 {"=1.", "=(1.)"},          {"=XFD1048576*3", "=(XFD1048576) * 3"},
        {"=A1+B1*C1-D1/2", "=A1 + B1 * C1 - D1 / 2"},   {"=1-2-3", "=1 - 2 - 3"},
        {"=A1*B1/C1*2+1", "=A1 * B1 / C1 * 2 + 1"},     {"=$B$2/C3-4*D5+E6", "=$B$2 / C3 - 4 * D5 + E6"},
    };
    for (auto [fast, slow] : pairs) {
        auto a = parse(fast);
        auto b = parse(slow);
        ASSERT_TRUE(a && b) << fast << " / " << slow;
        EXPECT_EQ(*a, *b) << fast << " / " << slow << ": " << text(*a) << " vs " << text(*b);
    }
    // Near misses go the long way and end as it does.
    const std::pair<const char*, const char*> misses[] = {
        {"=A1+-B1", "=A1 + -B1"}, {"=A1++B1", "=A1 + +B1"}, {"=1.2.3+A1", "=1.2.3 + A1"}, {"=A1+", "=A1 +"},
        {"=A1*B0", "=A1 * B0"},   {"=/A1", "= /A1"},       {"=A1+LOG10", "=A1 + LOG10"},
    };
    for (auto [fast, slow] : misses) {
        auto a = parse(fast);
        auto b = parse(slow);
        ASSERT_EQ(a.has_value(), b.has_value()) << fast << " / " << slow;
        if (a) {
            EXPECT_EQ(*a, *b) << fast << ": " << text(*a) << " vs " << text(*b);
        }
    }
    // A long sum is left to the tokenized path, which limits its depth.
    std::string sum = "=A1";
    for (int i = 0; i < 600; ++i) sum += "+A1";
    EXPECT_EQ(parse(sum).error(), "formula AST depth exceeds MAX_FORMULA_AST_DEPTH (512)");
}

// Arity: every name passes at both bounds and fails just outside them.
TEST(Parser, ArityTableBounds) {
    const auto names = arity_table_names();
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    auto call = [](std::string_view name, std::size_t n) {
        std::string s = fmt::format("={}(", name);
        for (std::size_t i = 0; i < n; ++i) s += i ? ",1" : "1";
        return s + ")";
    };
    for (std::string_view name : names) {
        const Arity a = *function_arity(name);
        // Counts that the extra rules for LET, TABLE and SORTBY also accept.
        auto extra_ok = [&](std::size_t n) {
            if (name == "LET") return n % 2 == 1;
            if (name == "TABLE") return n == 3 || n == 5;
            if (name == "SORTBY") return n == 2 || n % 2 == 1;
            return true;
        };
        const std::size_t lo = a.minimum;
        EXPECT_EQ(parse(call(name, lo)).has_value(), extra_ok(lo)) << name << " at " << lo;
        if (lo > 0) {
            EXPECT_EQ(parse(call(name, lo - 1)).error(), fmt::format("{} arguments is not valid for {}", lo - 1, name));
        }
        if (a.maximum) {
            const std::size_t hi = *a.maximum;
            EXPECT_EQ(parse(call(name, hi)).has_value(), extra_ok(hi)) << name << " at " << hi;
            EXPECT_EQ(parse(call(name, hi + 1)).error(), fmt::format("{} arguments is not valid for {}", hi + 1, name));
        } else {
            EXPECT_TRUE(parse(call(name, lo + 300 + (extra_ok(lo + 300) ? 0 : 1))).has_value()) << name;
        }
    }
    // Spot checks of rows whose bounds are easy to get wrong.
    EXPECT_EQ(function_arity("HSTACK")->maximum, 254);
    EXPECT_EQ(function_arity("AND")->maximum, 255);
    EXPECT_EQ(function_arity("VDB")->minimum, 5);
    EXPECT_FALSE(function_arity("SUM"));
    EXPECT_FALSE(function_arity("sum"));
    // Names outside the table take any count.
    EXPECT_TRUE(parse(call("SUM", 0)));
    EXPECT_TRUE(parse(call("VLOOKUP", 300)));
}

class Recorder : public CustomFunctionNames {
public:
    std::set<std::string, std::less<>> custom;
    std::vector<std::pair<std::string, bool>> met;
    bool is_custom_function(std::string_view name) const override { return custom.contains(name); }
    void function_met(std::string_view name, bool is_custom) override { met.emplace_back(name, is_custom); }
};

TEST(Parser, CustomFunctionsAcceptBadCountsAndHearEveryName) {
    for (const char* f : {"=IF(1)", "=LET(x,1)", "=TABLE(1,2,3,4)", "=SORTBY(A1:A3,B1:B3,1,C1:C3)"}) {
        Recorder r;
        std::string name = std::string(f).substr(1, std::string(f).find('(') - 1);
        EXPECT_FALSE(parse(f, r)) << f;
        r.custom.insert(name);
        EXPECT_TRUE(parse(f, r)) << f;
    }
    Recorder r;
    r.custom.insert("MYFN");
    EXPECT_TRUE(parse("=SUM(_xlfn.myfn(1),ABS(2))", r));
    const std::vector<std::pair<std::string, bool>> want = {{"SUM", false}, {"MYFN", true}, {"ABS", false}};
    EXPECT_EQ(r.met, want);
    // Names met before a failure are still told.
    Recorder f;
    EXPECT_FALSE(parse("=SUM(IF(1), COS(1))", f));
    const std::vector<std::pair<std::string, bool>> want_fail = {{"SUM", false}, {"IF", false}};
    EXPECT_EQ(f.met, want_fail);
}

TEST(Parser, OperandRoutines) {
    EXPECT_EQ(strip_name_prefix("_XLPM.Total", "_xlpm."), "Total");
    EXPECT_FALSE(strip_name_prefix("_xlpm.a!b", "_xlpm."));
    EXPECT_FALSE(strip_name_prefix("xlpm.a", "_xlpm."));
    EXPECT_EQ(**collapse_sheet_range("Sheet1!A1:SHEET1!B2"), "Sheet1!A1:B2");
    EXPECT_EQ(**collapse_sheet_range("'\xc3\x89t\xc3\xa9'!A1:'\xc3\xa9t\xc3\xa9'!B2"), "'\xc3\x89t\xc3\xa9'!A1:B2");
    EXPECT_FALSE(collapse_sheet_range("A1:B2"));
    EXPECT_FALSE(collapse_sheet_range("Sheet1!A1:B2"));
    EXPECT_EQ(collapse_sheet_range("S1!A1:S2!B2")->error(), "range reference S1!A1:S2!B2 spans two sheets: S1 and S2");
    EXPECT_EQ(text(parse_reference_operand("Sheet1!A1:Sheet2!B2")->expr), "(: ref(Sheet1!A1) ref(Sheet2!B2))");
    EXPECT_EQ(parse_name_or_reference("Sheet1!A1:Sheet2!B2").error(),
              "range reference Sheet1!A1:Sheet2!B2 spans two sheets: Sheet1 and Sheet2");
    EXPECT_EQ(parse_reference_operand("A1:B2:C3")->depth, 3u);
    EXPECT_TRUE(is_position_only_function("Rows"));
    EXPECT_TRUE(is_position_only_function("COLUMN"));
    EXPECT_FALSE(is_position_only_function("ROWS2"));
}

}  // namespace
