// The registry of built-in functions, function names used as values, the
// lifting-candidate scan, and the registered names no family serves yet.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eval_text.hpp"
#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/function_registry.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;

TEST(FunctionRegistry, NamesAndCategories) {
    std::set<std::string_view> names;
    std::map<FunctionCategory, std::size_t> per_category;
    for (const auto& f : FUNCTION_REGISTRY) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        ++per_category[f.category];
        for (const char c : f.name) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') << f.name;
        }
    }
    EXPECT_EQ(names.size(), 510u);
    const std::map<FunctionCategory, std::size_t> want = {
        {FunctionCategory::MathEngineering, 131}, {FunctionCategory::Statistical, 161},
        {FunctionCategory::Logical, 13},          {FunctionCategory::Text, 50},
        {FunctionCategory::LookupReference, 45},  {FunctionCategory::DateTime, 25},
        {FunctionCategory::Financial, 55},        {FunctionCategory::Information, 22},
        {FunctionCategory::Cube, 7},              {FunctionCategory::Web, 1},
    };
    EXPECT_EQ(per_category, want);

    struct Name {
        const char* name;
        bool registered;
    };
    for (const auto& n : std::vector<Name>{{"SUM", true},
                                           {"sum", true},
                                           {"Forecast.Linear", true},
                                           {"XLOOKUP", true},
                                           {"_xlfn.XLOOKUP", false},
                                           {"FORECAST.ETS", false},
                                           {"SUM ", false},
                                           {"", false},
                                           {"SINGLE", false},
                                           {"\xC3\x9F", false},
                                           {"CUBEMEMBERPROPERTY", true},
                                           {"CUBEMEMBERPROPERTYX", false},
                                           {"WEBSERVICE", true}}) {
        EXPECT_EQ(is_registered_function(n.name), n.registered) << n.name;
    }
    // Every function with a signature or an argument-count rule is registered.
    for (const auto& s : signatures::table()) EXPECT_TRUE(is_registered_function(s.name)) << s.name;
    for (const auto name : parser::arity_table_names()) EXPECT_TRUE(is_registered_function(name)) << name;
}

TEST(FunctionRegistry, FunctionNamesAsValues) {
    FormulaEvaluator ev = calc_test::one_sheet();
    struct Eta {
        const char* name;
        std::size_t parameters;  // 0: not a function value
        const char* function;
    };
    for (const auto& e : std::vector<Eta>{{"_XLETA.sum", 1, "SUM"},
                                          {"_xleta.PERCENTOF", 2, "PERCENTOF"},
                                          {"_xleta.Xlookup", 1, "XLOOKUP"},
                                          {"_xleta.NOSUCH", 0, ""},
                                          {"_xleta.", 0, ""}}) {
        const auto l = ev.lambda_from_expr(Expr::name(e.name));
        if (e.parameters == 0) {
            EXPECT_FALSE(l) << e.name;
            continue;
        }
        ASSERT_TRUE(l) << e.name;
        EXPECT_EQ(l->params, eta_parameter_names(e.parameters)) << e.name;
        const auto* body = l->body.as<Expr::Function>();
        ASSERT_TRUE(body) << e.name;
        EXPECT_EQ(body->name, e.function);
        ASSERT_EQ(body->args.size(), e.parameters);
        for (std::size_t i = 0; i < e.parameters; ++i) {
            EXPECT_EQ(body->args[i].as<Expr::Name>()->text, "__PELKXL_ETA_" + std::to_string(i));
        }
    }
    EXPECT_EQ(eta_parameter_names(3), (std::vector<std::string>{"__PELKXL_ETA_0", "__PELKXL_ETA_1", "__PELKXL_ETA_2"}));
    // A bare registered name takes the caller's count; a bound name keeps its meaning.
    EXPECT_EQ(ev.lambda_argument(Expr::name("sum"), 2)->params.size(), 2u);
    EXPECT_FALSE(ev.lambda_argument(Expr::name("FORECAST.ETS"), 1));
}

