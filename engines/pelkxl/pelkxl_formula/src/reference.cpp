#include "pelkxl_formula/reference.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/numtext.hpp"

namespace pelkxl_formula::reference {

namespace {

constexpr std::array<std::string_view, 8> kErrorLiterals = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA",
};

bool is_error_literal(std::string_view s) {
    return std::find(kErrorLiterals.begin(), kErrorLiterals.end(), s) != kErrorLiterals.end();
}

using base::ascii::is_alpha;
using base::ascii::is_digit;
constexpr bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool valid_unquoted_sheet(std::string_view s) {
    if (s.empty()) return false;
    char f = s[0];
    if (!(is_alpha(f) || f == '_' || is_non_ascii(f))) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '_' || is_non_ascii(c))) return false;
    }
    return true;
}

bool valid_table_name(std::string_view s) {
    if (s.empty()) return false;
    char f = s[0];
    if (!(is_alpha(f) || f == '_' || f == '\\')) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '_')) return false;
    }
    return true;
}

std::string unescape_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
    }
    return out;
}

std::string escape_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

// Index of the closing quote of a quoted run whose body starts at `from`
// (doubled quotes skipped), or npos.
std::size_t closing_quote(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size()) {
        if (s[i] == '\'') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return std::string_view::npos;
}

std::optional<std::uint32_t> letters_in_range(std::string_view s) {
    if (s.empty() || s.size() > 3) return std::nullopt;
    auto n = col_letters_to_num(s);
    if (!n || *n < 1 || *n > kMaxCol) return std::nullopt;
    return n;
}

std::optional<RowBound> parse_row_bound(std::string_view s) {
    RowBound b;
    if (!s.empty() && s[0] == '$') {
        b.abs = true;
        s.remove_prefix(1);
    }
    auto v = base::numtext::parse_u32(s);
    if (!v || *v < 1 || *v > kMaxRow) return std::nullopt;
    b.row = *v;
    return b;
}

std::optional<ColBound> parse_col_bound(std::string_view s) {
    ColBound b;
    if (!s.empty() && s[0] == '$') {
        b.abs = true;
        s.remove_prefix(1);
    }
    auto v = letters_in_range(s);
    if (!v) return std::nullopt;
    b.col = *v;
    return b;
}

// Position of the first `ch` outside square brackets, or npos.
std::size_t find_outside_brackets(std::string_view s, char ch) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == ch && depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string prefix_text(const std::optional<SheetPrefix>& p) { return p ? p->render() : std::string(); }

std::string abs_mark(bool abs) { return abs ? "$" : ""; }

// Strip for text beginning with a single quote.
StrippedPrefix strip_quoted(std::string_view text) {
    StrippedPrefix none{std::nullopt, text};
    std::size_t close = closing_quote(text, 1);
    if (close == std::string_view::npos || close + 1 >= text.size()) return none;
    std::string_view body = text.substr(1, close - 1);
    char after = text[close + 1];
    if (after == '!') {
        SheetPrefix p;
        p.quoted = true;
        std::string name = unescape_quotes(body);
        std::size_t colon = name.find(':');
        if (colon != std::string::npos && colon != 0 && colon != name.size() - 1 &&
            name.find(':', colon + 1) == std::string::npos) {
            p.sheet = name.substr(0, colon);
            p.last_sheet = name.substr(colon + 1);
        } else {
            p.sheet = std::move(name);
        }
        return {std::move(p), text.substr(close + 2)};
    }
    if (after != ':') return none;
    std::string_view tail = text.substr(close + 2);
    SheetPrefix p;
    p.quoted = true;
    p.sheet = unescape_quotes(body);
    if (!tail.empty() && tail[0] == '\'') {
        std::size_t c2 = closing_quote(tail, 1);
        if (c2 == std::string_view::npos || c2 + 1 >= tail.size() || tail[c2 + 1] != '!') return none;
        p.last_sheet = unescape_quotes(tail.substr(1, c2 - 1));
        return {std::move(p), tail.substr(c2 + 2)};
    }
    std::size_t bang = tail.find('!');
    if (bang == std::string_view::npos) return none;
    std::string_view last = tail.substr(0, bang);
    if (!valid_unquoted_sheet(last)) return none;
    p.last_sheet = std::string(last);
    return {std::move(p), tail.substr(bang + 1)};
}

}  // namespace

std::string col_letter(std::uint32_t col) {
    char buf[8];
    std::size_t n = 0;
    std::uint64_t v = col;
    while (v > 0) {
        --v;
        buf[n++] = static_cast<char>('A' + v % 26);
        v /= 26;
    }
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
    return out;
}

