#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "pelkxl_calc/parser.hpp"

namespace pelkxl_calc::parser {

namespace {

constexpr std::uint16_t kNone = 0xFFFF;

struct Row {
    std::uint16_t minimum;
    std::uint16_t maximum;  // kNone: only the minimum is checked
    std::string_view names;  // space-separated
};

constexpr Row kRows[] = {
    {0, 0, "FALSE PI RAND TRUE"},
    {0, 5, "RANDARRAY"},
    {1, 1,
     "ABS ACOS ACOSH ACOT ACOTH ARABIC ASC ASIN ASINH ATAN ATANH BAHTTEXT CHAR CLEAN CODE COS COSH COT COTH CSC "
     "CSCH DBCS DEGREES ENCODEURL EVEN EXP FACT FACTDOUBLE IMCOSH IMSINH INT ISOMITTED JIS LEN LENB LN LOG10 LOWER "
     "MDETERM MINVERSE MUNIT NOT ODD PHONETIC PROPER RADIANS SEC SECH SIGN SIN SINH SQRT SQRTPI T TAN TANH "
     "TRANSPOSE TRIM UNICHAR UNICODE UPPER VALUE"},
    {1, 2,
     "ARRAYTOTEXT CEILING.PRECISE DOLLAR FLOOR.PRECISE ISO.CEILING LEFT LEFTB LOG RIGHT RIGHTB ROMAN TRUNC "
     "USDOLLAR VALUETOTEXT"},
    {1, 3, "CEILING.MATH FIXED FLOOR.MATH NUMBERVALUE TOCOL TOROW UNIQUE"},
    {1, 4, "SEQUENCE SORT"},
    {1, 254, "HSTACK VSTACK"},
    {1, 255, "AND CONCAT CONCATENATE GCD LCM MULTINOMIAL OR PRODUCT SUMPRODUCT SUMSQ XOR"},
    {1, kNone, "MODE.MULT"},
    {2, 2,
     "ATAN2 BESSELI BESSELJ BESSELK BESSELY BYCOL BYROW CEILING COMBIN COMBINA DECIMAL ECMA.CEILING EXACT FLOOR "
     "FREQUENCY IFERROR IFNA MMULT MOD MROUND PERCENTOF PERMUT PERMUTATIONA POWER QUOTIENT RANDBETWEEN REPT ROUND "
     "ROUNDDOWN ROUNDUP SUMX2MY2 SUMX2PY2 SUMXMY2 TEXT TINV"},
    {2, 3, "BASE DROP FILTER FIND FINDB IF REGEXTEST SEARCH SEARCHB TAKE WRAPCOLS WRAPROWS"},
    {2, 4, "EXPAND REGEXEXTRACT"},
    {2, 6, "TEXTAFTER TEXTBEFORE TEXTSPLIT"},
    {2, 255, "CHOOSECOLS CHOOSEROWS IFS"},
    {2, kNone, "MAP SORTBY"},
    {3, 3, "CONFIDENCE CONVERT MAKEARRAY MID MIDB REDUCE SCAN TDIST"},
    {3, 4, "SUBSTITUTE"},
    {3, 5, "REGEXREPLACE TABLE"},
    {3, 255, "SWITCH TEXTJOIN"},
    {3, kNone, "LET"},
    {4, 4, "REPLACE REPLACEB SERIESSUM"},
    {4, 5, "ACCRINTM"},
    {5, 6, "PRICEMAT YIELDMAT"},
    {5, 7, "VDB"},
};

struct Entry {
    std::string_view name;
    Arity arity;
};

std::vector<Entry> build_table() {
    std::vector<Entry> out;
    for (const Row& row : kRows) {
        std::string_view rest = row.names;
        while (!rest.empty()) {
            const auto space = rest.find(' ');
            const std::string_view name = rest.substr(0, space);
            Arity a{row.minimum, std::nullopt};
            if (row.maximum != kNone) a.maximum = row.maximum;
            out.push_back({name, a});
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

const std::vector<Entry>& table() {
    static const std::vector<Entry> t = build_table();
    return t;
}

// Where the names of each first byte start in the table; a lookup searches
// only its byte's names.
const std::array<std::uint16_t, 257>& first_byte_starts() {
    static const std::array<std::uint16_t, 257> starts = [] {
        std::array<std::uint16_t, 257> out{};
        const auto& t = table();
        std::size_t k = 0;
        while (k < t.size() && t[k].name.empty()) ++k;
        for (std::size_t b = 0; b < 256; ++b) {
            out[b] = static_cast<std::uint16_t>(k);
            while (k < t.size() && static_cast<unsigned char>(t[k].name[0]) == b) ++k;
        }
        out[256] = static_cast<std::uint16_t>(t.size());
        return out;
    }();
    return starts;
}

}  // namespace

std::optional<Arity> function_arity(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto& t = table();
    const auto& starts = first_byte_starts();
    const auto b = static_cast<unsigned char>(name[0]);
    const auto first = t.begin() + starts[b];
    const auto last = t.begin() + starts[b + 1];
    auto it = std::lower_bound(first, last, name, [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it == last || it->name != name) return std::nullopt;
    return it->arity;
}

std::vector<std::string_view> arity_table_names() {
    std::vector<std::string_view> out;
    for (const Entry& e : table()) out.push_back(e.name);
    return out;
}

}  // namespace pelkxl_calc::parser
