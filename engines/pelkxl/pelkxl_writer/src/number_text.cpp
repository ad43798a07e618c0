#include "pelkxl_writer/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/numtext.hpp"

namespace pelkxl_writer::number_text {

namespace {

std::int64_t saturating_i64(double v) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

char* write_number_chars(char* p, double v) {
    if (!std::isfinite(v)) return p;
    const std::int64_t n = saturating_i64(v);
    if (static_cast<double>(n) == v) {
        std::uint64_t u = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
        if (n < 0) *p++ = '-';
        char digits[20];
        char* d = digits + sizeof digits;
        do {
            *--d = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        const std::size_t len = std::size_t(digits + sizeof digits - d);
        std::memcpy(p, d, len);
        return p + len;
    }
    // value = 0.DIGITS x 10^point, written without an exponent.
    const base::numtext::Decimal dec = base::numtext::shortest_decimal(v);
    if (dec.negative) *p++ = '-';
    const int len = int(dec.digits.size());
    if (dec.point <= 0) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', std::size_t(-dec.point));
        p += -dec.point;
        std::memcpy(p, dec.digits.data(), std::size_t(len));
        return p + len;
    }
    if (dec.point >= len) {
        std::memcpy(p, dec.digits.data(), std::size_t(len));
        p += len;
        std::memset(p, '0', std::size_t(dec.point - len));
        return p + (dec.point - len);
    }
    std::memcpy(p, dec.digits.data(), std::size_t(dec.point));
    p += dec.point;
    *p++ = '.';
    std::memcpy(p, dec.digits.data() + dec.point, std::size_t(len - dec.point));
    return p + (len - dec.point);
}

bool write_number_text(std::string& out, double v) {
    if (!std::isfinite(v)) return false;
    char buf[kMaxNumberText];
    out.append(buf, std::size_t(write_number_chars(buf, v) - buf));
    return true;
}

}  // namespace pelkxl_writer::number_text
