#include "pelkxl_writer/number_text.hpp"

#include <cmath>
#include <cstdint>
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

bool write_number_text(std::string& out, double v) {
    if (!std::isfinite(v)) return false;
    const std::int64_t n = saturating_i64(v);
    if (static_cast<double>(n) == v) {
        out += base::numtext::integer(n);
    } else {
        out += base::numtext::plain(v);
    }
    return true;
}

}  // namespace pelkxl_writer::number_text
