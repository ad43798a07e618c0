#include "pelkxl_patch/sheet.hpp"

#include <algorithm>

#include "base/numtext.hpp"
#include "pelkxl_core/ooxml.hpp"

namespace pelkxl_patch::sheet {

namespace xp = base::xml_pull;

namespace {

// The value of the first attribute named exactly `name`, references resolved
// (the raw value when they cannot be); malformed attributes are passed over.
std::optional<std::string_view> first_attr(const xp::Event& tag, std::string_view name, std::string& scratch) {
    auto attrs = tag.attributes(false);
    std::expected<xp::Attribute, xp::Error> a;
    while (attrs.next(a)) {
        if (!a || a->name != name) continue;
        auto v = a->value(scratch);
        return v ? *v : a->raw_value;
    }
    return std::nullopt;
}

}  // namespace

bool A1Range::contains(CellPosition p) const {
    const auto [r0, r1] = std::minmax(first_row, last_row);
    const auto [c0, c1] = std::minmax(first_column, last_column);
    return p.row >= r0 && p.row <= r1 && p.column >= c0 && p.column <= c1;
}

std::optional<A1Range> parse_a1_range(std::string_view text) {
    const auto colon = text.find(':');
    std::string_view halves[2] = {text.substr(0, colon), colon == std::string_view::npos ? text : text.substr(colon + 1)};
    std::uint32_t out[4];
    for (int h = 0; h < 2; ++h) {
        std::string plain;
        std::string_view half = halves[h];
        if (half.find('$') != std::string_view::npos) {
            plain.reserve(half.size());
            for (char c : half)
                if (c != '$') plain += c;
            half = plain;
        }
        auto rc = pelkxl_core::ooxml::a1_to_row_col(half);
        if (!rc) return std::nullopt;
        out[h * 2] = rc->first + 1;
        out[h * 2 + 1] = rc->second + 1;
    }
    return A1Range{out[0], out[1], out[2], out[3]};
}

std::string a1_text(std::uint32_t column, std::uint32_t row) {
    char letters[8];
    std::size_t n = 0;
    while (column > 0) {
        letters[n++] = static_cast<char>('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    std::string out;
    out.reserve(n + 10);
    while (n > 0) out += letters[--n];
    out += base::numtext::integer(row);
    return out;
}

namespace {

CellRefAttr read_ref_value(std::string_view value) {
    CellRefAttr out{true, 0, 0};
    bool overflow = false;
    for (char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            const std::uint32_t letter = static_cast<std::uint32_t>((c | 0x20) - 'a' + 1);
            out.column = out.column * 26 + letter;  // not limited; wraps like the unsigned type
        } else if (c >= '0' && c <= '9') {
            if (overflow) continue;
            const std::uint64_t next = std::uint64_t(out.row) * 10 + std::uint64_t(c - '0');
            if (next > 0xFFFFFFFFull) {
                overflow = true;
                out.row = 0;
            } else {
                out.row = static_cast<std::uint32_t>(next);
            }
        }
    }
    return out;
}

// The usual form, r="..." written first with a value free of references:
// its raw value reads the same as the normalised one (white space is skipped
// either way).
std::optional<std::string_view> plain_first_r(const xp::Event& tag) {
    const std::string_view rest = tag.content.substr(std::min(tag.name_len, tag.content.size()));
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' || rest[i] == '\r')) ++i;
    if (i == 0 || rest.compare(i, 3, "r=\"") != 0) return std::nullopt;
    const std::size_t end = rest.find('"', i + 3);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = rest.substr(i + 3, end - i - 3);
    if (value.find_first_of("&<") != std::string_view::npos) return std::nullopt;
    return value;
}

}  // namespace

CellRefAttr cell_ref_attr(const xp::Event& tag) {
    if (auto plain = plain_first_r(tag)) return read_ref_value(*plain);
    std::string scratch;
    auto value = first_attr(tag, "r", scratch);
    if (!value) return {};
    return read_ref_value(*value);
}

std::expected<std::optional<std::uint32_t>, std::string> first_cell_row(std::string_view rest) {
    xp::Options options;
    options.allow_unmatched_ends = true;
    xp::Reader reader(rest, options);
    std::size_t counter = 0;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected("XML parse error: " + ev.error().message);
        switch (ev->kind) {
        case xp::EventKind::Start:
        case xp::EventKind::Empty:
            if (counter == 0 && ev->local_name() == "c") {
                const auto r = cell_ref_attr(*ev);
                if (r.present && r.row != 0) return std::optional<std::uint32_t>(r.row);
                return std::optional<std::uint32_t>();
            }
            if (ev->is_start()) ++counter;
            break;
        case xp::EventKind::End:
            if (counter == 0) return std::optional<std::uint32_t>();
            --counter;
            break;
        case xp::EventKind::Eof: return std::optional<std::uint32_t>();
        default: break;
        }
    }
}

std::expected<std::optional<CellPosition>, std::string> SheetCursor::observe_tag(const xp::Event& event,
                                                                                 std::string_view rest) {
    const auto local = event.local_name();
    const std::uint32_t at = depth;
    if (event.is_start()) ++depth;
    if (local == "c") {
        const auto r = cell_ref_attr(event);
        if (in_row && at == row_depth) {
            std::uint32_t cell_row = row, cell_column = 0;
            if (r.present) {
                cell_column = r.column;
                if (r.row != 0) cell_row = r.row;
                if (row_implicit && column == 0 && r.row != 0) row = r.row;
            } else {
                if (column >= kMaxColumn) return std::unexpected(std::string("implicit worksheet column exceeds Excel limit"));
                cell_column = column + 1;
            }
            column = cell_column;
            return CellPosition{cell_row, cell_column};
        }
        if (r.present) return CellPosition{r.row, r.column};
        return std::nullopt;
    }
    if (local == "row") {
        if (in_sheet_data && at == sheet_data_depth) {
            std::string scratch;
            const auto r = first_attr(event, "r", scratch);
            std::uint32_t number = 0;
            if (r) {
                auto parsed = base::numtext::parse_u32(*r);
                if (!parsed) return std::unexpected(std::string("invalid worksheet row reference"));
                number = *parsed;
            } else {
                if (row >= kMaxRow) return std::unexpected(std::string("implicit worksheet row exceeds Excel limit"));
                number = row + 1;
            }
            row = number;
            column = 0;
            row_implicit = !r;
            in_row = event.is_start();
            row_depth = at + 1;
            if (event.is_start() && !r) {
                auto found = first_cell_row(rest);
                if (!found) return std::unexpected(std::move(found).error());
                if (*found) row = **found;
            }
        }
    } else if (local == "sheetData") {
        in_sheet_data = true;
        sheet_data_depth = at + 1;
        row = 0;
    }
    return std::nullopt;
}

void SheetCursor::observe_end(const xp::Event& event) {
    if ((in_row && depth == row_depth) || (in_sheet_data && depth == sheet_data_depth)) {
        const auto local = event.local_name();
        if (local == "row" && in_row && depth == row_depth) in_row = false;
        else if (local == "sheetData" && in_sheet_data && depth == sheet_data_depth) in_sheet_data = false;
    }
    if (depth > 0) --depth;
}

}  // namespace pelkxl_patch::sheet
