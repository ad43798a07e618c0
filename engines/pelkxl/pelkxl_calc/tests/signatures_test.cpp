// The signature table against the two published lists of the built-in
// functions' parameter letters, and the conversions of the parameter classes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/signatures.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using signatures::LiftMode;
using value::ErrorKind;
using value::ExcelValue;

struct Group {
    const char* letters;  // "classes+repeat" in the first list, "classes" in the second
    const char* names;    // ", "-separated
};

// First list: grouped by letters, a repeat written after "+".
const std::vector<Group> kByLetters = {
        {"N", "ABS, ACOS, ACOSH, ACOT, ACOTH, ASIN, ASINH, ATAN, ATANH, BAHTTEXT, CHAR, COS, COSH, COT, COTH, CSC, CSCH, DEGREES, ERF.PRECISE, ERFC, ERFC.PRECISE, EVEN, EXP, FACT, FACTDOUBLE, FISHER, FISHERINV, GAMMA, GAMMALN, GAMMALN.PRECISE, GAUSS, HOUR, INT, ISEVEN, ISODD, LN, LOG10, MINUTE, NORM.S.INV, NORMSDIST, NORMSINV, ODD, PHI, RADIANS, SEC, SECH, SECOND, SIGN, SIN, SINH, SQRT, SQRTPI, TAN, TANH, UNICHAR, VALUE"},
        {"NN", "ATAN2, BITAND, BITLSHIFT, BITOR, BITRSHIFT, BITXOR, CEILING, CEILING.PRECISE, CHIDIST, CHIINV, CHISQ.DIST.RT, CHISQ.INV, CHISQ.INV.RT, COMBIN, COMBINA, DAYS, DELTA, DOLLAR, DOLLARDE, DOLLARFR, ECMA.CEILING, EFFECT, ERF, FLOOR, FLOOR.PRECISE, GESTEP, ISO.CEILING, LOG, MOD, MROUND, NOMINAL, PERMUT, PERMUTATIONA, POWER, QUOTIENT, ROMAN, ROUND, ROUNDDOWN, ROUNDUP, T.DIST.2T, T.DIST.RT, T.INV, T.INV.2T, TINV, TRUNC, USDOLLAR"},
        {"T", "ARABIC, ASC, BIN2DEC, CLEAN, CODE, DATEVALUE, DBCS, ENCODEURL, HEX2DEC, IMABS, IMAGINARY, IMARGUMENT, IMCONJUGATE, IMCOS, IMCOSH, IMCOT, IMCSC, IMCSCH, IMEXP, IMLN, IMLOG10, IMLOG2, IMREAL, IMSEC, IMSECH, IMSIN, IMSINH, IMSQRT, IMTAN, LEN, LENB, LOWER, OCT2DEC, PROPER, TIMEVALUE, TRIM, UNICODE, UPPER"},
        {"NNN", "BASE, BINOM.INV, CEILING.MATH, CONFIDENCE, CONFIDENCE.NORM, CONFIDENCE.T, CRITBINOM, DATE, F.DIST.RT, F.INV, F.INV.RT, FDIST, FINV, FLOOR.MATH, GAMMA.INV, GAMMAINV, LOGINV, LOGNORM.INV, LOGNORMDIST, NEGBINOMDIST, NORM.INV, NORMINV, PDURATION, RRI, SLN, STANDARDIZE, TDIST"},
        {"TN", "BIN2HEX, BIN2OCT, DECIMAL, HEX2BIN, HEX2OCT, IMPOWER, LEFT, LEFTB, OCT2BIN, OCT2HEX, REPT, RIGHT, RIGHTB"},
        {"NNNL", "BINOM.DIST, BINOMDIST, F.DIST, GAMMA.DIST, GAMMADIST, LOGNORM.DIST, NEGBINOM.DIST, NORM.DIST, NORMDIST, WEIBULL, WEIBULL.DIST"},
        {"AN", "IRR, LARGE, PERCENTILE, PERCENTILE.EXC, PERCENTILE.INC, QUARTILE, QUARTILE.EXC, QUARTILE.INC, SMALL, TRIMMEAN"},
        {"V", "ERROR.TYPE, ISBLANK, ISERR, ISERROR, ISLOGICAL, ISNA, ISNONTEXT, ISNUMBER, ISTEXT"},
        {"NNNNN", "BETA.INV, BETADIST, BETAINV, DDB, FV, NPER, PMT, PV"},
        {"NNL", "CHISQ.DIST, EXPON.DIST, EXPONDIST, FIXED, POISSON, POISSON.DIST, T.DIST"},
        {"SN", "BESSELI, BESSELJ, BESSELK, BESSELY, DEC2BIN, DEC2HEX, DEC2OCT"},
        {"ANN", "MIRR, PERCENTRANK, PERCENTRANK.EXC, PERCENTRANK.INC, Z.TEST, ZTEST"},
        {"SSII", "COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD"},
        {"DDNNI", "DISC, INTRATE, PRICEDISC, RECEIVED, YIELDDISC"},
        {"NNNNNN", "CUMIPMT, CUMPRINC, IPMT, PPMT, RATE"},
        {"TTN", "FIND, FINDB, REGEXTEST, SEARCH, SEARCHB"},
        {"D", "DAY, ISOWEEKNUM, MONTH, YEAR"},
        {"NNNN", "BINOM.DIST.RANGE, HYPGEOMDIST, ISPMT, SYD"},
        {"AANN", "PROB, T.TEST, TTEST"},
        {"DDN", "TBILLEQ, TBILLPRICE, TBILLYIELD"},
        {"DI", "EDATE, EOMONTH, WEEKNUM"},
        {"NAA", "FORECAST, FORECAST.LINEAR, XNPV"},
        {"NAN", "RANK, RANK.AVG, RANK.EQ"},
        {"TT", "EXACT, IMDIV, IMSUB"},
        {"DDDDNNNII", "ODDFPRICE, ODDFYIELD"},
        {"DDDNNI", "PRICEMAT, YIELDMAT"},
        {"DDDNNNII", "ODDLPRICE, ODDLYIELD"},
        {"DDNNII", "DURATION, MDURATION"},
        {"DDNNNII", "PRICE, YIELD"},
        {"IIA", "NETWORKDAYS, WORKDAY"},
        {"IITA", "NETWORKDAYS.INTL, WORKDAY.INTL"},
        {"NVVNINI", "AMORDEGRC, AMORLINC"},
        {"TANNNV", "TEXTAFTER, TEXTBEFORE"},
        {"TNN", "MID, MIDB"},
        {"TNNT", "REPLACE, REPLACEB"},
        {"+T", "CONCATENATE"},
        {"AAN", "XIRR"},
        {"ANNA", "INDEX"},
        {"DDL", "DAYS360"},
        {"DDT", "DATEDIF"},
        {"DVDNNIIV", "ACCRINT"},
        {"III", "TIME"},
        {"L", "NOT"},
        {"N+A", "NPV"},
        {"NA", "FVSCHEDULE"},
        {"NI", "WEEKDAY"},
        {"NL", "NORM.S.DIST"},
        {"NNNLNN", "BETA.DIST"},
        {"NNNLT", "ADDRESS"},
        {"NNNNL", "HYPGEOM.DIST"},
        {"NNNNN+N", "DB"},
        {"NNNNNNL", "VDB"},
        {"NNT", "COMPLEX"},
        {"NT", "TEXT"},
        {"SSI", "YEARFRAC"},
        {"SSSA", "SERIESSUM"},
        {"SSSSS", "ACCRINTM"},
        {"STT", "CONVERT"},
        {"TAA", "LOOKUP"},
        {"TANN", "XMATCH"},
        {"TTT", "NUMBERVALUE"},
        {"TTTN", "SUBSTITUTE"},
        {"TTTNN", "REGEXREPLACE"},
        {"VAAAAA", "XLOOKUP"},
        {"VAN", "MATCH"},
        {"VN", "VALUETOTEXT"},
};

