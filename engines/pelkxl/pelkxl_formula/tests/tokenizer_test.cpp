#include "pelkxl_formula/tokenizer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pelkxl_formula::tokenizer;

// "Kind.Subkind[value]" per token, joined by blanks; ".None" is left out.
std::string describe(const std::vector<Token>& ts) {
    std::string out;
    for (const Token& t : ts) {
        if (!out.empty()) out.push_back(' ');
        out += name(t.kind);
        if (t.subkind != TokenSubkind::None) {
            out.push_back('.');
            out += name(t.subkind);
        }
        out += "[" + t.value + "]";
    }
    return out;
}

struct TokCase {
    std::string formula;
    std::string tokens;
};

TEST(Tokenizer, TokenKindsAndSubkinds) {
    const std::vector<TokCase> cases = {
        {"", ""},
        {"=", ""},
        {"SUM(A1)", "Literal[SUM(A1)]"},
        {"=1.5E-3", "Operand.Number[1.5E-3]"},
        {"=1E+3", "Operand.Number[1E+3]"},
        {"=1.E+2", "Operand.Number[1.E+2]"},
        {"=2.25e-10", "Operand.Number[2.25e-10]"},
        {"=0.5E-3", "Operand.Range[0.5E] OpIn[-] Operand.Number[3]"},
        {"=12E+3", "Operand.Range[12E] OpIn[+] Operand.Number[3]"},
        {"=.5+5.", "Operand.Number[.5] OpIn[+] Operand.Number[5.]"},
        {"=1_000", "Operand.Range[1_000]"},
        {"=inf+NaN+Infinity", "Operand.Number[inf] OpIn[+] Operand.Number[NaN] OpIn[+] Operand.Number[Infinity]"},
        {"=TRUE", "Operand.Logical[TRUE]"},
        {"=FALSE", "Operand.Logical[FALSE]"},
        {"=true", "Operand.Range[true]"},
        {"=\"a\"\"b\"", "Operand.Text[\"a\"\"b\"]"},
        {"=\"\"", "Operand.Text[\"\"]"},
        {"=#N/A", "Operand.Error[#N/A]"},
        {"=#GETTING_DATA", "Operand.Error[#GETTING_DATA]"},
        {"=#DIV/0!+#NULL!", "Operand.Error[#DIV/0!] OpIn[+] Operand.Error[#NULL!]"},
        {"=#N/AB", "Operand.Error[#N/A] Operand.Range[B]"},
        {"=Sheet1!#REF!", "Operand.Range[Sheet1!#REF!]"},
        {"=A1 #REF!", "Operand.Range[A1] Whitespace[ ] Operand.Error[#REF!]"},
        {"=(1)#REF!", "Paren.Open[(] Operand.Number[1] Paren.Close[)] Operand.Error[#REF!]"},
        {"=A1#", "Operand.Range[A1] OpPost[#]"},
        {"=A1#:B1", "Operand.Range[A1] OpPost[#] Operand.Range[:B1]"},
        {"=SEQUENCE(3)#+1",
         "Func.Open[SEQUENCE(] Operand.Number[3] Func.Close[)] OpPost[#] OpIn[+] Operand.Number[1]"},
        {"=-A1", "OpPre[-] Operand.Range[A1]"},
        {"=+-1", "OpPre[+] OpPre[-] Operand.Number[1]"},
        {"=A1 -B1", "Operand.Range[A1] Whitespace[ ] OpIn[-] Operand.Range[B1]"},
        {"=(1)-2", "Paren.Open[(] Operand.Number[1] Paren.Close[)] OpIn[-] Operand.Number[2]"},
        {"=5%-1", "Operand.Number[5] OpPost[%] OpIn[-] Operand.Number[1]"},
        {"=1*-2", "Operand.Number[1] OpIn[*] OpPre[-] Operand.Number[2]"},
        {"=SUM(-1)", "Func.Open[SUM(] OpPre[-] Operand.Number[1] Func.Close[)]"},
        {"=A1<>B1", "Operand.Range[A1] OpIn[<>] Operand.Range[B1]"},
        {"=A1<=B1", "Operand.Range[A1] OpIn[<=] Operand.Range[B1]"},
        {"=A1>=B1", "Operand.Range[A1] OpIn[>=] Operand.Range[B1]"},
        {"=A1=<B1", "Operand.Range[A1] OpIn[=] OpIn[<] Operand.Range[B1]"},
        {"=1^2&3/4*5>6<7",
         "Operand.Number[1] OpIn[^] Operand.Number[2] OpIn[&] Operand.Number[3] OpIn[/] Operand.Number[4] "
         "OpIn[*] Operand.Number[5] OpIn[>] Operand.Number[6] OpIn[<] Operand.Number[7]"},
        {"=SUM(A1,B1)", "Func.Open[SUM(] Operand.Range[A1] Sep.Arg[,] Operand.Range[B1] Func.Close[)]"},
        {"=(A1,B1)", "Paren.Open[(] Operand.Range[A1] OpIn[,] Operand.Range[B1] Paren.Close[)]"},
        {"=A1,B1", "Operand.Range[A1] OpIn[,] Operand.Range[B1]"},
        {"=SUM((A1,B1))",
         "Func.Open[SUM(] Paren.Open[(] Operand.Range[A1] OpIn[,] Operand.Range[B1] Paren.Close[)] Func.Close[)]"},
        {"={1,2;3,4}",
         "Array.Open[{] Operand.Number[1] Sep.Arg[,] Operand.Number[2] Sep.Row[;] Operand.Number[3] Sep.Arg[,] "
         "Operand.Number[4] Array.Close[}]"},
        {"=IF(A1;1;2)",
         "Func.Open[IF(] Operand.Range[A1] Sep.Row[;] Operand.Number[1] Sep.Row[;] Operand.Number[2] Func.Close[)]"},
        {"=1 \t\r\n+2", "Operand.Number[1] Whitespace[ \t\r\n] OpIn[+] Operand.Number[2]"},
        {"= A1", "Whitespace[ ] Operand.Range[A1]"},
        {"='My Sheet'!A1", "Operand.Range['My Sheet'!A1]"},
        {"='It''s'!A1", "Operand.Range['It''s'!A1]"},
        {"=@'My Sheet'!A1", "Operand.Range[@'My Sheet'!A1]"},
        {"=Sheet1:'Sheet 3'!A1", "Operand.Range[Sheet1:'Sheet 3'!A1]"},
        {"=Table1[[#This Row],[Col]]", "Operand.Range[Table1[[#This Row],[Col]]]"},
        {"=[@Col]*2", "Operand.Range[[@Col]] OpIn[*] Operand.Number[2]"},
        {"=Table1[col']x]", "Operand.Range[Table1[col']x]]"},
        {"=[a'b]", "Operand.Range[[a'b]]"},
        {"=T[[a'[b]]]", "Operand.Range[T[[a'[b]]]]"},
        {"=A1:INDEX(B:B,2)",
         "Func.Open[A1:INDEX(] Operand.Range[B:B] Sep.Arg[,] Operand.Number[2] Func.Close[)]"},
        {"=_xlfn.XLOOKUP(1,A:A,B:B)",
         "Func.Open[_xlfn.XLOOKUP(] Operand.Number[1] Sep.Arg[,] Operand.Range[A:A] Sep.Arg[,] Operand.Range[B:B] "
         "Func.Close[)]"},
        {"=Résumé!A1&\"é\"", "Operand.Range[Résumé!A1] OpIn[&] Operand.Text[\"é\"]"},
        {"={}", "Array.Open[{] Array.Close[}]"},
        {"=()", "Paren.Open[(] Paren.Close[)]"},
    };
    for (const auto& c : cases) {
        auto r = tokenize(c.formula);
        ASSERT_TRUE(r.has_value()) << c.formula << ": " << r.error().message();
        EXPECT_EQ(describe(*r), c.tokens) << c.formula;
    }
}

