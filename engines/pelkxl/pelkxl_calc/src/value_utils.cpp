#include "pelkxl_calc/evaluator/value_utils.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"

namespace pelkxl_calc::evaluator::value_utils {

namespace {

// "d.ddde+XX" or "de-XX" as digits without trailing zeros and the exponent.
// Digits of a scientific text "d.ddde+XX" without trailing zeros, and its exponent.
struct RawDigits {
    char d[24];
    int n = 0;
    int e = 0;
};

RawDigits raw_digits(std::string_view s) {
    RawDigits r;
    const auto e = s.find('e');
    for (std::size_t i = 0; i < e && r.n < 24; ++i) {
        if (s[i] != '.') r.d[r.n++] = s[i];
    }
    while (r.n > 1 && r.d[r.n - 1] == '0') --r.n;
    int sign = 1;
    std::size_t i = e + 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
    }
    int exp = 0;
    for (; i < s.size(); ++i) exp = exp * 10 + (s[i] - '0');
    r.e = sign * exp;
    return r;
}

RawDigits fifteen_digits(double x) {
    base::numtext::ScientificBuffer buf;
    return raw_digits(base::numtext::scientific_into(x, 14, buf));
}

// The text's distance from x; a text that does not read back is infinitely far.
double distance_of(std::string_view text, double x) {
    auto v = base::numtext::parse_f64(text, base::numtext::kPlainFloat);
    if (!v) return HUGE_VAL;
    return std::fabs(*v - x);
}

void append_exponent(std::string& out, int e) {
    out.push_back('E');
    out.push_back(e < 0 ? '-' : '+');
    const int a = e < 0 ? -e : e;
    if (a < 10) out.push_back('0');
    out += base::numtext::integer(a);
}

std::string scientific_text(const DecimalDigits& d, unsigned width) {
    const int f = (d.exponent >= -99 && d.exponent <= 99) ? static_cast<int>(width) - 6 : static_cast<int>(width) - 7;
    RoundedDigits r = round_digits(DecimalDigits{d.digits, 0}, std::max(f, 0));
    int e = d.exponent;
    std::string mantissa;
    if (r.integer == "10") {
        mantissa = "1";
        e += 1;
    } else {
        while (!r.fraction.empty() && r.fraction.back() == '0') r.fraction.pop_back();
        mantissa = r.integer.empty() ? "0" : r.integer;
        if (!r.fraction.empty()) {
            mantissa.push_back('.');
            mantissa += r.fraction;
        }
    }
    append_exponent(mantissa, e);
    return mantissa;
}

std::optional<std::string> fixed_text(const DecimalDigits& d, unsigned width) {
    const int w = static_cast<int>(width);
    const int o = static_cast<int>(round_digits(d, 0).integer.size());
    const int t = std::max(o, 1) + 1;
    int places = t < w ? w - t : 0;
    for (;;) {
        RoundedDigits r = round_digits(d, places);
        const int len = std::max(static_cast<int>(r.integer.size()), 1) + (places > 0 ? places + 1 : 0);
        if (len <= w) {
            std::string out = r.integer.empty() ? "0" : std::move(r.integer);
            while (!r.fraction.empty() && r.fraction.back() == '0') r.fraction.pop_back();
            if (!r.fraction.empty()) {
                out.push_back('.');
                out += r.fraction;
            }
            return out;
        }
        if (places == 0) return std::nullopt;
        --places;
    }
}

// ASCII letters folded to lower case; other bytes as they are.
inline unsigned char fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

Ordering sign_of(int c) { return static_cast<Ordering>((c > 0) - (c < 0)); }

template <class T>
const T* get(const ExcelValue& v) {
    return std::get_if<T>(&v.value);
}

const std::string* caption_of(const ExcelValue& v) {
    if (auto* m = get<ExcelValue::CubeMember>(v)) return &m->record->shown;
    if (auto* s = get<ExcelValue::CubeSet>(v)) return &s->record->shown;
    return nullptr;
}

// The IEEE 754 totalOrder key of a double.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Wildcard pattern elements and text characters as scalar values.
struct PatternItem {
    char32_t c;
    enum Kind : std::uint8_t { Literal, Star, One } kind;
};

std::vector<char32_t> scalars_of(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t before = pos;
        auto c = base::utf8::next(s, pos);
        if (!c) {
            // An ill-formed byte stands for itself as U+FFFD would; keep it distinct by its byte.
            out.push_back(0xDC00u + static_cast<unsigned char>(s[before]));
            pos = before + 1;
            continue;
        }
        out.push_back(*c);
    }
    return out;
}