// Second list: grouped by leading letters; repeats, array checks and lift
// modes come from its special rows.
const std::vector<Group> kByClasses = {
        {"", "CONCATENATE"},
        {"D", "DAY, ISOWEEKNUM, MONTH, YEAR"},
        {"L", "NOT"},
        {"N", "ABS, ACOS, ACOSH, ACOT, ACOTH, ASIN, ASINH, ATAN, ATANH, BAHTTEXT, CHAR, COS, COSH, COT, COTH, CSC, CSCH, DEGREES, ERF.PRECISE, ERFC, ERFC.PRECISE, EVEN, EXP, FACT, FACTDOUBLE, FISHER, FISHERINV, GAMMA, GAMMALN, GAMMALN.PRECISE, GAUSS, HOUR, INT, ISEVEN, ISODD, LN, LOG10, MINUTE, NORM.S.INV, NORMSDIST, NORMSINV, NPV, ODD, PHI, RADIANS, SEC, SECH, SECOND, SIGN, SIN, SINH, SQRT, SQRTPI, TAN, TANH, UNICHAR, VALUE"},
        {"T", "ARABIC, ASC, BIN2DEC, CLEAN, CODE, DATEVALUE, DBCS, ENCODEURL, HEX2DEC, IMABS, IMAGINARY, IMARGUMENT, IMCONJUGATE, IMCOS, IMCOSH, IMCOT, IMCSC, IMCSCH, IMEXP, IMLN, IMLOG10, IMLOG2, IMREAL, IMSEC, IMSECH, IMSIN, IMSINH, IMSQRT, IMTAN, LEN, LENB, LOWER, OCT2DEC, PROPER, TIMEVALUE, TRIM, UNICODE, UPPER"},
        {"V", "ERROR.TYPE, ISBLANK, ISERR, ISERROR, ISLOGICAL, ISNA, ISNONTEXT, ISNUMBER, ISTEXT"},
        {"AN", "IRR, LARGE, PERCENTILE, PERCENTILE.EXC, PERCENTILE.INC, QUARTILE, QUARTILE.EXC, QUARTILE.INC, SMALL, TRIMMEAN"},
        {"DI", "EDATE, EOMONTH, WEEKNUM"},
        {"NA", "FVSCHEDULE"},
        {"NI", "WEEKDAY"},
        {"NL", "NORM.S.DIST"},
        {"NN", "ATAN2, BITAND, BITLSHIFT, BITOR, BITRSHIFT, BITXOR, CEILING, CEILING.PRECISE, CHIDIST, CHIINV, CHISQ.DIST.RT, CHISQ.INV, CHISQ.INV.RT, COMBIN, COMBINA, DAYS, DELTA, DOLLAR, DOLLARDE, DOLLARFR, ECMA.CEILING, EFFECT, ERF, FLOOR, FLOOR.PRECISE, GESTEP, ISO.CEILING, LOG, MOD, MROUND, NOMINAL, PERMUT, PERMUTATIONA, POWER, QUOTIENT, ROMAN, ROUND, ROUNDDOWN, ROUNDUP, T.DIST.2T, T.DIST.RT, T.INV, T.INV.2T, TINV, TRUNC, USDOLLAR"},
        {"NT", "TEXT"},
        {"SN", "BESSELI, BESSELJ, BESSELK, BESSELY, DEC2BIN, DEC2HEX, DEC2OCT"},
        {"TN", "BIN2HEX, BIN2OCT, DECIMAL, HEX2BIN, HEX2OCT, IMPOWER, LEFT, LEFTB, OCT2BIN, OCT2HEX, REPT, RIGHT, RIGHTB"},
        {"TT", "EXACT, IMDIV, IMSUB"},
        {"VN", "VALUETOTEXT"},
        {"AAN", "XIRR"},
        {"ANN", "MIRR, PERCENTRANK, PERCENTRANK.EXC, PERCENTRANK.INC, Z.TEST, ZTEST"},
        {"DDL", "DAYS360"},
        {"DDN", "TBILLEQ, TBILLPRICE, TBILLYIELD"},
        {"DDT", "DATEDIF"},
        {"IIA", "NETWORKDAYS, WORKDAY"},
        {"III", "TIME"},
        {"NAA", "FORECAST, FORECAST.LINEAR, XNPV"},
        {"NAN", "RANK, RANK.AVG, RANK.EQ"},
        {"NNL", "CHISQ.DIST, EXPON.DIST, EXPONDIST, FIXED, POISSON, POISSON.DIST, T.DIST"},
        {"NNN", "BASE, BINOM.INV, CEILING.MATH, CONFIDENCE, CONFIDENCE.NORM, CONFIDENCE.T, CRITBINOM, DATE, F.DIST.RT, F.INV, F.INV.RT, FDIST, FINV, FLOOR.MATH, GAMMA.INV, GAMMAINV, LOGINV, LOGNORM.INV, LOGNORMDIST, NEGBINOMDIST, NORM.INV, NORMINV, PDURATION, RRI, SLN, STANDARDIZE, TDIST"},
        {"NNT", "COMPLEX"},
        {"SSI", "YEARFRAC"},
        {"STT", "CONVERT"},
        {"TAA", "LOOKUP"},
        {"TNN", "MID, MIDB"},
        {"TTN", "FIND, FINDB, REGEXTEST, SEARCH, SEARCHB"},
        {"TTT", "NUMBERVALUE"},
        {"VAN", "MATCH"},
        {"AANN", "PROB, T.TEST, TTEST"},
        {"ANNA", "INDEX"},
        {"IITA", "NETWORKDAYS.INTL, WORKDAY.INTL"},
        {"NNNL", "BINOM.DIST, BINOMDIST, F.DIST, GAMMA.DIST, GAMMADIST, LOGNORM.DIST, NEGBINOM.DIST, NORM.DIST, NORMDIST, WEIBULL, WEIBULL.DIST"},
        {"NNNN", "BINOM.DIST.RANGE, HYPGEOMDIST, ISPMT, SYD"},
        {"SSII", "COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD"},
        {"SSSA", "SERIESSUM"},
        {"TANN", "XMATCH"},
        {"TNNT", "REPLACE, REPLACEB"},
        {"TTTN", "SUBSTITUTE"},
        {"DDNNI", "DISC, INTRATE, PRICEDISC, RECEIVED, YIELDDISC"},
        {"NNNLT", "ADDRESS"},
        {"NNNNL", "HYPGEOM.DIST"},
        {"NNNNN", "BETA.INV, BETADIST, BETAINV, DB, DDB, FV, NPER, PMT, PV"},
        {"SSSSS", "ACCRINTM"},
        {"TTTNN", "REGEXREPLACE"},
        {"DDDNNI", "PRICEMAT, YIELDMAT"},
        {"DDNNII", "DURATION, MDURATION"},
        {"NNNLNN", "BETA.DIST"},
        {"NNNNNN", "CUMIPMT, CUMPRINC, IPMT, PPMT, RATE"},
        {"TANNNV", "TEXTAFTER, TEXTBEFORE"},
        {"VAAAAA", "XLOOKUP"},
        {"DDNNNII", "PRICE, YIELD"},
        {"NNNNNNL", "VDB"},
        {"NVVNINI", "AMORDEGRC, AMORLINC"},
        {"DDDNNNII", "ODDLPRICE, ODDLYIELD"},
        {"DVDNNIIV", "ACCRINT"},
        {"DDDDNNNII", "ODDFPRICE, ODDFYIELD"},
};

