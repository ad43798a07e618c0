#include "pelkxl_core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/ascii.hpp"

namespace pelkxl_core::format {

namespace {

std::size_t utf8_len(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// What the classification needs to know of the bracket-stripped code.
struct StrippedFacts {
    bool currency = false;  // $ € £ ¥
    bool percent = false;
    bool exponent = false;  // E+ or E-
    bool dot = false;
    bool digit_mark = false;  // 0 or #
};

StrippedFacts stripped_facts(std::string_view code) {
    StrippedFacts f;
    int depth = 0;
    char prev = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '[') {
            ++depth;
            continue;
        }
        if (depth > 0) {
            if (c == ']') --depth;
            continue;
        }
        switch (c) {
            case '$': f.currency = true; break;
            case '%': f.percent = true; break;
            case '.': f.dot = true; break;
            case '0':
            case '#': f.digit_mark = true; break;
            case '+':
            case '-':
                if (prev == 'E') f.exponent = true;
                break;
            default: break;
        }
        if (c == '\xE2' && code.substr(i, 3) == "\xE2\x82\xAC") f.currency = true;  // €
        if (c == '\xC2' && (code.substr(i, 2) == "\xC2\xA3" || code.substr(i, 2) == "\xC2\xA5")) f.currency = true;
        prev = c;
    }
    return f;
}

struct SkeletonFacts {
    bool y = false, d = false, mmm = false, h = false, colon_mm = false, colon = false;
};

SkeletonFacts skeleton_facts(std::string_view code) {
    SkeletonFacts f;
    char p1 = 0, p2 = 0;  // last two skeleton characters, lower-cased
    auto emit = [&](char c) {
        c = base::ascii::to_lower(c);
        switch (c) {
            case 'y': f.y = true; break;
            case 'd': f.d = true; break;
            case 'h': f.h = true; break;
            case ':': f.colon = true; break;
            case 'm':
                if (p1 == 'm' && p2 == 'm') f.mmm = true;
                if (p1 == 'm' && p2 == ':') f.colon_mm = true;
                break;
            default: break;
        }
        p2 = p1;
        p1 = c;
    };
    int depth = 0;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (depth > 0) {
            if (c == '[') ++depth;
            else if (c == ']') --depth;
            ++i;
            continue;
        }
        if (c == '[') {
            depth = 1;
            ++i;
        } else if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
        } else if (c == '*' || c == '\\' || c == '_') {
            if (i + 1 >= code.size()) break;
            i += 1 + utf8_len(static_cast<unsigned char>(code[i + 1]));
        } else {
            emit(c);
            ++i;
        }
    }
    return f;
}