TEST(FunctionRegistry, LiftingCandidates) {
    struct Candidates {
        const char* formula;
        std::vector<std::size_t> positions;
    };
    const std::vector<Candidates> cases = {
        {"ABS(1)", {}},
        {"ABS(\"x\")", {}},
        {"ABS(TRUE)", {}},
        {"ROUND(A1:A3,)", {0}},
        {"ABS(A1:A3)", {0}},
        {"ABS(A1)", {}},
        {"ABS(Sheet1!A1)", {}},
        {"ABS(Sheet1:Sheet2!A1)", {0}},
        {"ABS(-A1)", {0}},
        {"ABS(x)", {0}},
        {"ABS({1,2})", {0}},
        {"ABS(SUM(1))", {0}},
        // Positions of class A, and past a signature without repeat letters, are skipped.
        {"NPV(A1:A3,B1:B3,C1:C3)", {0}},
        {"DB(1,2,3,4,5,A1:A2,B1:B2)", {5, 6}},
        {"CONCATENATE(A1:A2,1,B1:B2)", {0, 2}},
        {"INDEX(A1:B3,C1:C2)", {1}},
    };
    for (const auto& c : cases) {
        const auto tree = parser::parse(c.formula);
        ASSERT_TRUE(tree) << c.formula;
        const auto* call = tree->as<Expr::Function>();
        ASSERT_TRUE(call) << c.formula;
        const auto* entry = signatures::lookup(call->name);
        ASSERT_TRUE(entry) << c.formula;
        std::vector<std::size_t> got;
        std::size_t position = 0;
        while (const auto candidate = next_lift_candidate(call->args, *entry, position)) {
            EXPECT_EQ(candidate->second, &call->args[candidate->first]);
            got.push_back(candidate->first);
        }
        EXPECT_EQ(position, call->args.size()) << c.formula;
        EXPECT_EQ(got, c.positions) << c.formula;
    }
    // A third argument of ROUND (two letters, no repeat) has no class.
    std::vector<Expr> args{*parser::parse("A1:A3"), *parser::parse("B1:B3"), *parser::parse("C1:C3")};
    std::size_t position = 0;
    EXPECT_EQ(next_lift_candidate(args, *signatures::lookup("ROUND"), position)->first, 0u);
    EXPECT_EQ(next_lift_candidate(args, *signatures::lookup("ROUND"), position)->first, 1u);
    EXPECT_FALSE(next_lift_candidate(args, *signatures::lookup("ROUND"), position));
}

