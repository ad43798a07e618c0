#include "pelkxl_formula/translate.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"

#include "pelkxl_formula/reference.hpp"

namespace pelkxl_formula::translate {

namespace {

using reference::CellRef;
using reference::kMaxCol;
using reference::kMaxRow;
using reference::RefKind;
using reference::SheetPrefix;
using tokenizer::Token;
using tokenizer::TokenKind;
using tokenizer::TokenSubkind;

constexpr std::string_view kRef = "#REF!";

constexpr std::array<std::string_view, 6> kDynamicFuncs = {
    "INDEX(", "CHOOSE(", "OFFSET(", "ADDRESS(", "INDIRECT(", "HYPERLINK(",
};

bool is_dynamic(std::string_view func) {
    return std::any_of(kDynamicFuncs.begin(), kDynamicFuncs.end(),
                       [&](std::string_view f) { return base::ascii::equals_ignore_case(func, f); });
}

const std::string* find_rename(const std::unordered_map<std::string, std::string>& m, const std::string& name) {
    if (m.empty()) return nullptr;
    if (auto it = m.find(name); it != m.end()) return &it->second;
    for (const auto& [k, v] : m) {
        if (base::ascii::equals_ignore_case(k, name)) return &v;
    }
    return nullptr;
}

void rename_prefix(std::optional<SheetPrefix>& p, const RefDelta& d) {
    if (!p || d.sheet_renames.empty()) return;
    bool changed = false;
    if (const std::string* n = find_rename(d.sheet_renames, p->sheet)) {
        p->sheet = *n;
        changed = true;
    }
    if (p->last_sheet) {
        if (const std::string* n = find_rename(d.sheet_renames, *p->last_sheet)) {
            p->last_sheet = *n;
            changed = true;
        }
    }
    if (changed) {
        p->quoted = reference::sheet_name_needs_quoting(p->sheet) ||
                    (p->last_sheet && reference::sheet_name_needs_quoting(*p->last_sheet));
    }
}

std::optional<std::string_view> sheet_of(const std::optional<SheetPrefix>& p, const RefDelta& d) {
    if (p) return std::string_view(p->sheet);
    if (d.home_sheet) return std::string_view(*d.home_sheet);
    return std::nullopt;
}

bool inside(const Rect& r, std::uint32_t row, std::uint32_t col) {
    return row >= r.row_min && row <= r.row_max && col >= r.col_min && col <= r.col_max;
}

bool rows_shift(const RefDelta& d) { return d.row_delta != 0 && d.row_from != 0; }
bool cols_shift(const RefDelta& d) { return d.col_delta != 0 && d.col_from != 0; }
bool spans_all_cols(const Rect& r) { return r.col_min == 1 && r.col_max >= kMaxCol; }
bool spans_all_rows(const Rect& r) { return r.row_min == 1 && r.row_max >= kMaxRow; }

// One coordinate under a shift; nullopt when it leaves 1..limit.
std::optional<std::uint32_t> shift_index(std::uint32_t v, bool anchored, std::int32_t delta, std::uint32_t from,
                                         bool keep_absolute, std::uint32_t limit) {
    if (delta == 0 || from == 0 || v < from || (keep_absolute && anchored)) return v;
    std::int64_t n = static_cast<std::int64_t>(v) + delta;
    if (n < 1 || n > limit) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// Moves and shifts one cell; nullopt means "#REF!".
std::optional<CellRef> translate_cell(CellRef c, std::optional<std::string_view> sheet, const RefDelta& d,
                                      bool deletion_test) {
    if (deletion_test && d.deleted && (!d.edit_sheet || (sheet && *sheet == *d.edit_sheet)) &&
        inside(*d.deleted, c.row, c.col)) {
        return std::nullopt;
    }
    if (d.moved && (!d.home_sheet || (sheet && *sheet == *d.home_sheet)) && inside(*d.moved, c.row, c.col)) {
        std::int64_t r = static_cast<std::int64_t>(c.row) - d.moved->row_min + d.move_to_row;
        std::int64_t k = static_cast<std::int64_t>(c.col) - d.moved->col_min + d.move_to_col;
        if (r < 1 || r > kMaxRow || k < 1 || k > kMaxCol) return std::nullopt;
        c.row = static_cast<std::uint32_t>(r);
        c.col = static_cast<std::uint32_t>(k);
    }
    auto row = shift_index(c.row, c.row_abs, d.row_delta, d.row_from, d.keep_absolute, kMaxRow);
    auto col = shift_index(c.col, c.col_abs, d.col_delta, d.col_from, d.keep_absolute, kMaxCol);
    if (!row || !col) return std::nullopt;
    c.row = *row;
    c.col = *col;
    return c;
}

// Whole rows or columns r1:r2 on one axis. `lo_del`/`hi_del` are the deleted
// band when the deletion spans the other axis entirely.
template <typename Bound, std::uint32_t Bound::*Index>
bool translate_band(Bound& a, Bound& b, bool axis_shifts, std::optional<std::pair<std::uint32_t, std::uint32_t>> band,
                    std::int32_t delta, std::uint32_t from, bool keep_absolute, std::uint32_t limit) {
    std::uint32_t lo = std::min(a.*Index, b.*Index);
    std::uint32_t hi = std::max(a.*Index, b.*Index);
    if (lo == 1 && hi == limit && (axis_shifts || band)) return true;
    if (band) {
        auto [dmin, dmax] = *band;
        if (lo >= dmin && hi <= dmax) return false;
        if (lo <= dmax && hi >= dmin) {
            Bound& small = (a.*Index <= b.*Index) ? a : b;
            Bound& large = (a.*Index <= b.*Index) ? b : a;
            if (lo >= dmin && lo <= dmax) small.*Index = dmax + 1;
            if (hi >= dmin && hi <= dmax) large.*Index = dmin - 1;
        }
    }
    auto na = shift_index(a.*Index, a.abs, delta, from, keep_absolute, limit);
    auto nb = shift_index(b.*Index, b.abs, delta, from, keep_absolute, limit);
    if (!na || !nb) return false;
    a.*Index = *na;
    b.*Index = *nb;
    return true;
}

// Cuts the span [lo, hi] (held by two coordinates p, q) against a deleted band.
// Returns false when nothing survives.
bool cut_span(std::uint32_t& p, std::uint32_t& q, std::uint32_t dmin, std::uint32_t dmax) {
    std::uint32_t lo = std::min(p, q);
    std::uint32_t hi = std::max(p, q);
    if (lo > dmax || hi < dmin) return true;
    bool lo_in = lo >= dmin && lo <= dmax;
    bool hi_in = hi >= dmin && hi <= dmax;
    if (lo_in && hi_in) return false;
    std::uint32_t nlo = lo_in ? dmax + 1 : lo;
    std::uint32_t nhi = hi_in ? dmin - 1 : hi;
    if (p <= q) {
        p = nlo;
        q = nhi;
    } else {
        q = nlo;
        p = nhi;
    }
    return true;
}

bool translate_area(RefKind::Area& a, const RefDelta& d) {
    std::optional<std::string> written_sheet;
    if (a.prefix) written_sheet = a.prefix->sheet;
    rename_prefix(a.prefix, d);
    std::uint32_t top = std::min(a.first.row, a.second.row);
    std::uint32_t bottom = std::max(a.first.row, a.second.row);
    std::uint32_t left = std::min(a.first.col, a.second.col);
    std::uint32_t right = std::max(a.first.col, a.second.col);
    bool whole = top == 1 && bottom == kMaxRow && left == 1 && right == kMaxCol;
    if (whole && (d.deleted || rows_shift(d) || cols_shift(d))) return true;

    if (d.deleted) {
        std::optional<std::string_view> area_sheet =
            written_sheet ? std::optional<std::string_view>(*written_sheet)
                          : (d.home_sheet ? std::optional<std::string_view>(*d.home_sheet) : std::nullopt);
        bool applies = !d.edit_sheet || (area_sheet && *area_sheet == *d.edit_sheet);
        if (applies) {
            const Rect& del = *d.deleted;
            if (spans_all_cols(del)) {
                if (!cut_span(a.first.row, a.second.row, del.row_min, del.row_max)) return false;
            } else if (spans_all_rows(del)) {
                if (!cut_span(a.first.col, a.second.col, del.col_min, del.col_max)) return false;
            } else if (top >= del.row_min && bottom <= del.row_max && left >= del.col_min && right <= del.col_max) {
                return false;
            }
            std::optional<std::string_view> sheet = sheet_of(a.prefix, d);
            auto f = translate_cell(a.first, sheet, d, false);
            auto s = translate_cell(a.second, sheet, d, false);
            if (!f || !s) return false;
            a.first = *f;
            a.second = *s;
            return true;
        }
    }
    std::optional<std::string_view> sheet = sheet_of(a.prefix, d);
    auto f = translate_cell(a.first, sheet, d, true);
    auto s = translate_cell(a.second, sheet, d, true);
    if (!f || !s) return false;
    a.first = *f;
    a.second = *s;
    return true;
}

// Rewrites one parsed reference in place; false means it becomes "#REF!".
bool rewrite(RefKind& ref, const RefDelta& d) {
    if (auto* c = std::get_if<RefKind::Cell>(&ref.value)) {
        rename_prefix(c->prefix, d);
        auto n = translate_cell(c->cell, sheet_of(c->prefix, d), d, true);
        if (!n) return false;
        c->cell = *n;
        return true;
    }
    if (auto* a = std::get_if<RefKind::Area>(&ref.value)) return translate_area(*a, d);
    if (auto* r = std::get_if<RefKind::Rows>(&ref.value)) {
        rename_prefix(r->prefix, d);
        std::optional<std::pair<std::uint32_t, std::uint32_t>> band;
        if (d.deleted && spans_all_cols(*d.deleted)) band = std::pair{d.deleted->row_min, d.deleted->row_max};
        return translate_band<reference::RowBound, &reference::RowBound::row>(
            r->first, r->second, rows_shift(d), band, d.row_delta, d.row_from, d.keep_absolute, kMaxRow);
    }
    if (auto* k = std::get_if<RefKind::Cols>(&ref.value)) {
        rename_prefix(k->prefix, d);
        std::optional<std::pair<std::uint32_t, std::uint32_t>> band;
        if (d.deleted && spans_all_rows(*d.deleted)) band = std::pair{d.deleted->col_min, d.deleted->col_max};
        return translate_band<reference::ColBound, &reference::ColBound::col>(
            k->first, k->second, cols_shift(d), band, d.col_delta, d.col_from, d.keep_absolute, kMaxCol);
    }
    return true;  // tables, external references, names and error literals stay
}

bool counted(const RefKind& ref) {
    return std::holds_alternative<RefKind::Cell>(ref.value) || std::holds_alternative<RefKind::Area>(ref.value) ||
           std::holds_alternative<RefKind::Rows>(ref.value) || std::holds_alternative<RefKind::Cols>(ref.value);
}

}  // namespace

std::expected<TranslateOutcome, tokenizer::TokenizeError> translate_with_meta(std::string_view formula,
                                                                              const RefDelta& delta) {
    auto tokens = tokenizer::tokenize(formula);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    TranslateOutcome out;
    for (Token& t : *tokens) {
        if (t.kind == TokenKind::Func && t.subkind == TokenSubkind::Open && is_dynamic(t.value)) {
            out.dynamic_refs = true;
        }
        if (t.kind != TokenKind::Operand || t.subkind != TokenSubkind::Range) continue;
        std::string_view text = t.value;
        bool at = !text.empty() && text[0] == '@';
        if (at) text.remove_prefix(1);
        RefKind ref = reference::parse_ref(text);
        bool ok = rewrite(ref, delta);
        std::string fresh = at ? "@" : "";
        fresh += ok ? ref.render() : std::string(kRef);
        if (fresh == t.value) continue;
        if (counted(ref)) ++out.refs_changed;
        if (!ok) ++out.refs_invalidated;
        t.value = std::move(fresh);
        t.subkind = ok ? TokenSubkind::Range : TokenSubkind::Error;
    }
    out.formula = tokenizer::render(*tokens);
    return out;
}

std::string shift(std::string_view formula, const AxisShift& s) {
    RefDelta d = RefDelta::empty();
    if (s.columns) {
        d.col_delta = s.count;
        d.col_from = s.at;
    } else {
        d.row_delta = s.count;
        d.row_from = s.at;
    }
    d.keep_absolute = s.keep_absolute;
    auto r = translate_with_meta(formula, d);
    return r ? std::move(r->formula) : std::string(formula);
}

std::string rename_sheet(std::string_view formula, std::string_view old_name, std::string_view new_name) {
    RefDelta d = RefDelta::empty();
    d.sheet_renames.emplace(std::string(old_name), std::string(new_name));
    auto r = translate_with_meta(formula, d);
    return r ? std::move(r->formula) : std::string(formula);
}

}  // namespace pelkxl_formula::translate