// The full lower-case mapping of one scalar (up to three scalars).
std::u32string lower_full(char32_t c) {
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t m = u_strToLower(dst, 8, src, n, "", &status);
    std::u32string out;
    if (U_FAILURE(status) || m > 8) {
        out.push_back(c);
        return out;
    }
    for (int32_t i = 0; i < m;) {
        UChar32 cp;
        U16_NEXT(dst, i, m, cp);
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

// The lower-case form a character is matched by: ASCII folding below U+00C0,
// the full lower-case mapping (up to three characters) from there on.
struct Folded {
    char32_t c[3] = {0, 0, 0};
    std::uint8_t n = 0;
    bool operator==(const Folded&) const = default;
};

Folded folded(char32_t c) {
    Folded f;
    if (c < 192) {
        f.c[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        f.n = 1;
        return f;
    }
    const std::u32string l = lower_full(c);
    for (char32_t x : l) {
        if (f.n == 3) break;
        f.c[f.n++] = x;
    }
    return f;
}

std::vector<Folded> folded_all(const std::vector<char32_t>& s) {
    std::vector<Folded> out;
    out.reserve(s.size());
    for (char32_t c : s) out.push_back(folded(c));
    return out;
}

// Width 20 below 10^-1 where the fixed form drops digits: both candidates
// built on the stack and the one reading back nearer to x taken (a tie goes
// to the fixed form), as the general rule does.
std::string small_number_text(const DecimalDigits& d, double x) {
    const int k = static_cast<int>(d.digits.size());
    const int zeros = -d.exponent - 1;
    // Fixed: eighteen places. Digit i of d stands at place zeros + 1 + i.
    char fixed[24] = {'0', '.'};
    int places = 0;
    bool carry = false;
    {
        char frac[18];
        for (int p = 0; p < 18; ++p) {
            const int i = p - zeros;
            frac[p] = i >= 0 && i < k ? d.digits[static_cast<std::size_t>(i)] : '0';
        }
        const int next = 18 - zeros;
        if (next >= 0 && next < k && d.digits[static_cast<std::size_t>(next)] >= '5') {
            carry = true;
            for (int p = 17; p >= 0 && carry; --p) {
                if (frac[p] == '9') {
                    frac[p] = '0';
                } else {
                    ++frac[p];
                    carry = false;
                }
            }
        }
        places = 18;
        while (places > 0 && frac[places - 1] == '0') --places;
        std::memcpy(fixed + 2, frac, static_cast<std::size_t>(places));
    }
    const std::string_view fixed_text = carry ? std::string_view("1")
                                        : places == 0 ? std::string_view("0")
                                                      : std::string_view(fixed, static_cast<std::size_t>(places + 2));
    // Scientific: fourteen fraction digits, thirteen for exponents below -99.
    char digits[16];
    std::memcpy(digits, d.digits.data(), static_cast<std::size_t>(k));
    int n = k;
    int e = d.exponent;
    if (e < -99 && n > 14) {
        n = 14;
        bool up = digits[14] >= '5';
        for (int i = 13; i >= 0 && up; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                up = false;
            }
        }
        if (up) {
            digits[0] = '1';
            n = 1;
            ++e;
        }
        while (n > 1 && digits[n - 1] == '0') --n;
    }
    char sci[32];
    int len = 0;
    sci[len++] = digits[0];
    if (n > 1) {
        sci[len++] = '.';
        std::memcpy(sci + len, digits + 1, static_cast<std::size_t>(n - 1));
        len += n - 1;
    }
    sci[len++] = 'E';
    sci[len++] = '-';
    const int a = -e;
    if (a >= 100) sci[len++] = static_cast<char>('0' + a / 100);
    sci[len++] = static_cast<char>('0' + a / 10 % 10);
    sci[len++] = static_cast<char>('0' + a % 10);
    const std::string_view sci_text(sci, static_cast<std::size_t>(len));
    // The fixed form differs from the digits by at least a unit of their last
    // place, more than twice a double's spacing here, so it never reads back
    // as x: an exponent form that does wins without a second reading.
    const double sci_distance = distance_of(sci_text, x);
    if (sci_distance == 0) return std::string(sci_text);
    return std::string(sci_distance < distance_of(fixed_text, x) ? sci_text : fixed_text);
}

}  // namespace

DecimalDigits decimal_digits(double x) {
    const RawDigits r = fifteen_digits(x);
    return DecimalDigits{std::string(r.d, static_cast<std::size_t>(r.n)), r.e};
}

DecimalDigits shortest_digits(double x) {
    const base::numtext::Decimal d = base::numtext::shortest_decimal(x);
    return DecimalDigits{d.digits, d.point - 1};
}

RoundedDigits round_digits(const DecimalDigits& d, int fraction_digits) {
    // Place p holds digit index exponent - p; places run from the highest
    // integer place down to -fraction_digits.
    const int top = std::max(d.exponent, 0);
    const int n = static_cast<int>(d.digits.size());
    std::string all;
    all.reserve(static_cast<std::size_t>(top + 2 + fraction_digits));
    for (int p = top; p >= -fraction_digits; --p) {
        const int i = d.exponent - p;
        all.push_back(i >= 0 && i < n ? d.digits[static_cast<std::size_t>(i)] : '0');
    }
    const int dropped = d.exponent + fraction_digits + 1;
    if (dropped >= 0 && dropped < n && d.digits[static_cast<std::size_t>(dropped)] >= '5') {
        std::size_t k = all.size();
        bool carry = true;
        while (carry && k > 0) {
            --k;
            if (all[k] == '9') {
                all[k] = '0';
            } else {
                ++all[k];
                carry = false;
            }
        }
        if (carry) all.insert(all.begin(), '1');
    }
    RoundedDigits r;
    const std::size_t int_len = all.size() - static_cast<std::size_t>(fraction_digits);
    std::size_t first = 0;
    while (first < int_len && all[first] == '0') ++first;
    r.integer = all.substr(first, int_len - first);
    r.fraction = all.substr(int_len);
    return r;
}

std::string general_number_text(double x, unsigned width) {
    if (x == 0) return "0";
    if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : "inf";
    // Whole numbers that fit the width print as they are.
    if (x < 1e15 && width >= 17 && x == std::floor(x)) {
        return base::numtext::integer(static_cast<std::int64_t>(x));
    }
    // A number that is n / 10^4 to the last bit has the digits of n as its
    // correctly rounded fifteen (at most fifteen, and within half a unit of
    // x); they print as they stand.
    if (width == 20 && x >= 1e-4 && x < 1e11) {
        const double scaled = std::round(x * 1e4);
        if (scaled / 1e4 == x) {
            std::string out = base::numtext::integer(static_cast<std::int64_t>(scaled));
            if (out.size() < 5) out.insert(0, 5 - out.size(), '0');
            const std::size_t int_len = out.size() - 4;
            std::size_t end = out.size();
            while (end > int_len && out[end - 1] == '0') --end;
            out.resize(end);
            if (end > int_len) out.insert(int_len, 1, '.');
            return out;
        }
    }
    const RawDigits raw = fifteen_digits(x);
    if (width == 20) {
        // Where the fixed form keeps every digit, it is the text: from 10^0 to
        // 10^19 it wins outright, and below 1 it reads back as exactly as the
        // exponent form, which then holds the same digits.
        const int k = raw.n;
        const int e = raw.e;
        char out[24];
        int len = 0;
        if (e >= 0 && e <= 19) {
            for (int i = 0; i <= e; ++i) out[len++] = i < k ? raw.d[i] : '0';
            if (k > e + 1) {
                out[len++] = '.';
                for (int i = e + 1; i < k; ++i) out[len++] = raw.d[i];
            }
            return std::string(out, static_cast<std::size_t>(len));
        }
        if (e < 0 && -e - 1 + k <= 18) {
            out[len++] = '0';
            out[len++] = '.';
            for (int i = 0; i < -e - 1; ++i) out[len++] = '0';
            for (int i = 0; i < k; ++i) out[len++] = raw.d[i];
            return std::string(out, static_cast<std::size_t>(len));
        }
    }
    const DecimalDigits d{std::string(raw.d, static_cast<std::size_t>(raw.n)), raw.e};
    if (width == 20) {
        if (d.exponent < 0) return small_number_text(d, x);
    }
    const std::string sci = scientific_text(d, width);
    std::optional<std::string> fixed = fixed_text(d, width);
    if (!fixed) return sci;
    if (d.exponent >= 0) return *fixed;
    return distance_of(sci, x) < distance_of(*fixed, x) ? sci : *fixed;
}

std::string value_to_text(const ExcelValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ExcelValue::Blank>) {
                return {};
            } else if constexpr (std::is_same_v<T, ExcelValue::Number>) {
                if (!(x.value < 0)) return general_number_text(x.value, 20);
                std::string out = general_number_text(-x.value, 20);
                out.insert(out.begin(), '-');
                return out;
            } else if constexpr (std::is_same_v<T, ExcelValue::Text>) {
                return x.value;
            } else if constexpr (std::is_same_v<T, ExcelValue::Logical>) {
                return x.value ? "TRUE" : "FALSE";
            } else if constexpr (std::is_same_v<T, ExcelValue::Error>) {
                return std::string(value::error_text(x.kind));
            } else {
                return x.record->shown;
            }
        },
        v.value);
}