// Rounds half away from zero and saturates; NaN gives 0.
std::int64_t round_i64(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::uint64_t round_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    const double r = std::round(x);
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

bool non_finite(double x, std::string& out) {
    if (std::isnan(x)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

void append_fixed(std::string& out, double x, int decimals) {
    if (non_finite(x, out)) return;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void append_grouped(std::string& out, std::uint64_t n) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    const std::size_t len = static_cast<std::size_t>(r.ptr - digits);
    std::size_t first = len % 3 == 0 ? 3 : len % 3;
    out.append(digits, first);
    for (std::size_t i = first; i < len; i += 3) {
        out.push_back(',');
        out.append(digits + i, 3);
    }
}

void append_int(std::string& out, std::int64_t n) {
    if (n < 0) out.push_back('-');
    const std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n)
                                    : static_cast<std::uint64_t>(n);
    append_grouped(out, mag);
}

void append_percent(std::string& out, double x) {
    append_fixed(out, x * 100.0, 1);
    out.push_back('%');
}

void append_currency(std::string& out, std::string_view code, double v) {
    std::string_view symbol = "$";
    bool space = false;
    if (auto tag = currency_tag(code)) {
        symbol = tag->first;
        space = tag->second;
    } else if (code.find("\xE2\x82\xAC") != std::string_view::npos) {
        symbol = "\xE2\x82\xAC";
    } else if (code.find("\xC2\xA3") != std::string_view::npos) {
        symbol = "\xC2\xA3";
    } else if (code.find("\xC2\xA5") != std::string_view::npos) {
        symbol = "\xC2\xA5";
    }
    if (v < 0) out.push_back('-');
    out += symbol;
    if (space) out.push_back(' ');
    const std::uint64_t c = round_u64(std::fabs(v) * 100.0);
    append_grouped(out, c / 100);
    out.push_back('.');
    const auto cents = static_cast<unsigned>(c % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
}

void append_scientific(std::string& out, double x) {
    if (non_finite(x, out)) return;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 4);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    out += s.substr(0, e);
    out.push_back('E');
    std::string_view exp = s.substr(e + 1);
    bool neg = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        neg = exp[0] == '-';
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    if (neg) out.push_back('-');
    out += exp;
}

void append_general_float(std::string& out, double x) {
    if (non_finite(x, out)) return;
    if (std::fabs(x) < 1e15 && std::trunc(x) == x) {
        append_fixed(out, x, 1);
        return;
    }
    const std::size_t start = out.size();
    append_fixed(out, x, 6);
    while (out.size() > start && out.back() == '0') out.pop_back();
    if (out.size() > start && out.back() == '.') out.pop_back();
}

void append_2(std::string& out, unsigned v) {
    out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void append_date(std::string& out, const cell::CalendarDate& d) {
    std::int64_t y = d.year;
    if (y > 9999) out.push_back('+');
    if (y < 0) {
        out.push_back('-');
        y = -y;
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, y);
    for (auto n = r.ptr - buf; n < 4; ++n) out.push_back('0');
    out.append(buf, r.ptr);
    out.push_back('-');
    append_2(out, d.month);
    out.push_back('-');
    append_2(out, d.day);
}

void append_time(std::string& out, std::uint32_t secs, bool leap) {
    append_2(out, secs / 3600);
    out.push_back(':');
    append_2(out, secs / 60 % 60);
    out.push_back(':');
    append_2(out, secs % 60 + (leap ? 1 : 0));
}

}  // namespace


std::optional<std::pair<std::string_view, bool>> currency_tag(std::string_view code) {
    std::size_t from = 0;
    while (true) {
        const std::size_t open = code.find("[$", from);
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t body = open + 2;
        const std::size_t close = code.find(']', body);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view inner = code.substr(body, close - body);
        const std::size_t dash = inner.find('-');
        std::string_view symbol = dash == std::string_view::npos ? inner : inner.substr(0, dash);
        if (!symbol.empty()) {
            const bool space = close + 1 < code.size() && code[close + 1] == ' ';
            return std::pair{symbol, space};
        }
        from = close + 1;
    }
}

FormatClass classify_format(std::string_view code) {
    if (code.empty()) return FormatClass::General;
    if (code.size() == 7 && base::ascii::equals_ignore_case(code, "general")) return FormatClass::General;
    if (code == "@") return FormatClass::Text;
    if (currency_tag(code)) return FormatClass::Currency;
    const StrippedFacts st = stripped_facts(code);
    if (st.currency) return FormatClass::Currency;
    if (st.percent) return FormatClass::Percent;
    if (st.exponent) return FormatClass::Scientific;
    const SkeletonFacts sk = skeleton_facts(code);
    const bool date_part = sk.y || sk.d || sk.mmm;
    if (sk.h || sk.colon_mm) return date_part ? FormatClass::DateTime : FormatClass::Time;
    if (date_part) return sk.colon ? FormatClass::DateTime : FormatClass::Date;
    if (sk.colon) return FormatClass::Time;
    if (st.dot) return FormatClass::Decimal;
    if (st.digit_mark) return FormatClass::Integer;
    return FormatClass::General;
}

std::string group_thousands(std::uint64_t n) {
    std::string out;
    append_grouped(out, n);
    return out;
}

std::string format_cell(const cell::Cell& c) {
    const FormatClass cls = c.number_format ? classify_format(*c.number_format) : FormatClass::General;
    const std::string_view code = c.number_format ? std::string_view(*c.number_format) : std::string_view();
    std::string out;
    struct Visitor {
        std::string& out;
        FormatClass cls;
        std::string_view code;

        void operator()(const cell::Empty&) const {}
        void operator()(const cell::String& s) const { out = s.text; }
        void operator()(const cell::ErrorValue& e) const { out = e.text; }
        void operator()(const cell::Bool& b) const { out = b.value ? "TRUE" : "FALSE"; }
        void operator()(const cell::Int& i) const {
            if (cls == FormatClass::Percent) {
                append_percent(out, static_cast<double>(i.value));
            } else if (cls == FormatClass::Currency) {
                append_currency(out, code, static_cast<double>(i.value));
            } else {
                append_int(out, i.value);
            }
        }
        void operator()(const cell::Float& f) const {
            switch (cls) {
                case FormatClass::Integer: append_int(out, round_i64(f.value)); break;
                case FormatClass::Percent: append_percent(out, f.value); break;
                case FormatClass::Currency: append_currency(out, code, f.value); break;
                case FormatClass::Scientific: append_scientific(out, f.value); break;
                default: append_general_float(out, f.value); break;
            }
        }
        void operator()(const cell::Date& d) const { append_date(out, d.date); }
        void operator()(const cell::DateTime& dt) const {
            cell::CalendarDate date = dt.date;
            std::uint32_t secs = dt.secs;
            bool leap = dt.nanos >= 1'000'000'000u;
            if (dt.nanos % 1'000'000'000u >= 500'000'000u) {
                std::uint32_t next = secs + 1;
                if (next >= 86'400) {
                    if (auto tomorrow = cell::add_days(date, 1)) {
                        date = *tomorrow;
                        secs = next - 86'400;
                        leap = false;
                    }
                } else {
                    secs = next;
                    leap = false;
                }
            }
            append_date(out, date);
            out.push_back(' ');
            append_time(out, secs, leap);
        }
        void operator()(const cell::Time& t) const {
            std::uint32_t secs = t.secs;
            bool leap = t.nanos >= 1'000'000'000u;
            if (t.nanos % 1'000'000'000u >= 500'000'000u) {
                secs = (secs + 1) % 86'400;
                leap = false;
            }
            append_time(out, secs, leap);
        }
    };
    std::visit(Visitor{out, cls, code}, c.value);
    return out;
}

}  // namespace pelkxl_core::format
