// Text rules of request members.
#include <string_view>

#include "pelk/request.hpp"

namespace pelk::request {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

// Optional '$', one to three of A-Z, optional '$', one to seven digits.
bool is_a1_cell(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '$') ++i;
    std::size_t letters = 0;
    while (i < s.size() && is_upper(s[i])) ++i, ++letters;
    if (letters < 1 || letters > 3) return false;
    if (i < s.size() && s[i] == '$') ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    return digits >= 1 && digits <= 7 && i == s.size();
}

}  // namespace

bool is_bcp47_tag(std::string_view text) {
    bool first = true;
    while (true) {
        std::size_t dash = text.find('-');
        std::string_view sub = text.substr(0, dash);
        if (first) {
            if (sub.size() < 2 || sub.size() > 3) return false;
            for (char c : sub)
                if (!is_lower(c)) return false;
        } else {
            if (sub.size() < 2 || sub.size() > 8) return false;
            for (char c : sub)
                if (!is_alnum(c)) return false;
        }
        if (dash == std::string_view::npos) return true;
        text.remove_prefix(dash + 1);
        first = false;
    }
}

bool is_a1_reference(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return is_a1_cell(text);
    return is_a1_cell(text.substr(0, colon)) && is_a1_cell(text.substr(colon + 1));
}

bool is_request_id(std::string_view text) {
    if (text.empty() || !is_alnum(text[0])) return false;
    for (char c : text.substr(1))
        if (!is_alnum(c) && c != '.' && c != '_' && c != '/' && c != '-') return false;
    return true;
}

bool is_timezone(std::string_view text) {
    if (text == "UTC") return true;
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    for (char c : text.substr(0, slash))
        if (!is_letter(c) && c != '_') return false;
    std::string_view rest = text.substr(slash + 1);
    while (true) {
        std::size_t next = rest.find('/');
        std::string_view seg = rest.substr(0, next);
        if (seg.empty()) return false;
        for (char c : seg)
            if (!is_alnum(c) && c != '+' && c != '-' && c != '_') return false;
        if (next == std::string_view::npos) return true;
        rest.remove_prefix(next + 1);
    }
}

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

bool is_bookmark_name(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    if (!is_letter(text[0]) && text[0] != '_') return false;
    for (char c : text.substr(1))
        if (!is_alnum(c) && c != '_') return false;
    return true;
}

}  // namespace pelk::request