Ordering compare_text_ci(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(a[i]);
        const unsigned char y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return sign_of(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

Ordering compare_text_ci(const ExcelValue& a, const ExcelValue& b) {
    const auto* ta = get<ExcelValue::Text>(a);
    const auto* tb = get<ExcelValue::Text>(b);
    if (ta && tb) return compare_text_ci(ta->value, tb->value);
    return compare_text_ci(value_to_text(a), value_to_text(b));
}

Ordering compare_lookup_values(const ExcelValue& a, const ExcelValue& b) {
    auto cls = [](const ExcelValue& v) -> int {
        switch (v.tag()) {
            case 0:
            case 1: return 0;
            case 2: return 1;
            case 3: return 2;
            default: return 3;
        }
    };
    const int ca = cls(a);
    const int cb = cls(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case 0: {
            const double x = get<ExcelValue::Number>(a) ? get<ExcelValue::Number>(a)->value : 0.0;
            const double y = get<ExcelValue::Number>(b) ? get<ExcelValue::Number>(b)->value : 0.0;
            if (x < y) return -1;
            if (x > y) return 1;
            return 0;
        }
        case 1: return compare_text_ci(get<ExcelValue::Text>(a)->value, get<ExcelValue::Text>(b)->value);
        case 2: {
            const bool x = get<ExcelValue::Logical>(a)->value;
            const bool y = get<ExcelValue::Logical>(b)->value;
            return sign_of(static_cast<int>(x) - static_cast<int>(y));
        }
        default: return 0;
    }
}

Ordering value_key_cmp(const ExcelValue& a, const ExcelValue& b) {
    auto cls = [](const ExcelValue& v) -> int {
        switch (v.tag()) {
            case 1: return 0;
            case 2:
            case 5:
            case 6: return 1;
            case 3: return 2;
            case 4: return 3;
            default: return 4;
        }
    };
    const int ca = cls(a);
    const int cb = cls(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case 0: {
            const auto x = total_order_key(get<ExcelValue::Number>(a)->value);
            const auto y = total_order_key(get<ExcelValue::Number>(b)->value);
            return sign_of((x > y) - (x < y));
        }
        case 1: {
            const auto* ta = get<ExcelValue::Text>(a);
            const auto* tb = get<ExcelValue::Text>(b);
            if (ta && tb) return compare_text_ci(ta->value, tb->value);
            if (ta || tb || a.tag() != b.tag()) return 0;
            const std::string& x = *caption_of(a);
            const std::string& y = *caption_of(b);
            if (const Ordering c = compare_text_ci(x, y); c != 0) return c;
            return sign_of(x.compare(y));
        }
        case 2: {
            const bool x = get<ExcelValue::Logical>(a)->value;
            const bool y = get<ExcelValue::Logical>(b)->value;
            return sign_of(static_cast<int>(x) - static_cast<int>(y));
        }
        case 3: {
            const auto x = static_cast<int>(get<ExcelValue::Error>(a)->kind);
            const auto y = static_cast<int>(get<ExcelValue::Error>(b)->kind);
            return sign_of(x - y);
        }
        default: return 0;
    }
}

bool values_equal(const ExcelValue* a, const ExcelValue* b) {
    static const ExcelValue kBlank;
    const ExcelValue& x = a ? *a : kBlank;
    const ExcelValue& y = b ? *b : kBlank;
    if (x.tag() != y.tag()) return false;
    if (const auto* tx = get<ExcelValue::Text>(x)) {
        const std::string& s = tx->value;
        const std::string& t = get<ExcelValue::Text>(y)->value;
        return s.size() == t.size() && compare_text_ci(s, t) == 0;
    }
    // Every other variant compares as value equality does.
    return x == y;
}

bool lines_equal(const RangeValue& array, std::size_t i, std::size_t j, bool by_columns) {
    const std::size_t count = by_columns ? array.rows : array.columns;
    auto at = [&](std::size_t r, std::size_t c) -> const ExcelValue* {
        // 1-based (r, c) at row-major index (r - 1) * columns + (c - 1).
        if (r == 0 || c == 0 || r > array.rows || c > array.columns) return nullptr;
        const std::size_t index = (r - 1) * array.columns + (c - 1);
        return index < array.values.size() ? &array.values[index] : nullptr;
    };
    for (std::size_t k = 1; k <= count; ++k) {
        const ExcelValue* a = by_columns ? at(k, i) : at(i, k);
        const ExcelValue* b = by_columns ? at(k, j) : at(j, k);
        if (!values_equal(a, b)) return false;
    }
    return true;
}

bool has_wildcards(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*' || c == '?') return true;
        if (c == '~' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '?' || text[i + 1] == '~')) {
            return true;
        }
    }
    return false;
}

