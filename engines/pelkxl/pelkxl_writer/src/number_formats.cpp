#include "pelkxl_writer/model/format/number_formats.hpp"

#include <utility>

namespace pelkxl_writer::model::format::number_formats {

namespace {

constexpr std::pair<std::string_view, std::uint32_t> kBuiltins[] = {
    {"General", 0},
    {"0", 1},
    {"0.00", 2},
    {"#,##0", 3},
    {"#,##0.00", 4},
    {R"("$"#,##0_);("$"#,##0))", 5},
    {R"("$"#,##0_);[Red]("$"#,##0))", 6},
    {R"("$"#,##0.00_);("$"#,##0.00))", 7},
    {R"("$"#,##0.00_);[Red]("$"#,##0.00))", 8},
    {"0%", 9},
    {"0.00%", 10},
    {"0.00E+00", 11},
    {"# ?/?", 12},
    {R"(# ??/??)", 13},
    {"mm-dd-yy", 14},
    {"m/d/yy", 14},
    {"m/d/yyyy", 14},
    {"d-mmm-yy", 15},
    {"d-mmm", 16},
    {"mmm-yy", 17},
    {"h:mm AM/PM", 18},
    {"h:mm:ss AM/PM", 19},
    {"h:mm", 20},
    {"h:mm:ss", 21},
    {"m/d/yy h:mm", 22},
    {"#,##0_);(#,##0)", 37},
    {"#,##0_);[Red](#,##0)", 38},
    {"#,##0.00_);(#,##0.00)", 39},
    {"#,##0.00_);[Red](#,##0.00)", 40},
    {R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))", 41},
    {R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))", 42},
    {R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))", 43},
    {R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))", 44},
    {"mm:ss", 45},
    {"[h]:mm:ss", 46},
    {"mmss.0", 47},
    {"##0.0E+0", 48},
    {"@", 49},
};

}  // namespace

std::optional<std::uint32_t> builtin_num_fmt_id(std::string_view code) {
    for (const auto& [text, id] : kBuiltins)
        if (text.size() == code.size() && text == code) return id;
    return std::nullopt;
}

}  // namespace pelkxl_writer::model::format::number_formats