std::vector<std::string> split_names(const char* names) {
    std::vector<std::string> out;
    std::string s = names;
    std::size_t start = 0;
    while (start <= s.size()) {
        const auto comma = s.find(", ", start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return out;
}

struct Expected {
    std::string classes, repeat;
    std::vector<std::pair<unsigned, unsigned>> checks;
    LiftMode lift = LiftMode::Elementwise;
};

std::map<std::string, Expected> special_rows() {
    std::map<std::string, Expected> m;
    for (const char* n : {"FORECAST", "FORECAST.LINEAR"}) m[n].checks = {{1, 0}, {2, 0}};
    m["PROB"].checks = {{0, 1}, {1, 1}};
    for (const char* n : {"T.TEST", "TTEST"}) m[n].checks = {{0, 0}, {1, 0}};
    for (const char* n : {"Z.TEST", "ZTEST"}) m[n].checks = {{0, 2}};
    for (const char* n : {"TEXTAFTER", "TEXTBEFORE"}) m[n].checks = {{1, 3}};
    m["XMATCH"].checks = {{1, 4}};
    m["INDEX"].lift = LiftMode::Index;
    m["XLOOKUP"].lift = LiftMode::Lookup;
    return m;
}

void check_against(const std::map<std::string, Expected>& want, const char* list) {
    EXPECT_EQ(signatures::table().size(), want.size()) << list;
    std::set<std::string> seen;
    for (const auto& s : signatures::table()) {
        const std::string name(s.name);
        seen.insert(name);
        const auto it = want.find(name);
        ASSERT_NE(it, want.end()) << list << ": " << name;
        const Expected& e = it->second;
        EXPECT_EQ(std::string(s.classes.classes), e.classes) << list << ": " << name;
        EXPECT_EQ(std::string(s.classes.repeat), e.repeat) << list << ": " << name;
        std::vector<std::pair<unsigned, unsigned>> checks;
        for (const auto& c : s.classes.array_checks) checks.emplace_back(c.position, c.code);
        EXPECT_EQ(checks, e.checks) << list << ": " << name;
        EXPECT_EQ(s.classes.lift_mode, e.lift) << list << ": " << name;
        EXPECT_EQ(signatures::lookup(name), &s.classes) << name;
    }
    EXPECT_EQ(seen.size(), want.size()) << list;
}

TEST(Signatures, EveryEntryMatchesTheListGroupedByLetters) {
    auto want = special_rows();
    std::map<std::string, Expected> all;
    for (const auto& g : kByLetters) {
        const std::string letters = g.letters;
        const auto plus = letters.find('+');
        for (const auto& name : split_names(g.names)) {
            Expected e = want.contains(name) ? want.at(name) : Expected{};
            e.classes = letters.substr(0, plus);
            e.repeat = plus == std::string::npos ? "" : letters.substr(plus + 1);
            EXPECT_TRUE(all.emplace(name, e).second) << "listed twice: " << name;
        }
    }
    check_against(all, "by letters");
}

TEST(Signatures, EveryEntryMatchesTheListGroupedByClasses) {
    auto want = special_rows();
    want["CONCATENATE"].repeat = "T";
    want["DB"].repeat = "N";
    want["NPV"].repeat = "A";
    std::map<std::string, Expected> all;
    for (const auto& g : kByClasses) {
        for (const auto& name : split_names(g.names)) {
            Expected e = want.contains(name) ? want.at(name) : Expected{};
            e.classes = g.letters;
            EXPECT_TRUE(all.emplace(name, e).second) << "listed twice: " << name;
        }
    }
    check_against(all, "by classes");
}

TEST(Signatures, LettersOfPositionsAndUnknownNames) {
    struct Case {
        const char* name;
        std::size_t position;
        char letter;
    };
    for (const Case& c : std::vector<Case>{{"CONCATENATE", 7, 'T'}, {"NPV", 0, 'N'}, {"NPV", 3, 'A'},
                                           {"DB", 6, 'N'}, {"ABS", 0, 'N'}, {"ABS", 1, 'A'}, {"INDEX", 3, 'A'},
                                           {"XLOOKUP", 0, 'V'}, {"ACCRINT", 7, 'V'}}) {
        const auto* p = signatures::lookup(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->letter(c.position), c.letter) << c.name << " " << c.position;
    }
    for (const char* unknown : {"abs", "SUM", "", "ABS ", "LET"}) EXPECT_EQ(signatures::lookup(unknown), nullptr) << unknown;
}

using C = ValueParameterClass;
using O = ArgumentOrigin;

// Converted value, "skip", or an error kind.
std::string outcome(C c, const ExcelValue& v, O origin = O::Direct, bool date1904 = false) {
    const auto r = convert_in(c, v, origin, date1904);
    if (!r) return "error " + std::to_string(static_cast<int>(r.error()));
    if (!*r) return "skip";
    const ExcelValue& x = **r;
    if (const auto* n = std::get_if<ExcelValue::Number>(&x.value)) {
        return (std::signbit(n->value) ? "-" : "+") + std::to_string(std::fabs(n->value));
    }
    if (const auto* t = std::get_if<ExcelValue::Text>(&x.value)) return "text " + t->value;
    if (const auto* l = std::get_if<ExcelValue::Logical>(&x.value)) return l->value ? "TRUE" : "FALSE";
    return "blank";
}

TEST(ArgumentClasses, ConversionTable) {
    const ExcelValue blank = ExcelValue::blank();
    const ExcelValue t = ExcelValue::logical(true);
    const ExcelValue date = ExcelValue::text("2024-01-15");
    const ExcelValue cube = ExcelValue{ExcelValue::CubeMember{value::CubeBox({"a", "b", "c"})}};
    struct Case {
        const char* what;
        std::string got, want;
    };
    const std::string value = "error " + std::to_string(static_cast<int>(ErrorKind::Value));
    const std::string na = "error " + std::to_string(static_cast<int>(ErrorKind::NA));
    const std::vector<Case> cases = {
        {"Integer 2.9", outcome(C::Integer, ExcelValue::number(2.9)), "+2.000000"},
        {"Integer -2.9", outcome(C::Integer, ExcelValue::number(-2.9)), "-2.000000"},
        {"Integer -0.4 is +0", outcome(C::Integer, ExcelValue::number(-0.4)), "+0.000000"},
        {"Number -0.4", outcome(C::Number, ExcelValue::number(-0.4)), "-0.400000"},
        {"Integer of date text", outcome(C::Integer, date), value},
        {"Date of numeric text", outcome(C::Date, ExcelValue::text("45306.75")), "+45306.000000"},
        {"Date of -0.5", outcome(C::Date, ExcelValue::number(-0.5)), "+0.000000"},
        {"Integer of numeric text", outcome(C::Integer, ExcelValue::text("7.8")), "+7.000000"},
        {"StrictNumber TRUE", outcome(C::StrictNumber, t), value},
        {"Number TRUE", outcome(C::Number, t), "+1.000000"},
        {"StrictNumber blank", outcome(C::StrictNumber, blank), "+0.000000"},
        {"Number blank", outcome(C::Number, blank), "+0.000000"},
        {"Number bad text", outcome(C::Number, ExcelValue::text("abc")), value},
        {"Logical TRUE", outcome(C::Logical, ExcelValue::text("TRUE")), "TRUE"},
        {"Logical false", outcome(C::Logical, ExcelValue::text("false")), "FALSE"},
        {"Logical True", outcome(C::Logical, ExcelValue::text("True")), "TRUE"},
        {"Logical yes", outcome(C::Logical, ExcelValue::text("yes")), value},
        {"Logical 1 text", outcome(C::Logical, ExcelValue::text("1")), value},
        {"Logical 'true '", outcome(C::Logical, ExcelValue::text("true ")), value},
        {"Logical 0", outcome(C::Logical, ExcelValue::number(0)), "FALSE"},
        {"Logical -3", outcome(C::Logical, ExcelValue::number(-3)), "TRUE"},
        {"Logical blank", outcome(C::Logical, blank), "FALSE"},
        {"Text blank", outcome(C::Text, blank), "text "},
        {"Text TRUE", outcome(C::Text, t), "text TRUE"},
        {"Text number", outcome(C::Text, ExcelValue::number(0.5)), "text 0.5"},
        {"Text error", outcome(C::Text, ExcelValue::error(ErrorKind::NA)), na},
        {"Number error", outcome(C::Number, ExcelValue::error(ErrorKind::NA)), na},
        {"record under Number", outcome(C::Number, cube), value},
        {"record under Text", outcome(C::Text, cube), value},
        {"aggregate text typed", outcome(C::AggregateNumbers, ExcelValue::text("5")), "+5.000000"},
        {"aggregate text from cell", outcome(C::AggregateNumbers, ExcelValue::text("5"), O::FromReference), "skip"},
        {"aggregate TRUE from cell", outcome(C::AggregateNumbers, t, O::FromReference), "skip"},
        {"aggregate blank from cell", outcome(C::AggregateNumbers, blank, O::FromReference), "skip"},
        {"aggregate blank typed", outcome(C::AggregateNumbers, blank), "+0.000000"},
        {"aggregate TRUE typed", outcome(C::AggregateNumbers, t), "+1.000000"},
        {"aggregate bad text typed", outcome(C::AggregateNumbers, ExcelValue::text("x")), value},
        {"A-class text from cell", outcome(C::AggregateA, ExcelValue::text("5"), O::FromReference), "+0.000000"},
        {"A-class TRUE from cell", outcome(C::AggregateA, t, O::FromReference), "+1.000000"},
        {"A-class blank from cell", outcome(C::AggregateA, blank, O::FromReference), "skip"},
        {"A-class error from cell", outcome(C::AggregateA, ExcelValue::error(ErrorKind::NA), O::FromReference), na},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The number conversion refuses the non-number classes with #VALUE! or the value's error.
    EXPECT_EQ(convert_value(C::Text, ExcelValue::number(1), O::Direct, false).error(), ErrorKind::Value);
    EXPECT_EQ(convert_value(C::Logical, ExcelValue::error(ErrorKind::Div0), O::Direct, false).error(), ErrorKind::Div0);
    EXPECT_EQ(class_of_letter('A'), std::nullopt);
    EXPECT_EQ(class_of_letter('D'), C::Date);
}

}  // namespace