bool wildcard_match(std::string_view text, std::string_view pattern) {
    const std::vector<char32_t> t = scalars_of(text);
    const std::vector<char32_t> raw = scalars_of(pattern);
    std::vector<PatternItem> p;
    p.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char32_t c = raw[i];
        if (c == '~' && i + 1 < raw.size() && (raw[i + 1] == '*' || raw[i + 1] == '?' || raw[i + 1] == '~')) {
            p.push_back({raw[++i], PatternItem::Literal});
        } else if (c == '*') {
            p.push_back({c, PatternItem::Star});
        } else if (c == '?') {
            p.push_back({c, PatternItem::One});
        } else {
            p.push_back({c, PatternItem::Literal});
        }
    }
    // Each character is folded once; the backtracking below compares often.
    const std::vector<Folded> tf = folded_all(t);
    std::vector<Folded> pf;
    pf.reserve(p.size());
    for (const PatternItem& item : p) pf.push_back(item.kind == PatternItem::Literal ? folded(item.c) : Folded{});
    auto matches = [&](std::size_t ti, std::size_t pi) { return t[ti] == p[pi].c || tf[ti] == pf[pi]; };
    std::size_t ti = 0;
    std::size_t pi = 0;
    std::optional<std::size_t> star;  // pattern index after the last "*"
    std::size_t star_text = 0;        // text index that "*" has absorbed up to
    while (ti < t.size()) {
        if (pi < p.size() && p[pi].kind == PatternItem::Star) {
            star = ++pi;
            star_text = ti;
            continue;
        }
        if (pi < p.size() && (p[pi].kind == PatternItem::One || matches(ti, pi))) {
            ++ti;
            ++pi;
            continue;
        }
        if (!star) return false;
        pi = *star;
        ti = ++star_text;
    }
    while (pi < p.size() && p[pi].kind == PatternItem::Star) ++pi;
    return pi == p.size();
}

