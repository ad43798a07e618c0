#include <cstdint>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "validate_detail.hpp"

namespace pelkrender_ir::validate::detail {

std::string quoted(std::string_view s) { return base::debug_quoted(s); }

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) {
        return 29;
    }
    return kDays[month - 1];
}

}  // namespace

bool valid_date(std::string_view s) {
    if (s.size() != 20 && s.size() != 25) {
        return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    if (s.size() == 20) {
        return s[19] == 'Z';
    }
    int off_hour = 0, off_minute = 0;
    return (s[19] == '+' || s[19] == '-') && digits(s, 20, 2, off_hour) && s[22] == ':' &&
           digits(s, 23, 2, off_minute) && off_hour <= 23 && off_minute <= 59;
}

bool valid_omission_kind(std::string_view s) {
    if (s.empty() || s[0] < 'a' || s[0] > 'z') {
        return false;
    }
    for (const char c : s.substr(1)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                        c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace pelkrender_ir::validate::detail