// A double-quoted string after pending text that ends in ":" keeps its place,
// so rendering gives the formula back.
TEST(Tokenizer, StringAfterColonKeepsTextOrder) {
    auto r = tokenize("=A1:\"x\"");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(describe(*r), "Operand.Range[A1:] Operand.Text[\"x\"]");
    EXPECT_EQ(render(*r), "=A1:\"x\"");

    auto r2 = tokenize("=SUM(Sheet1!A1:\"x\",B2)");
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(render(*r2), "=SUM(Sheet1!A1:\"x\",B2)");
}

struct ErrCase {
    std::string formula;
    TokenizeError error;
};

TEST(Tokenizer, Errors) {
    using E = TokenizeError;
    const std::vector<ErrCase> cases = {
        {"=\"abc", E{E::UnterminatedString{1}}},
        {"='abc", E{E::UnterminatedString{1}}},
        {"=1+\"a\"\"", E{E::UnterminatedString{3}}},
        {"=Table1[Col", E{E::UnterminatedBracket{7}}},
        {"=T[a']", E{E::UnterminatedBracket{2}}},
        {"=#n/a", E{E::InvalidErrorCode{1}}},
        {"=#SPILL!", E{E::InvalidErrorCode{1}}},
        {"=1+#CALC!", E{E::InvalidErrorCode{3}}},
        {"=Sheet1!#BAD", E{E::InvalidErrorCode{8}}},
        {"=1)", E{E::MismatchedPair{2}}},
        {"={1)", E{E::MismatchedPair{3}}},
        {"=(1}", E{E::MismatchedPair{3}}},
        {"=\"é\")", E{E::MismatchedPair{5}}},
        {"=(1", E{E::UnclosedSubexpression{}}},
        {"=SUM(1,{2", E{E::UnclosedSubexpression{}}},
        {"=SUM{1}", E{E::UnexpectedCharacter{4}}},
        {"=A1#B", E{E::UnexpectedCharacter{3}}},
        {"=A1'x'", E{E::UnexpectedCharacter{3}}},
        {"=A1\"x\"", E{E::UnexpectedCharacter{3}}},
        {"=A1:#REF!", E{E::UnexpectedCharacter{4}}},
        {"=@\"x\"", E{E::UnexpectedCharacter{2}}},
    };
    for (const auto& c : cases) {
        auto r = tokenize(c.formula);
        ASSERT_FALSE(r.has_value()) << c.formula;
        EXPECT_EQ(r.error().tag(), c.error.tag()) << c.formula << ": " << r.error().message();
        EXPECT_EQ(r.error().offset(), c.error.offset()) << c.formula;
    }
}