std::vector<ExcelValue> blank_to_zero_values(std::vector<ExcelValue> values, bool from_reference) {
    if (from_reference) return values;
    for (ExcelValue& v : values) {
        if (v.tag() == 0) v = ExcelValue::number(0);
    }
    return values;
}

void collect_tocol_values(const RangeValue& array, bool skip_blanks, bool skip_errors, bool scan_by_column,
                          std::vector<ExcelValue>& out) {
    auto visit = [&](std::size_t r, std::size_t c) {
        const std::size_t index = r * array.columns + c;
        const bool stored = index < array.values.size();
        const ExcelValue* v = stored ? &array.values[index] : nullptr;
        const bool blank = v == nullptr || v->tag() == 0;
        if (blank) {
            if (!skip_blanks) out.push_back(ExcelValue::number(0));
            return;
        }
        if (skip_errors && v->tag() == 4) return;
        out.push_back(*v);
    };
    if (scan_by_column) {
        for (std::size_t c = 0; c < array.columns; ++c)
            for (std::size_t r = 0; r < array.rows; ++r) visit(r, c);
    } else {
        for (std::size_t r = 0; r < array.rows; ++r)
            for (std::size_t c = 0; c < array.columns; ++c) visit(r, c);
    }
}

}  // namespace pelkxl_calc::evaluator::value_utils