// The registered names that neither the dispatcher nor the evaluator's own
// forms serve yet. The list shrinks as function families land; it is empty
// when every registered name is served.
TEST(FunctionRegistry, NamesNoFamilyServesYet) {
    const std::string kUnserved =
        "ABS ACCRINT ACCRINTM ACOS ACOSH ACOT ACOTH ADDRESS AGGREGATE AMORDEGRC AMORLINC ARABIC AREAS "
        "ARRAYTOTEXT ASC ASIN ASINH ATAN ATAN2 ATANH AVEDEV AVERAGE AVERAGEA AVERAGEIF AVERAGEIFS BAHTTEXT "
        "BASE BESSELI BESSELJ BESSELK BESSELY BETA.DIST BETA.INV BETADIST BETAINV BIN2DEC BIN2HEX BIN2OCT "
        "BINOM.DIST BINOM.DIST.RANGE BINOM.INV BINOMDIST BITAND BITLSHIFT BITOR BITRSHIFT BITXOR "
        "CEILING CEILING.MATH CEILING.PRECISE CELL CHAR CHIDIST CHIINV CHISQ.DIST CHISQ.DIST.RT CHISQ.INV "
        "CHISQ.INV.RT CHISQ.TEST CHITEST CHOOSE CHOOSECOLS CHOOSEROWS CLEAN CODE COLUMN COLUMNS COMBIN "
        "COMBINA COMPLEX CONCAT CONCATENATE CONFIDENCE CONFIDENCE.NORM CONFIDENCE.T CONVERT CORREL COS COSH "
        "COT COTH COUNT COUNTA COUNTBLANK COUNTIF COUNTIFS COUPDAYBS COUPDAYS COUPDAYSNC COUPNCD COUPNUM "
        "COUPPCD COVAR COVARIANCE.P COVARIANCE.S CRITBINOM CSC CSCH CUBEKPIMEMBER CUBEMEMBER "
        "CUBEMEMBERPROPERTY CUBERANKEDMEMBER CUBESET CUBESETCOUNT CUBEVALUE CUMIPMT CUMPRINC DATE DATEDIF "
        "DATEVALUE DAVERAGE DAY DAYS DAYS360 DB DBCS DCOUNT DCOUNTA DDB DEC2BIN DEC2HEX DEC2OCT DECIMAL "
        "DEGREES DELTA DEVSQ DGET DISC DMAX DMIN DOLLAR DOLLARDE DOLLARFR DPRODUCT DROP DSTDEV DSTDEVP DSUM "
        "DURATION DVAR DVARP ECMA.CEILING EDATE EFFECT ENCODEURL EOMONTH ERF ERF.PRECISE ERFC ERFC.PRECISE "
        "ERROR.TYPE EVEN EXACT EXP EXPON.DIST EXPONDIST F.DIST F.DIST.RT F.INV F.INV.RT F.TEST FACT "
        "FACTDOUBLE FDIST FIND FINDB FINV FISHER FISHERINV FIXED FLOOR FLOOR.MATH FLOOR.PRECISE FORECAST "
        "FORECAST.LINEAR FORMULATEXT FREQUENCY FTEST FV FVSCHEDULE GAMMA GAMMA.DIST GAMMA.INV GAMMADIST "
        "GAMMAINV GAMMALN GAMMALN.PRECISE GAUSS GCD GEOMEAN GESTEP GROUPBY GROWTH HARMEAN HEX2BIN HEX2DEC "
        "HEX2OCT HLOOKUP HOUR HSTACK HYPERLINK HYPGEOM.DIST HYPGEOMDIST IMABS IMAGINARY IMARGUMENT "
        "IMCONJUGATE IMCOS IMCOSH IMCOT IMCSC IMCSCH IMDIV IMEXP IMLN IMLOG10 IMLOG2 IMPOWER IMPRODUCT "
        "IMREAL IMSEC IMSECH IMSIN IMSINH IMSQRT IMSUB IMSUM IMTAN INDEX INFO INT INTERCEPT INTRATE "
        "IPMT IRR ISBLANK ISERR ISERROR ISEVEN ISFORMULA ISLOGICAL ISNA ISNONTEXT ISNUMBER ISO.CEILING ISODD "
        "ISOWEEKNUM ISPMT ISREF ISTEXT KURT LARGE LCM LEFT LEFTB LEN LENB LINEST LN LOG LOG10 LOGEST LOGINV "
        "LOGNORM.DIST LOGNORM.INV LOGNORMDIST LOOKUP LOWER MATCH MAX MAXA MAXIFS MDETERM "
        "MDURATION MEDIAN MID MIDB MIN MINA MINIFS MINUTE MINVERSE MIRR MMULT MOD MODE MODE.MULT MODE.SNGL "
        "MONTH MROUND MULTINOMIAL MUNIT N NA NEGBINOM.DIST NEGBINOMDIST NETWORKDAYS NETWORKDAYS.INTL NOMINAL "
        "NORM.DIST NORM.INV NORM.S.DIST NORM.S.INV NORMDIST NORMINV NORMSDIST NORMSINV NOW NPER NPV "
        "NUMBERVALUE OCT2BIN OCT2DEC OCT2HEX ODD ODDFPRICE ODDFYIELD ODDLPRICE ODDLYIELD PDURATION "
        "PEARSON PERCENTILE PERCENTILE.EXC PERCENTILE.INC PERCENTRANK PERCENTRANK.EXC PERCENTRANK.INC PERMUT "
        "PERMUTATIONA PHI PHONETIC PI PIVOTBY PMT POISSON POISSON.DIST POWER PPMT PRICE PRICEDISC PRICEMAT "
        "PROB PRODUCT PROPER PV QUARTILE QUARTILE.EXC QUARTILE.INC QUOTIENT RADIANS RAND RANDBETWEEN RANK "
        "RANK.AVG RANK.EQ RATE RECEIVED REGEXEXTRACT REGEXREPLACE REGEXTEST REPLACE REPLACEB REPT "
        "RIGHT RIGHTB ROMAN ROUND ROUNDDOWN ROUNDUP ROW ROWS RRI RSQ SEARCH SEARCHB SEC SECH SECOND "
        "SERIESSUM SHEET SHEETS SIGN SIN SINH SKEW SKEW.P SLN SLOPE SMALL SORTBY SQRT SQRTPI STANDARDIZE "
        "STDEV STDEV.P STDEV.S STDEVA STDEVP STDEVPA STEYX SUBSTITUTE SUBTOTAL SUM SUMIF SUMIFS SUMPRODUCT "
        "SUMSQ SUMX2MY2 SUMX2PY2 SUMXMY2 SYD T T.DIST T.DIST.2T T.DIST.RT T.INV T.INV.2T T.TEST TAKE TAN "
        "TANH TBILLEQ TBILLPRICE TBILLYIELD TDIST TEXT TEXTAFTER TEXTBEFORE TEXTJOIN TEXTSPLIT TIME "
        "TIMEVALUE TINV TOCOL TODAY TOROW TRANSPOSE TREND TRIM TRIMMEAN TRUNC TTEST TYPE UNICHAR UNICODE "
        "UPPER USDOLLAR VALUE VALUETOTEXT VAR VAR.P VAR.S VARA VARP VARPA VDB VLOOKUP VSTACK WEBSERVICE "
        "WEEKDAY WEEKNUM WEIBULL WEIBULL.DIST WORKDAY WORKDAY.INTL WRAPCOLS WRAPROWS XIRR XLOOKUP XMATCH "
        "XNPV YEAR YEARFRAC YIELD YIELDDISC YIELDMAT Z.TEST ZTEST ";
    std::set<std::string> want;
    std::istringstream words(kUnserved);
    for (std::string w; words >> w;) want.insert(w);

    FormulaEvaluator ev = calc_test::one_sheet();
    ev.current_cell = graph::CellId(0, 1, 1);
    ev.current_formula_key = "Sheet1!A1";
    std::set<std::string> unserved;
    for (const auto& f : FUNCTION_REGISTRY) {
        if (table::dispatch_function(ev, f.name, {})) continue;
        if (calc_test::shown(ev.eval_function_call(f.name, {})) != "#NAME?") continue;
        unserved.insert(std::string(f.name));
    }
    for (const auto& n : unserved) EXPECT_TRUE(want.contains(n)) << n << " is not served and not listed";
    for (const auto& n : want) EXPECT_TRUE(unserved.contains(n)) << n << " is served now: take it off the list";
}

}  // namespace
