// UTC instants by plain calendar arithmetic.
#include <fmt/format.h>

#include "base/numtext.hpp"
#include "pelk/exec.hpp"

namespace pelk::exec {
namespace {

// Years beyond this magnitude would overflow the seconds; none is a valid instant.
constexpr std::int64_t kMaxYear = 100000000000;  // 1e11 years: 3.2e18 s, inside 64 bits

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits only, at most 18 of them after leading zeros are counted.
std::optional<std::int64_t> unsigned_field(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    auto v = base::numtext::parse_i64(s, {.allow_plus = false});
    if (!v) return std::nullopt;
    return *v;
}

// Splits `s` at `sep` into exactly three fields.
bool split3(std::string_view s, char sep, std::string_view (&out)[3]) {
    for (int i = 0; i < 2; ++i) {
        std::size_t at = s.find(sep);
        if (at == std::string_view::npos) return false;
        out[i] = s.substr(0, at);
        s.remove_prefix(at + 1);
    }
    if (s.find(sep) != std::string_view::npos) return false;
    out[2] = s;
    return true;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;                                              // [0, 399]
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;           // [0, 365]
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;                                          // [0, 146096]
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;     // [0, 399]
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                   // [0, 365]
    const std::int64_t mp = (5 * doy + 2) / 153;                                        // [0, 11]
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return {y, m, d};
}

UtcInstant parse_utc_instant(std::string_view text) {
    if (!text.ends_with('Z')) return {};
    text.remove_suffix(1);
    const std::size_t t = text.find('T');
    if (t == std::string_view::npos) return {};
    std::string_view date = text.substr(0, t), time = text.substr(t + 1);

    std::string_view dp[3];
    if (!split3(date, '-', dp)) return {};
    std::string_view year_text = dp[0];
    if (year_text.starts_with('+')) year_text.remove_prefix(1);
    auto year = unsigned_field(year_text);
    auto month = unsigned_field(dp[1]);
    auto day = unsigned_field(dp[2]);
    if (!year || !month || !day || *year > kMaxYear) return {};
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return {};

    if (std::size_t dot = time.find('.'); dot != std::string_view::npos) time = time.substr(0, dot);
    std::string_view tp[3];
    if (!split3(time, ':', tp)) return {};
    auto hour = unsigned_field(tp[0]);
    auto minute = unsigned_field(tp[1]);
    auto second = unsigned_field(tp[2]);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) return {};

    const std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second;
    // The date read back from the seconds must be the date given: no 2023-02-29,
    // no leap second carried into the next day.
    const std::int64_t back = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    if (civil_from_days(back) != CivilDate{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)})
        return {};
    return {true, seconds};
}

std::string format_utc_instant(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) rest += 86400, days -= 1;
    const CivilDate c = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, rest / 3600, rest / 60 % 60,
                       rest % 60);
}

}  // namespace pelk::exec