std::optional<std::uint32_t> col_letters_to_num(std::string_view letters) {
    if (letters.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : letters) {
        if (!is_alpha(c)) return std::nullopt;
        const char u = base::ascii::to_upper(c);
        v = v * 26 + static_cast<std::uint64_t>(u - 'A' + 1);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<CellRef> parse_cell(std::string_view s) {
    if (s.empty()) return std::nullopt;
    CellRef r;
    std::size_t i = 0;
    if (s[i] == '$') {
        r.col_abs = true;
        ++i;
    }
    std::size_t ls = i;
    while (i < s.size() && is_alpha(s[i])) ++i;
    auto col = letters_in_range(s.substr(ls, i - ls));
    if (!col) return std::nullopt;
    r.col = *col;
    if (i < s.size() && s[i] == '$') {
        r.row_abs = true;
        ++i;
    }
    std::string_view digits = s.substr(i);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
    }
    auto row = base::numtext::parse_u32(digits);
    if (!row || *row < 1 || *row > kMaxRow) return std::nullopt;
    r.row = *row;
    return r;
}

std::string render_cell(const CellRef& c) {
    std::string out;
    if (c.col_abs) out.push_back('$');
    out += col_letter(c.col);
    if (c.row_abs) out.push_back('$');
    out += base::numtext::integer(c.row);
    return out;
}

bool sheet_name_needs_quoting(std::string_view name) {
    if (name.empty()) return true;
    if (!(is_alpha(name[0]) || name[0] == '_')) return true;
    for (std::size_t i = 1; i < name.size(); ++i) {
        char c = name[i];
        if (!(is_alpha(c) || is_digit(c) || c == '_')) return true;
    }
    return false;
}

std::string SheetPrefix::render() const {
    bool q = quoted || sheet_name_needs_quoting(sheet) ||
             (last_sheet && sheet_name_needs_quoting(*last_sheet));
    if (q) {
        if (last_sheet) return fmt::format("'{}:{}'!", escape_quotes(sheet), escape_quotes(*last_sheet));
        return fmt::format("'{}'!", escape_quotes(sheet));
    }
    if (last_sheet) return fmt::format("{}:{}!", sheet, *last_sheet);
    return fmt::format("{}!", sheet);
}

StrippedPrefix strip_sheet_prefix(std::string_view text) {
    if (text.empty()) return {std::nullopt, text};
    if (text[0] == '\'') return strip_quoted(text);
    StrippedPrefix none{std::nullopt, text};
    std::size_t bang = find_outside_brackets(text, '!');
    if (bang == std::string_view::npos || bang == 0) return none;
    std::string_view pt = text.substr(0, bang);
    std::string_view rest = text.substr(bang + 1);
    std::size_t colon = pt.find(':');
    if (colon == std::string_view::npos) {
        if (!valid_unquoted_sheet(pt)) return none;
        return {SheetPrefix{std::string(pt), std::nullopt, false}, rest};
    }
    std::string_view first = pt.substr(0, colon);
    std::string_view second = pt.substr(colon + 1);
    if (!second.empty() && second[0] == '\'' && second.size() >= 2 && pt.back() == '\'') {
        std::string last = unescape_quotes(second.substr(1, second.size() - 2));
        if (last.empty() || !valid_unquoted_sheet(first)) return none;
        return {SheetPrefix{std::string(first), std::move(last), true}, rest};
    }
    if (!valid_unquoted_sheet(first) || !valid_unquoted_sheet(second)) return none;
    return {SheetPrefix{std::string(first), std::string(second), false}, rest};
}

RefKind parse_ref(std::string_view text) {
    using R = RefKind;
    if (text.empty()) return R{R::Unparsed{}};
    if (is_error_literal(text)) return R{R::ErrorLiteral{std::string(text)}};
    if (text[0] == '[') return R{R::External{std::string(text)}};
    if (text.starts_with("'[")) {
        std::size_t close = text.find(']', 2);
        if (close != std::string_view::npos && close > 2) {
            std::string_view digits = text.substr(2, close - 2);
            bool all_digits = std::all_of(digits.begin(), digits.end(), is_digit);
            if (all_digits && text.substr(close + 1).find("'!") != std::string_view::npos) {
                return R{R::External{std::string(text)}};
            }
        }
    }
    if (text[0] == '\'' && text.find('[') != std::string_view::npos &&
        text.find(".xlsx") != std::string_view::npos) {
        return R{R::External{std::string(text)}};
    }
    auto [prefix, rest] = strip_sheet_prefix(text);
    if (prefix && is_error_literal(rest)) return R{R::ErrorLiteral{std::string(text)}};
    std::size_t br = rest.find('[');
    if (br != std::string_view::npos && br > 0 && valid_table_name(rest.substr(0, br))) {
        return R{R::Table{std::string(rest.substr(0, br)), std::string(rest.substr(br))}};
    }
    std::size_t colon = find_outside_brackets(rest, ':');
    if (colon != std::string_view::npos) {
        std::string_view l = rest.substr(0, colon);
        std::string_view r = rest.substr(colon + 1);
        if (auto a = parse_row_bound(l)) {
            if (auto b = parse_row_bound(r)) return R{R::Rows{std::move(prefix), *a, *b}};
        }
        if (auto a = parse_col_bound(l)) {
            if (auto b = parse_col_bound(r)) return R{R::Cols{std::move(prefix), *a, *b}};
        }
        if (auto a = parse_cell(l)) {
            if (auto b = parse_cell(r)) return R{R::Area{std::move(prefix), *a, *b}};
        }
        return R{R::Unparsed{std::string(text)}};
    }
    if (auto c = parse_cell(rest)) return R{R::Cell{std::move(prefix), *c}};
    return R{R::Unparsed{std::string(text)}};
}

std::string RefKind::render() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Cell>) {
                return prefix_text(v.prefix) + render_cell(v.cell);
            } else if constexpr (std::is_same_v<T, Area>) {
                return prefix_text(v.prefix) + render_cell(v.first) + ":" + render_cell(v.second);
            } else if constexpr (std::is_same_v<T, Rows>) {
                return fmt::format("{}{}{}:{}{}", prefix_text(v.prefix), abs_mark(v.first.abs), v.first.row,
                                   abs_mark(v.second.abs), v.second.row);
            } else if constexpr (std::is_same_v<T, Cols>) {
                return fmt::format("{}{}{}:{}{}", prefix_text(v.prefix), abs_mark(v.first.abs),
                                   col_letter(v.first.col), abs_mark(v.second.abs), col_letter(v.second.col));
            } else if constexpr (std::is_same_v<T, Table>) {
                return fmt::format("{}{}", v.name, v.spec);
            } else {
                return v.text;
            }
        },
        value);
}

}  // namespace pelkxl_formula::reference
