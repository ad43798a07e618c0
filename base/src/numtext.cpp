#include "base/numtext.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/ascii.hpp"

namespace base::numtext {

namespace {
// "NaN", "inf" and "-inf", as every text form here writes them.
const char* non_finite_word(double v) { return std::isnan(v) ? "NaN" : v < 0 ? "-inf" : "inf"; }
}  // namespace

Decimal shortest_decimal(double v) {
    Decimal d;
    d.negative = std::signbit(v);
    if (v == 0.0) {
        d.digits = "0";
        d.point = 1;
        return d;
    }
    char buf[64];
    // Scientific form of the shortest round-trip digits: "-d.ddde-XX".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    auto e = s.find('e');
    std::string_view mant = s.substr(0, e);
    int exp10 = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
    for (char c : mant)
        if (c != '.') d.digits.push_back(c);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    d.point = exp10 + 1;
    return d;
}

std::string json_float(double v) {
    if (!std::isfinite(v)) return "null";
    Decimal d = shortest_decimal(v);
    std::string out;
    if (d.negative) out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    const int e = d.point;
    if (v == 0.0) {
        out += "0.0";
    } else if (e > 0 && e <= 16) {
        if (n <= e) {
            out += d.digits;
            out.append(static_cast<std::size_t>(e - n), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(e));
            out.push_back('.');
            out.append(d.digits, static_cast<std::size_t>(e), std::string::npos);
        }
    } else if (e > -5 && e <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-e), '0');
        out += d.digits;
    } else {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.digits, 1, std::string::npos);
        }
        out.push_back('e');
        out += integer(static_cast<std::int64_t>(e - 1));
    }
    return out;
}

std::string plain(double v, bool point_zero) {
    if (!std::isfinite(v)) return non_finite_word(v);
    const Decimal d = shortest_decimal(v);
    std::string out;
    if (d.negative) out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        if (point_zero) out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(d.point), std::string::npos);
    }
    return out;
}

