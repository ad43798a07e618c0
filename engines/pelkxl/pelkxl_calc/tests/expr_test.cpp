#include <gtest/gtest.h>

#include <map>

#include "expr_text.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc::parser;
using pelkxl_calc::graph::CellId;
using calc_test::text;

Expr P(std::string_view f) {
    auto r = parse(f);
    EXPECT_TRUE(r) << f << ": " << (r ? "" : r.error());
    return r ? std::move(*r) : Expr();
}

RelativeReference rel_cell(std::int64_t row_offset, std::int64_t col_offset) {
    RelativeReference r;
    r.first_row = r.last_row = {true, 0, row_offset};
    r.first_column = r.last_column = {true, 0, col_offset};
    r.single_cell = true;
    return r;
}

std::optional<std::string_view> sheets(pelkxl_calc::graph::SheetId id) {
    if (id == 0) return "Sheet1";
    if (id == 1) return "My Sheet";
    return std::nullopt;
}

TEST(Expr, AtSignAndSingleAreTheSameTree) { EXPECT_EQ(P("=SINGLE(A1)"), P("=@A1")); }

TEST(Expr, RelativeReferenceText) {
    const CellId base(0, 1, 2);  // Sheet1!B1
    EXPECT_EQ(relative_reference_text(sheets, rel_cell(-2, 0), base), "#REF!");
    EXPECT_EQ(relative_reference_text(sheets, rel_cell(2, 0), base), "Sheet1!B3");
    RelativeReference area;
    area.first_row = {false, 1, 0};
    area.last_row = {false, 4, 0};
    area.first_column = {false, 1, 0};
    area.last_column = {true, 0, 1};
    area.sheet = 1;
    EXPECT_EQ(relative_reference_text(sheets, area, base), "'My Sheet'!A1:C4");
    RelativeReference wide = rel_cell(0, 16383);
    EXPECT_EQ(relative_reference_text(sheets, wide, base), "#REF!");
    RelativeReference huge = rel_cell(std::numeric_limits<std::int64_t>::max(), 0);
    EXPECT_EQ(relative_reference_text(sheets, huge, base), "#REF!");
    RelativeReference unknown = rel_cell(0, 0);
    unknown.sheet = 7;
    EXPECT_EQ(relative_reference_text(sheets, unknown, base), "#REF!");

    Expr e = Expr::infix(InfixOp::Add, Expr(Expr::RelativeReference{rel_cell(1, 1)}), Expr::reference("A1"));
    EXPECT_EQ(text(e.map_references(CellId(1, 5, 5), sheets)), "(+ ref('My Sheet'!F6) ref(A1))");
}

TEST(Expr, Predicates) {
    struct Row {
        const char* formula;
        bool scalar;
        bool plain;
        bool dynamic;
    };
    const Row rows[] = {
        {"=SUM(A1:B9)+1", true, false, false},
        {"=A1:B9", false, false, false},
        {"=A1:B9+1", false, false, false},
        {"=INDEX(A1:B9,1)", false, false, false},
        {"=A1", true, false, false},
        {"=Sheet1:Sheet3!A1", false, false, false},
        {"=SUM(Sheet1:Sheet3!A1:B2)", false, false, false},
        {"=SUM(A:A)", false, false, false},
        {"=1+2*3", true, true, false},
        {"=-(1%)", true, true, false},
        {"=\"a\"&TRUE", true, true, false},
        {"=SUM(1)", true, false, false},
        {"=A1 B1", false, false, false},
        {"=Total", false, false, false},
        {"={1,2}", false, false, false},
        {"=1+SUM(SORT(A1:A9))", false, false, true},
        {"=1+SUM(MAX(A1),B1:C2,-A2)", true, false, false},
        {"=1+SUM(ABS(A1))", false, false, false},
        {"=SUM(A1:A9)", true, false, false},
        {"=LAMBDA(x,x)(1)", false, false, false},
        {"=LAMBDA(x,SEQUENCE(x))(1)", false, false, true},
        {"=_xlfn.ANCHORARRAY(A1)", false, false, true},
    };
    for (const Row& r : rows) {
        const Expr e = P(r.formula);
        EXPECT_EQ(e.yields_scalar(), r.scalar) << r.formula;
        EXPECT_EQ(e.is_plain_arithmetic(), r.plain) << r.formula;
        EXPECT_EQ(e.calls_dynamic_array_function(), r.dynamic) << r.formula;
    }
    Expr rel = Expr::infix(InfixOp::Mul, Expr(Expr::RelativeReference{rel_cell(0, 1)}), Expr::number(2));
    EXPECT_TRUE(rel.is_plain_arithmetic());
    EXPECT_TRUE(rel.yields_scalar());
    RelativeReference area = rel_cell(0, 1);
    area.single_cell = false;
    EXPECT_FALSE(Expr(Expr::RelativeReference{area}).is_plain_arithmetic());
}

