#include <algorithm>
#include <cctype>
#include <limits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_core/excel_date.hpp"
#include "sheet_grid.hpp"

namespace pelkxl_core::sheet {

namespace models = pelkxl_reader::xlsx::models;
using cell::Cell;
using cell::CellValue;

namespace {

bool blank(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        auto c = base::utf8::next(s, pos);
        if (!c || !base::utf8::is_white_space(*c)) return false;
    }
    return true;
}

bool is_general(std::string_view s) { return base::ascii::equals_ignore_case(s, "general"); }

std::optional<std::string> keep_code(std::optional<std::string_view> code) {
    if (!code || blank(*code) || is_general(*code)) return std::nullopt;
    return std::string(*code);
}

// Parser of the fixed-width pieces of an ISO date text.
struct Scan {
    std::string_view s;
    std::size_t i = 0;

    bool lit(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool two(std::uint32_t& v) {
        if (i + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[i])) ||
            !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            return false;
        }
        v = static_cast<std::uint32_t>((s[i] - '0') * 10 + (s[i + 1] - '0'));
        i += 2;
        return true;
    }
    bool year(std::int64_t& y) {
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
        const std::size_t start = i;
        std::int64_t v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            if (v > 1'000'000) return false;
            v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (i == start) return false;
        y = neg ? -v : v;
        return true;
    }
};

// "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S" or "%Y-%m-%d", whole text.
std::optional<CellValue> parse_iso(std::string_view text) {
    Scan sc{text};
    std::int64_t y = 0;
    std::uint32_t mo = 0, d = 0;
    if (!sc.year(y) || !sc.lit('-') || !sc.two(mo) || !sc.lit('-') || !sc.two(d)) return std::nullopt;
    if (!cell::is_valid_date(y, mo, d)) return std::nullopt;
    const cell::CalendarDate date{static_cast<std::int32_t>(y), mo, d};
    if (sc.i == text.size()) return cell::Date{date};
    std::uint32_t h = 0, mi = 0, se = 0;
    if (!sc.lit('T') || !sc.two(h) || !sc.lit(':') || !sc.two(mi) || !sc.lit(':') || !sc.two(se)) {
        return std::nullopt;
    }
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    std::uint32_t nanos = 0;
    if (sc.lit('.')) {
        const std::size_t start = sc.i;
        std::uint32_t scale = 100'000'000;
        while (sc.i < text.size() && std::isdigit(static_cast<unsigned char>(text[sc.i]))) {
            nanos += static_cast<std::uint32_t>(text[sc.i] - '0') * scale;
            scale /= 10;
            ++sc.i;
        }
        if (sc.i == start) return std::nullopt;
    }
    if (sc.i != text.size()) return std::nullopt;
    return cell::DateTime{date, h * 3600 + mi * 60 + se, nanos};
}

CellValue convert_value(models::Cell& rc, const std::optional<std::string>& code, bool date1904) {
    struct Visitor {
        models::Cell& rc;
        const std::optional<std::string>& code;
        bool date1904;

        CellValue operator()(models::EmptyValue&) const { return cell::Empty{}; }
        CellValue operator()(models::TextValue& t) const {
            if (rc.date_typed()) {
                if (auto v = parse_iso(t.text)) return std::move(*v);
            }
            return cell::String{std::move(t.text)};
        }
        CellValue operator()(models::SharedTextValue& t) const {
            return cell::String{t.text ? *t.text : std::string()};
        }
        CellValue operator()(models::NumberValue& n) const {
            std::optional<std::string_view> fmt;
            if (code) fmt = *code;
            return native_number_to_cell_value(fmt, date1904, n.value);
        }
        CellValue operator()(models::LogicalValue& b) const { return cell::Bool{b.value}; }
        CellValue operator()(models::ErrorValue& e) const { return cell::ErrorValue{std::move(e.text)}; }
    };
    return std::visit(Visitor{rc, code, date1904}, rc.value);
}

bool occupied(const models::Cell& c) {
    return !std::holds_alternative<models::EmptyValue>(c.value) || c.formula.has_value();
}

}  // namespace

std::expected<Sheet, error::Error> from_worksheet(std::string_view name, models::WorksheetData ws,
                                                  const FormatLookup& formats, bool date1904, bool reader_flag) {
    Sheet out;
    out.name = std::string(name);
    out.date1904 = date1904;
    out.reader_flag = reader_flag;
    out.tables.reserve(ws.tables.size());
    for (auto& t : ws.tables) out.tables.push_back(std::move(t.name));

    std::uint32_t min_row = std::numeric_limits<std::uint32_t>::max(), max_row = 0;
    std::uint32_t min_col = std::numeric_limits<std::uint32_t>::max(), max_col = 0;
    bool any = false;
    for (const auto& c : ws.cells) {
        if (!occupied(c)) continue;
        any = true;
        min_row = std::min(min_row, c.row);
        max_row = std::max(max_row, c.row);
        min_col = std::min(min_col, c.column);
        max_col = std::max(max_col, c.column);
    }
    if (!any) return out;

    const std::uint64_t height = std::uint64_t{max_row} - min_row + 1;
    const std::uint64_t width = std::uint64_t{max_col} - min_col + 1;
    if (height * width > kMaxGridCells) {
        return std::unexpected(
            error::Error::xlsx("read range for " + error::quoted(name) + ": " + std::string(kCellLimitText)));
    }
    out.rows.assign(height, std::vector<Cell>(width));
    for (auto& c : ws.cells) {
        if (!occupied(c)) continue;
        std::optional<std::string> code;
        if (c.style_index) code = keep_code(formats(*c.style_index));
        CellValue v = convert_value(c, code, date1904);
        Cell& slot = out.rows[c.row - min_row][c.column - min_col];
        slot.number_format = std::move(code);
        slot.value = std::move(v);
    }
    // Row and column 0 never occur in reader models; clamp rather than wrap.
    out.first_row = min_row == 0 ? 0 : min_row - 1;
    out.first_col = min_col == 0 ? 0 : min_col - 1;
    return out;
}

}  // namespace pelkxl_core::sheet