std::string shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return non_finite_word(v);
    if (decimals < 0) decimals = 0;
    std::string out(400 + static_cast<std::size_t>(decimals), '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

std::string scientific(double v, int decimals) {
    if (!std::isfinite(v)) return non_finite_word(v);
    if (decimals < 0) decimals = 0;
    std::string out(64 + static_cast<std::size_t>(decimals), '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::scientific, decimals);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

std::string_view scientific_into(double v, int decimals, ScientificBuffer& buf) {
    if (!std::isfinite(v)) return non_finite_word(v);
    decimals = decimals < 0 ? 0 : decimals > 17 ? 17 : decimals;
    auto r = std::to_chars(buf.data, buf.data + sizeof buf.data, v, std::chars_format::scientific, decimals);
    return std::string_view(buf.data, static_cast<std::size_t>(r.ptr - buf.data));
}

std::string integer(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string integer(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string_view message(NumError e) {
    switch (e) {
        case NumError::Empty: return "cannot parse integer from empty string";
        case NumError::InvalidDigit: return "invalid digit found in string";
        case NumError::PosOverflow: return "number too large to fit in target type";
        case NumError::NegOverflow: return "number too small to fit in target type";
        case NumError::FloatEmpty: return "cannot parse float from empty string";
        case NumError::FloatInvalid: return "invalid float literal";
    }
    return "invalid number";
}

namespace {

using ascii::is_digit;

// Value of a digit in base 10 or 16, or `radix` when it is none.
unsigned digit_value(char c, unsigned radix) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (radix == 16) {
        const char l = ascii::to_lower(c);
        if (l >= 'a' && l <= 'f') return static_cast<unsigned>(l - 'a' + 10);
    }
    return radix;
}

// Magnitude accumulation with overflow check; digits only.
template <typename U>
std::expected<U, NumError> parse_magnitude(std::string_view s, U limit, unsigned radix) {
    if (s.empty()) return std::unexpected(NumError::InvalidDigit);
    U v = 0;
    bool overflow = false;
    for (char c : s) {
        const unsigned dv = digit_value(c, radix);
        if (dv >= radix) return std::unexpected(NumError::InvalidDigit);
        U d = static_cast<U>(dv);
        if (!overflow && (v > (limit - d) / radix)) overflow = true;
        if (!overflow) v = v * radix + d;
    }
    if (overflow) return std::unexpected(NumError::PosOverflow);
    return v;
}

}  // namespace

std::expected<std::uint64_t, NumError> parse_u64(std::string_view s, IntGrammar g) {
    if (s.empty()) return std::unexpected(NumError::Empty);
    if (s[0] == '+' && g.allow_plus) s.remove_prefix(1);
    return parse_magnitude<std::uint64_t>(s, std::numeric_limits<std::uint64_t>::max(), g.radix);
}

std::expected<std::int64_t, NumError> parse_i64(std::string_view s, IntGrammar g) {
    if (s.empty()) return std::unexpected(NumError::Empty);
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    } else if (s[0] == '+' && g.allow_plus) {
        s.remove_prefix(1);
    }
    const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    auto m = parse_magnitude<std::uint64_t>(s, limit, g.radix);
    if (!m) {
        if (m.error() == NumError::PosOverflow && neg) return std::unexpected(NumError::NegOverflow);
        return std::unexpected(m.error());
    }
    if (neg) return static_cast<std::int64_t>(0 - *m);
    return static_cast<std::int64_t>(*m);
}

std::expected<std::uint32_t, NumError> parse_u32(std::string_view s, IntGrammar g) {
    auto v = parse_u64(s, g);
    if (!v) return std::unexpected(v.error());
    if (*v > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(NumError::PosOverflow);
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::int32_t, NumError> parse_i32(std::string_view s, IntGrammar g) {
    auto v = parse_i64(s, g);
    if (!v) return std::unexpected(v.error());
    if (*v > std::numeric_limits<std::int32_t>::max()) return std::unexpected(NumError::PosOverflow);
    if (*v < std::numeric_limits<std::int32_t>::min()) return std::unexpected(NumError::NegOverflow);
    return static_cast<std::int32_t>(*v);
}

std::expected<double, NumError> parse_f64(std::string_view s, FloatGrammar g) {
    if (s.empty()) return std::unexpected(NumError::FloatEmpty);
    std::string_view body = s;
    bool neg = false;
    if (body[0] == '-') {
        neg = true;
        body.remove_prefix(1);
    } else if (body[0] == '+' && g.allow_plus && !g.json) {
        body.remove_prefix(1);
    }
    if (g.allow_inf_nan && !g.json) {
        if (ascii::equals_ignore_case(body, "inf") || ascii::equals_ignore_case(body, "infinity"))
            return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        if (ascii::equals_ignore_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    }
    // Validate the grammar and find the significant digits and exponent.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    const std::size_t int_start = i;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    if (g.json && int_digits > 1 && body[int_start] == '0') return std::unexpected(NumError::FloatInvalid);
    bool has_point = false;
    if (i < body.size() && body[i] == '.') {
        has_point = true;
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::unexpected(NumError::FloatInvalid);
    if (g.json && (int_digits == 0 || (has_point && frac_digits == 0)))
        return std::unexpected(NumError::FloatInvalid);
    long long exp_value = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            eneg = body[i] == '-';
            ++i;
        }
        std::size_t estart = i;
        while (i < body.size() && is_digit(body[i])) {
            if (exp_value < 100000000) exp_value = exp_value * 10 + (body[i] - '0');
            ++i;
        }
        if (i == estart) return std::unexpected(NumError::FloatInvalid);
        if (eneg) exp_value = -exp_value;
    }
    if (i != body.size()) return std::unexpected(NumError::FloatInvalid);

    double v = 0.0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude:
        // position of the first non-zero significant digit plus the exponent.
        long long lead = 0;  // decimal exponent of the leading non-zero digit
        bool found = false;
        long long pos = static_cast<long long>(int_digits) - 1;
        for (std::size_t k = 0; k < body.size() && !found; ++k) {
            char c = body[k];
            if (c == '.') continue;
            if (c == 'e' || c == 'E') break;
            if (c != '0') {
                lead = pos;
                found = true;
            }
            --pos;
        }
        if (!found || lead + exp_value < 0)
            v = 0.0;
        else
            v = std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::unexpected(NumError::FloatInvalid);
    }
    return neg ? -v : v;
}

}  // namespace base::numtext
