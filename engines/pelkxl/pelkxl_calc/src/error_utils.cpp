#include "pelkxl_calc/evaluator/error_utils.hpp"

#include "base/ascii.hpp"

namespace pelkxl_calc::evaluator::error_utils {

namespace {

// Names without their leading "#" and trailing "!", in kind order.
constexpr std::string_view kBareNames[value::kErrorKindCount] = {
    "NULL", "DIV/0", "VALUE", "REF",     "NAME?",  "NUM",  "N/A",     "CALC",
    "SPILL", "GETTING_DATA", "BLOCKED", "FIELD", "CONNECT", "BUSY", "UNKNOWN",
};

bool equals_upper(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (base::ascii::to_upper(text[i]) != name[i]) return false;
    }
    return true;
}

}  // namespace

value::ErrorKind parse_error_literal(std::string_view text) {
    if (const auto hash = text.rfind('#'); hash != std::string_view::npos) text = text.substr(hash);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    while (!text.empty() && text.back() == '!') text.remove_suffix(1);
    for (std::size_t k = 0; k < value::kErrorKindCount; ++k) {
        if (equals_upper(text, kBareNames[k])) return static_cast<value::ErrorKind>(k);
    }
    return value::ErrorKind::Value;
}

std::optional<value::ErrorKind> error_literal_kind(std::string_view text) {
    for (std::size_t k = 0; k < value::kErrorKindCount; ++k) {
        const auto kind = static_cast<value::ErrorKind>(k);
        if (equals_upper(text, value::error_text(kind))) return kind;
    }
    return std::nullopt;
}

}  // namespace pelkxl_calc::evaluator::error_utils