TEST(Expr, ReplaceAndSubstituteCompareWholeTexts) {
    const Expr e = P("=A1+a1+$A$1+SUM(A1,B2)");
    const std::map<std::string, std::string> texts = {{"A1", "Z9"}};
    EXPECT_EQ(text(e.replace_reference_texts(texts)), "(+ (+ (+ ref(Z9) ref(a1)) ref($A$1)) SUM(ref(Z9), ref(B2)))");
    std::map<std::string, std::optional<Expr>> subs;
    subs.emplace("A1", P("=1+2"));
    subs.emplace("B2", std::nullopt);
    EXPECT_EQ(text(e.substitute_references(subs)),
              "(+ (+ (+ (+ 1 2) ref(a1)) ref($A$1)) SUM((+ 1 2), ref(B2)))");
    // The original is untouched and copies are independent.
    EXPECT_EQ(text(e), "(+ (+ (+ ref(A1) ref(a1)) ref($A$1)) SUM(ref(A1), ref(B2)))");
    Expr copy = e;
    EXPECT_EQ(copy, e);
    std::get<Expr::Function>(std::get<Expr::Infix>(copy.node).right->node).args[0] = Expr::number(3);
    EXPECT_FALSE(copy == e);
}

TEST(Expr, EqualityLooksAtEveryPayload) {
    EXPECT_EQ(P("=LAMBDA(x,x)(1,2)"), P("=LAMBDA(x,x)(1,2)"));
    EXPECT_FALSE(P("=LAMBDA(x,x)(1,2)") == P("=LAMBDA(x,x)(1,3)"));
    EXPECT_FALSE(P("={1,2;3,4}") == P("={1,2,3,4}"));
    EXPECT_FALSE(P("=-1") == P("=+1"));
    EXPECT_FALSE(P("=1<2") == P("=1<=2"));
    EXPECT_FALSE(P("=\"a\"") == P("=\"A\""));
    EXPECT_FALSE(P("=SUM(1)") == P("=SUM(1,)"));
}

// Trees far deeper than the parser builds are copied, compared and freed
// without deep recursion.
TEST(Expr, VeryDeepTreesAreSafe) {
    Expr e = Expr::number(1);
    for (int i = 0; i < 60000; ++i) {
        if (i % 3 == 0) {
            e = Expr::unary('-', std::move(e));
        } else if (i % 3 == 1) {
            e = Expr::infix(InfixOp::Add, std::move(e), Expr::reference("A1"));
        } else {
            std::vector<Expr> args;
            args.push_back(std::move(e));
            e = Expr::function("ABS", std::move(args));
        }
    }
    EXPECT_EQ(depth(e), 60001u);
    Expr copy = e;
    EXPECT_EQ(copy, e);
    Expr replaced = e.replace_reference_texts({{"A1", "B2"}});
    EXPECT_FALSE(replaced == e);
    EXPECT_FALSE(e.yields_scalar());
    EXPECT_FALSE(e.calls_dynamic_array_function());
    // Moving a subtree out of its own parent.
    e = Expr::unary('-', std::move(e));
    Expr inner = *std::get<Expr::Unary>(e.node).operand;
    e = std::move(*std::get<Expr::Unary>(e.node).operand);
    EXPECT_EQ(e, inner);
}

TEST(Expr, WrapChecksDepthBeforeBuilding) {
    DepthExpr deep{Expr::number(1), MAX_FORMULA_AST_DEPTH};
    EXPECT_EQ(wrap_unary(std::move(deep), '-').error(), "formula AST depth exceeds MAX_FORMULA_AST_DEPTH (512)");
    DepthExpr ok{Expr::number(1), MAX_FORMULA_AST_DEPTH - 1};
    auto single = wrap_single(std::move(ok));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->depth, MAX_FORMULA_AST_DEPTH);
    EXPECT_EQ(text(single->expr), "SINGLE(1)");
}

}  // namespace