TEST(Tokenizer, ErrorMessages) {
    using E = TokenizeError;
    EXPECT_EQ(E{E::UnterminatedString{1}}.message(), "unterminated string literal at offset 1");
    EXPECT_EQ(E{E::UnterminatedBracket{7}}.message(), "unterminated `[` at offset 7");
    EXPECT_EQ(E{E::InvalidErrorCode{2}}.message(), "invalid `#`-error code at offset 2");
    EXPECT_EQ(E{E::MismatchedPair{3}}.message(), "mismatched ( / { pair at offset 3");
    EXPECT_EQ(E{E::UnclosedSubexpression{}}.message(), "unclosed subexpression at end of formula");
    EXPECT_EQ(E{E::UnexpectedCharacter{4}}.message(), "unexpected character at offset 4");
    EXPECT_EQ(E{E::NestingTooDeep{1025}}.message(),
              "maximum formula nesting depth exceeded (1024) at offset 1025");
    EXPECT_EQ(E{E::UnclosedSubexpression{}}.offset(), std::nullopt);
}

TEST(Tokenizer, NestingLimit) {
    std::string ok = "=" + std::string(1024, '(') + "1" + std::string(1024, ')');
    auto r = tokenize(ok);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(render(*r), ok);

    std::string deep = "=" + std::string(1025, '(') + "1" + std::string(1025, ')');
    auto e = tokenize(deep);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), (TokenizeError{TokenizeError::NestingTooDeep{1025}}));

    // Functions and arrays count towards the same limit.
    std::string mixed = "=";
    for (int i = 0; i < 1024; ++i) mixed += (i % 3 == 0) ? "F(" : (i % 3 == 1 ? "{" : "(");
    std::size_t at = mixed.size();
    mixed += "{1}";
    auto m = tokenize(mixed);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), (TokenizeError{TokenizeError::NestingTooDeep{at}}));

    // Hostile depth far past the limit stops at the limit.
    auto huge = tokenize("=" + std::string(1'000'000, '('));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), (TokenizeError{TokenizeError::NestingTooDeep{1025}}));
}

