#include "pelkxl_writer/refs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/numtext.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_writer::refs {

namespace {

std::optional<OutOfRange> check_row(std::uint32_t row) {
    if (row >= 1 && row <= kMaxRow) return std::nullopt;
    return OutOfRange{fmt::format("row out of range: {} (expected 1..={})", row, kMaxRow)};
}

std::optional<OutOfRange> check_col(std::uint32_t col) {
    if (col >= 1 && col <= kMaxCol) return std::nullopt;
    return OutOfRange{fmt::format("column out of range: {} (expected 1..={})", col, kMaxCol)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<std::string, OutOfRange> col_to_letters(std::uint32_t col) {
    if (auto e = check_col(col)) return std::unexpected(std::move(*e));
    return pelkxl_formula::reference::col_letter(col);
}

std::expected<std::string, OutOfRange> format_a1(std::uint32_t row, std::uint32_t col) {
    if (auto e = check_row(row)) return std::unexpected(std::move(*e));
    if (auto e = check_col(col)) return std::unexpected(std::move(*e));
    return A1Ref{row, col}.to_string();
}

std::expected<std::string, OutOfRange> format_range(std::uint32_t first_row, std::uint32_t first_col,
                                                    std::uint32_t last_row, std::uint32_t last_col) {
    auto first = format_a1(first_row, first_col);
    if (!first || (first_row == last_row && first_col == last_col)) return first;
    auto last = format_a1(last_row, last_col);
    if (!last) return last;
    first->push_back(':');
    *first += *last;
    return first;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view text) {
    if (text.empty() || text.find('$') != std::string_view::npos) return std::nullopt;
    std::size_t split = 0;
    while (split < text.size() && !is_digit(text[split])) ++split;
    if (split == 0 || split == text.size()) return std::nullopt;
    const std::string_view letters = text.substr(0, split), digits = text.substr(split);
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    const auto col = pelkxl_formula::reference::col_letters_to_num(letters);
    if (!col || *col < 1 || *col > kMaxCol) return std::nullopt;
    const auto row = base::numtext::parse_u32(digits, {.allow_plus = false});
    if (!row || *row < 1 || *row > kMaxRow) return std::nullopt;
    return std::pair{*row, *col};
}

std::optional<CellRange> parse_range(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        const auto cell = parse_a1(text);
        if (!cell) return std::nullopt;
        return CellRange{cell->first, cell->second, cell->first, cell->second};
    }
    const std::string_view rest = text.substr(colon + 1);
    if (rest.find(':') != std::string_view::npos) return std::nullopt;
    const auto a = parse_a1(text.substr(0, colon));
    const auto b = parse_a1(rest);
    if (!a || !b) return std::nullopt;
    return CellRange{std::min(a->first, b->first), std::min(a->second, b->second),
                     std::max(a->first, b->first), std::max(a->second, b->second)};
}

std::string quote_sheet_name_if_needed(std::string_view name) {
    if (name.empty()) return {};
    bool quote = is_digit(name.front());
    for (char c : name) {
        if (c == ' ' || c == '!' || c == '\'' || c == ',' || c == '-' || c == '?') {
            quote = true;
            break;
        }
    }
    if (!quote) return std::string(name);
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('\'');
    for (char c : name) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

void A1Ref::write_to(std::string& out) const {
    out += pelkxl_formula::reference::col_letter(col);
    out += base::numtext::integer(row);
}

std::string A1Ref::to_string() const {
    std::string out;
    write_to(out);
    return out;
}

}  // namespace pelkxl_writer::refs
