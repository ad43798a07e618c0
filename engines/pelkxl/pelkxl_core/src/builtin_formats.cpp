#include <array>

#include "pelkxl_core/styles.hpp"

namespace pelkxl_core::styles {

std::optional<std::string_view> builtin_num_fmt(std::uint32_t id) {
    static constexpr std::array<std::string_view, 23> kLow = {
        "General",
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
    if (id <= 22) return kLow[id];
    if (id >= 37 && id <= 49) return kHigh[id - 37];
    return std::nullopt;
}

}  // namespace pelkxl_core::styles