TEST(Tokenizer, RenderGivesTextBack) {
    const std::vector<std::string> formulas = {
        "=SUM(A1:B2, 3) / 4%",
        "=IF(AND(A1>0,B1<>\"\"),\"yes\",\"no\")",
        "='My Sheet'!$A$1+Sheet2:Sheet5!B:B-#REF!",
        "={1,\"a\";TRUE,#N/A}",
        "=Table1[[#Headers],[Qty]]&[@Qty]",
        "=A1:\"x\"&B2",
        "=  A1\n\t+ 1.5E-3",
        "=LAMBDA(x,x+1)(2)",
        "=SEQUENCE(3)#",
        "=@A1:A9",
    };
    for (const auto& f : formulas) {
        auto r = tokenize(f);
        ASSERT_TRUE(r.has_value()) << f;
        EXPECT_EQ(render(*r), f);
    }
}

TEST(Tokenizer, RenderSpecialLists) {
    EXPECT_EQ(render({}), "");
    std::vector<Token> lit = {{"abc", TokenKind::Literal, TokenSubkind::None},
                              {"x", TokenKind::Operand, TokenSubkind::Range}};
    EXPECT_EQ(render(lit), "abc");
    std::vector<Token> ops = {{"1", TokenKind::Operand, TokenSubkind::Number},
                              {"+", TokenKind::OpIn, TokenSubkind::None},
                              {"2", TokenKind::Operand, TokenSubkind::Number}};
    EXPECT_EQ(render(ops), "=1+2");
}

TEST(Tokenizer, NumericValuesOfKinds) {
    EXPECT_EQ(static_cast<int>(TokenKind::Literal), 0);
    EXPECT_EQ(static_cast<int>(TokenKind::Whitespace), 9);
    EXPECT_EQ(static_cast<int>(TokenSubkind::Range), 5);
    EXPECT_EQ(static_cast<int>(TokenSubkind::Row), 9);
    EXPECT_EQ(TokenizeError{TokenizeError::NestingTooDeep{1}}.tag(), 6u);
    EXPECT_EQ(TokenizeError{TokenizeError::UnterminatedString{1}}.tag(), 0u);
}

}  // namespace

namespace {

// Unknown bytes never fail: they stay inside operands and render back as they came.
TEST(Tokenizer, GarbageAndLongInput) {
    const std::vector<std::string> texts = {
        std::string("=\x01\x02\xff\xfe", 5),
        std::string("=A\0B", 4),
        "=\xC3\xA9\xE2\x82\xAC?!.$:@~`|\\",
        "=" + std::string(200000, 'A') + "1",
        "=SUM(" + std::string(100000, 'x') + ")",
        "=" + std::string(50000, ' '),
    };
    for (const auto& t : texts) {
        auto r = tokenize(t);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(render(*r), t);
    }
    auto one = tokenize(std::string("=\x01\xff", 3));
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].subkind, TokenSubkind::Range);

    // Long runs that never close report where they opened.
    auto s = tokenize("=1+\"" + std::string(100000, 'a'));
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), (TokenizeError{TokenizeError::UnterminatedString{3}}));
    auto b = tokenize("=T[" + std::string(100000, '['));
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), (TokenizeError{TokenizeError::UnterminatedBracket{2}}));
}

}  // namespace
