#include "pelkxl_reader/xlsx/models.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "pelkxl_reader/xlsx/header_footer_codec.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsx::models {

namespace {

template <typename T>
const std::optional<T>& none_of() {
    static const std::optional<T> none;
    return none;
}

template <typename T>
const std::optional<T>& detail(const CellDetailsBox& box, std::optional<T> CellDetails::*member) {
    const CellDetails* d = box.get();
    return d ? d->*member : none_of<T>();
}

constexpr bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

const std::optional<std::string>& Cell::formula_type() const { return detail(details, &CellDetails::formula_type); }
const std::optional<std::string>& Cell::shared_index() const { return detail(details, &CellDetails::shared_index); }
const std::optional<ArrayFormulaInfo>& Cell::array_formula() const {
    return detail(details, &CellDetails::array_formula);
}
const std::optional<std::string>& Cell::exact_number_text() const {
    return detail(details, &CellDetails::exact_number_text);
}
const std::optional<std::string>& Cell::typed_formula() const { return detail(details, &CellDetails::typed_formula); }
const std::optional<std::string>& Cell::stored_formula() const { return detail(details, &CellDetails::stored_formula); }

namespace {

struct Corner {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// "$"? letters "$"? digits, the row not 0, both numbers within 32 bits.
std::optional<Corner> range_corner(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    std::uint64_t column = 0;
    const std::size_t letters_start = i;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
        if (column > UINT32_MAX) return std::nullopt;
    }
    if (i == letters_start) return std::nullopt;
    if (i < text.size() && text[i] == '$') ++i;
    std::uint64_t row = 0;
    const std::size_t digits_start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (row > UINT32_MAX) return std::nullopt;
    }
    if (i == digits_start || i != text.size() || row == 0) return std::nullopt;
    return Corner{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)};
}

const ArrayFormulaInfo& covered_record() {
    static const ArrayFormulaInfo covered = [] {
        ArrayFormulaInfo info;
        info.kind = ArrayFormulaInfo::Kind::Covered;
        return info;
    }();
    return covered;
}

}  // namespace

std::optional<ArrayRangeBounds> array_range_bounds(std::string_view text) {
    std::string_view first = text;
    std::string_view last = text;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        first = text.substr(0, colon);
        last = text.substr(colon + 1);
        last = last.substr(0, last.find(':'));
    }
    const auto a = range_corner(first);
    const auto b = range_corner(last);
    if (!a || !b) return std::nullopt;
    return ArrayRangeBounds{std::min(a->row, b->row), std::min(a->column, b->column), std::max(a->row, b->row),
                            std::max(a->column, b->column)};
}

const ArrayFormulaInfo* WorksheetData::array_formula_at(std::uint32_t row, std::uint32_t column) const {
    if (array_formulas.empty()) return nullptr;
    if (const auto it = array_formulas.find({row, column}); it != array_formulas.end()) return &it->second;
    for (const auto& [key, info] : array_formulas) {
        if (info.kind == ArrayFormulaInfo::Kind::Covered) continue;
        const auto bounds = array_range_bounds(info.range);
        if (bounds && row >= bounds->first_row && row <= bounds->last_row && column >= bounds->first_column &&
            column <= bounds->last_column) {
            return &covered_record();
        }
    }
    return nullptr;
}

std::unordered_map<CellKey, ArrayFormulaInfo, CellKeyHash> build_array_formula_index(const std::vector<Cell>& cells) {
    std::unordered_map<CellKey, ArrayFormulaInfo, CellKeyHash> index;
    for (const Cell& cell : cells) {
        if (const auto& info = cell.array_formula()) index.insert_or_assign(CellKey{cell.row, cell.column}, *info);
    }
    return index;
}

std::optional<std::string> exact_integer_text(std::string_view text) {
    while (!text.empty() && xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && xml_space(text.back())) text.remove_suffix(1);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.size() < 16) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(text);
}

HeaderFooterItemInfo HeaderFooterItemInfo::from_text(std::string_view text) {
    auto sections = header_footer_codec::split_header_footer_sections(text);
    auto keep = [](std::optional<std::string>& s) {
        if (s && s->empty()) s.reset();
        return std::move(s);
    };
    HeaderFooterItemInfo item;
    item.left = keep(sections[0]);
    item.center = keep(sections[1]);
    item.right = keep(sections[2]);
    return item;
}

std::string ReaderError::to_string() const {
    switch (kind) {
        case Kind::MissingPart: return "missing workbook part: " + message;
        case Kind::SheetNotFound: return "sheet not found: " + message;
        case Kind::Io:
        case Kind::Zip:
        case Kind::Xml:
        case Kind::Invalid: return message;
    }
    return message;
}

namespace style_models {

std::optional<std::string_view> builtin_format_code(std::uint32_t id) {
    static constexpr std::array<std::string_view, 23> kLow = {
        "",
        "0",
        "0.00",
        "#,##0",
        "#,##0.00",
        R"("$"#,##0_);("$"#,##0))",
        R"("$"#,##0_);[Red]("$"#,##0))",
        R"("$"#,##0.00_);("$"#,##0.00))",
        R"("$"#,##0.00_);[Red]("$"#,##0.00))",
        "0%",
        "0.00%",
        "0.00E+00",
        "# ?/?",
        "# ?\?/?\?",
        "mm-dd-yy",
        "d-mmm-yy",
        "d-mmm",
        "mmm-yy",
        "h:mm AM/PM",
        "h:mm:ss AM/PM",
        "h:mm",
        "h:mm:ss",
        "m/d/yy h:mm",
    };
    static constexpr std::array<std::string_view, 13> kHigh = {
        "#,##0_);(#,##0)",
        "#,##0_);[Red](#,##0)",
        "#,##0.00_);(#,##0.00)",
        "#,##0.00_);[Red](#,##0.00)",
        R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))",
        R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))",
        R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))",
        R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))",
        "mm:ss",
        "[h]:mm:ss",
        "mmss.0",
        "##0.0E+0",
        "@",
    };
    if (id >= 1 && id <= 22) return kLow[id];
    if (id >= 37 && id <= 49) return kHigh[id - 37];
    return std::nullopt;
}

std::optional<std::string_view> StyleTables::number_format_code(const XfEntry& xf) const {
    if (xf.num_fmt_id == 0) return std::nullopt;
    if (auto it = num_fmts.find(xf.num_fmt_id); it != num_fmts.end()) return std::string_view(it->second);
    return builtin_format_code(xf.num_fmt_id);
}

std::optional<std::string_view> StyleTables::number_format_for_style_id(std::uint32_t style_id) const {
    if (style_id >= cell_xfs.size()) return std::nullopt;
    return number_format_code(cell_xfs[style_id]);
}

}  // namespace style_models
}  // namespace pelkxl_reader::xlsx::models
