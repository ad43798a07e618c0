#include "pelkxl_core/test_epoch.hpp"

#include <cstdlib>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "date_util.hpp"

namespace pelkxl_core::test_epoch {

std::optional<std::int64_t> parse_seconds(std::string_view text, Trim trim) {
    if (!base::utf8::valid(text)) return std::nullopt;
    if (trim == Trim::WhiteSpace) text = base::utf8::trim_white_space(text);
    auto v = base::numtext::parse_i64(text, base::numtext::IntGrammar{.allow_plus = true, .radix = 10});
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::int64_t> read_seconds(Trim trim) {
    const char* raw = std::getenv(kVariable);
    if (raw == nullptr) return std::nullopt;
    return parse_seconds(raw, trim);
}

std::optional<cell::DateTime> datetime_of_seconds(std::int64_t seconds) {
    const std::int64_t days = date_util::floor_div(seconds, 86'400);
    const std::int64_t secs = seconds - days * 86'400;
    auto date = cell::civil_from_days(days);
    if (!date) return std::nullopt;
    return cell::DateTime{*date, static_cast<std::uint32_t>(secs), 0};
}

}  // namespace pelkxl_core::test_epoch
