#include "pelkxl_calc/graph/reference_text.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/utf8.hpp"
#include "pelkxl_formula/reference.hpp"
#include "ref_kind.hpp"

namespace pelkxl_calc::graph {

std::string format_cell(std::string_view sheet_name, CellId cell) {
    std::string out(sheet_name);
    out.push_back('!');
    out += pelkxl_formula::reference::col_letter(cell.column());
    out += std::to_string(cell.row());
    return out;
}

}  // namespace pelkxl_calc::graph

namespace pelkxl_calc::graph::reference_text {

namespace {

bool all_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr char32_t fold_ascii(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Appends the folded characters of `c`.
void fold_into(char32_t c, std::u32string& out) {
    if (c < 0xC0) {
        out.push_back(fold_ascii(c));
        return;
    }
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, c);
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strToLower(dst, 8, src, n, "", &err);
    if (U_FAILURE(err) || len > 8) {
        out.push_back(c);
        return;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 u;
        U16_NEXT(dst, i, len, u);
        out.push_back(static_cast<char32_t>(u));
    }
}

std::u32string fold(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        auto c = base::utf8::next(s, pos);
        if (!c) {
            // Ill-formed bytes stay distinct from every character.
            out.push_back(0x110000 + static_cast<unsigned char>(s[at]));
            continue;
        }
        fold_into(*c, out);
    }
    return out;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

}  // namespace

std::weak_ordering eq_ignore_case(std::string_view a, std::string_view b) {
    if (all_ascii(a) && all_ascii(b)) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t x = fold_ascii(static_cast<unsigned char>(a[i]));
            const char32_t y = fold_ascii(static_cast<unsigned char>(b[i]));
            if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
        }
        return a.size() <=> b.size();
    }
    const std::u32string x = fold(a);
    const std::u32string y = fold(b);
    const int c = x.compare(y);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::optional<std::string_view> strip_local_book_prefix(std::string_view text) {
    if (text.size() <= 4 || !text.starts_with("[0]!")) return std::nullopt;
    const std::string_view rest = text.substr(4);
    if (rest.find_first_of("!:[") != std::string_view::npos) return std::nullopt;
    if (detail::is_reference_text(rest)) return std::nullopt;
    return rest;
}

SheetSplit split_sheet_prefix(std::string_view text) {
    const SheetSplit none{std::nullopt, text};
    if (text.empty()) return none;
    if (text[0] == '\'') {
        std::string name;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] != '\'') {
                name.push_back(text[i]);
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                name.push_back('\'');
                ++i;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '!') return {std::move(name), text.substr(i + 2)};
            return none;
        }
        return none;
    }
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '!' && depth == 0) {
            if (i == 0) return none;
            return {std::string(text.substr(0, i)), text.substr(i + 1)};
        }
    }
    return none;
}

std::optional<std::string> column_letters(std::uint32_t column) {
    if (column > 18278) return std::nullopt;
    return pelkxl_formula::reference::col_letter(column);
}

std::uint64_t count_dependency_cells(const FormulaReferences& refs) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    // Ranges are ordered by sheet first, so each sheet's rectangles are one run.
    std::vector<const CellRange*> sheet_ranges;
    std::vector<std::uint64_t> bounds;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    auto it = refs.ranges.begin();
    while (it != refs.ranges.end()) {
        const SheetId sheet = it->sheet;
        sheet_ranges.clear();
        for (; it != refs.ranges.end() && it->sheet == sheet; ++it) {
            if (!it->whole_column() && !it->whole_row()) sheet_ranges.push_back(&*it);
        }
        if (sheet_ranges.empty()) continue;
        bounds.clear();
        for (const CellRange* r : sheet_ranges) {
            bounds.push_back(r->first_row);
            bounds.push_back(std::uint64_t{r->last_row} + 1);
        }
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
            const std::uint64_t top = bounds[b];
            const std::uint64_t height = bounds[b + 1] - top;
            spans.clear();
            for (const CellRange* r : sheet_ranges) {
                if (r->first_row <= top && top <= r->last_row) spans.emplace_back(r->first_column, r->last_column);
            }
            if (spans.empty()) continue;
            std::sort(spans.begin(), spans.end());
            std::uint64_t width = 0;
            std::uint64_t start = spans[0].first;
            std::uint64_t end = spans[0].second;
            for (std::size_t s = 1; s < spans.size(); ++s) {
                if (spans[s].first <= end + 1) {
                    end = std::max(end, spans[s].second);
                } else {
                    width = sat_add(width, end - start + 1);
                    start = spans[s].first;
                    end = spans[s].second;
                }
            }
            width = sat_add(width, end - start + 1);
            total = sat_add(total, sat_mul(width, height));
        }
    }
    for (const CellId cell : refs.cells) {
        bool covered = false;
        for (const CellRange& r : refs.ranges) {
            if (r.contains(cell)) {
                covered = true;
                break;
            }
        }
        if (!covered) total = sat_add(total, 1);
    }
    return std::min(total, kMax);
}

bool fits_scalar_schedule(const FormulaReferences& refs) {
    if (refs.dynamic || !refs.names.empty()) return false;
    for (const CellRange& r : refs.ranges) {
        if (r.whole_column() || r.whole_row()) return false;
    }
    return count_dependency_cells(refs) <= kMaxDependencyCells;
}

}  // namespace pelkxl_calc::graph::reference_text
