#include "pelkxl_reader/xlsx/models.hpp"

#include <array>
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
