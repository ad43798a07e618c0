#pragma once
// Conditional formats of a sheet: ranges with their rules.
#include <array>
#include <cstdint>
#include <string_view>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/wire.hpp"

namespace pelkxl_writer::model::conditional {

enum class CellIsOperator : std::uint8_t {
    Equal,
    NotEqual,
    GreaterThan,
    GreaterThanOrEqual,
    LessThan,
    LessThanOrEqual,
    Between,
    NotBetween,
};

// A threshold: Min, Max, AutoMin, AutoMax, Number, Percent, Percentile, Formula.
struct CfvoMin { bool operator==(const CfvoMin&) const = default; };
struct CfvoMax { bool operator==(const CfvoMax&) const = default; };
struct CfvoAutoMin { bool operator==(const CfvoAutoMin&) const = default; };
struct CfvoAutoMax { bool operator==(const CfvoAutoMax&) const = default; };
struct CfvoNumber { double value = 0; bool operator==(const CfvoNumber&) const = default; };
struct CfvoPercent { double value = 0; bool operator==(const CfvoPercent&) const = default; };
struct CfvoPercentile { double value = 0; bool operator==(const CfvoPercentile&) const = default; };
struct CfvoFormula { std::string formula; bool operator==(const CfvoFormula&) const = default; };
using Cfvo = std::variant<CfvoMin, CfvoMax, CfvoAutoMin, CfvoAutoMax, CfvoNumber, CfvoPercent, CfvoPercentile,
                          CfvoFormula>;

struct ColorScaleStop {
    std::string color{};  // ARGB
    Cfvo value{};
    bool operator==(const ColorScaleStop&) const = default;
};

enum class DataBarDirection : std::uint8_t { Context, LeftToRight, RightToLeft };
enum class DataBarAxisPosition : std::uint8_t { Automatic, Middle, None };

struct CustomIcon {
    std::string icon_set{};
    std::uint32_t icon_id = 0;
    bool operator==(const CustomIcon&) const = default;
};

struct CellIs {
    std::string formula1{};
    std::optional<std::string> formula2{};
    CellIsOperator op = CellIsOperator::Equal;  // `operator`
    bool operator==(const CellIs&) const = default;
};
struct Expression { std::string formula; bool operator==(const Expression&) const = default; };
struct ContainsText { std::string text; bool operator==(const ContainsText&) const = default; };
struct NotContainsText { std::string text; bool operator==(const NotContainsText&) const = default; };
struct BeginsWith { std::string text; bool operator==(const BeginsWith&) const = default; };
struct EndsWith { std::string text; bool operator==(const EndsWith&) const = default; };
struct DuplicateValues { bool operator==(const DuplicateValues&) const = default; };
struct UniqueValues { bool operator==(const UniqueValues&) const = default; };
struct Top10 {
    std::uint32_t rank = 0;
    bool bottom = false;
    bool percent = false;
    bool operator==(const Top10&) const = default;
};
struct AboveAverage {
    bool above_average = false;
    bool equal_average = false;
    std::uint32_t std_dev = 0;  // 0: not a standard-deviation rule
    bool operator==(const AboveAverage&) const = default;
};
struct Generic {
    std::string rule_type{};
    std::vector<std::pair<std::string, std::string>> attributes{};
    std::vector<std::string> formulas{};
    bool operator==(const Generic&) const = default;
};
struct ColorScale {
    std::vector<ColorScaleStop> stops{};
    bool operator==(const ColorScale&) const = default;
};
struct DataBar {
    std::string color{};
    Cfvo min{};
    Cfvo max{};
    std::optional<std::uint32_t> min_length{};
    std::optional<std::uint32_t> max_length{};
    bool show_value = true;
    std::optional<bool> gradient{};
    std::optional<bool> border{};
    std::optional<bool> negative_bar_color_same_as_positive{};
    std::optional<bool> negative_bar_border_color_same_as_positive{};
    std::optional<DataBarDirection> direction{};
    std::optional<DataBarAxisPosition> axis_position{};
    std::optional<std::string> border_color{};
    std::optional<std::string> negative_fill_color{};
    std::optional<std::string> negative_border_color{};
    std::optional<std::string> axis_color{};
    bool operator==(const DataBar&) const = default;
};
struct IconSet {
    std::string icon_set{};
    std::vector<Cfvo> values{};
    std::vector<bool> gte{};  // a missing entry counts as true
    std::optional<std::vector<CustomIcon>> custom_icons{};
    bool show_value = true;
    std::optional<bool> percent{};
    std::optional<bool> reverse{};
    bool operator==(const IconSet&) const = default;
};

using ConditionalRuleKind = std::variant<CellIs, Expression, ContainsText, NotContainsText, BeginsWith, EndsWith,
                                         DuplicateValues, UniqueValues, Top10, AboveAverage, Generic, ColorScale,
                                         DataBar, IconSet>;

struct ConditionalRule {
    ConditionalRuleKind kind{};
    std::optional<std::uint32_t> dxf_id{};
    std::optional<std::uint32_t> priority{};
    bool stop_if_true = false;
    bool operator==(const ConditionalRule&) const = default;
};

struct ConditionalFormat {
    std::string sqref{};
    std::vector<ConditionalRule> rules{};
    bool operator==(const ConditionalFormat&) const = default;
};

// PERCENTILE.INC of the values for a percentage p (50 is the median), p
// clamped to 0..100; 0 for no values. Values are ordered by a stable merge
// sort in which NaN counts as equal to everything.
double percentile(std::span<const double> values, double p);

// The icon count of a standard or extended icon set name (exact case), or
// nothing for any other name.
std::optional<std::uint32_t> standard_icon_set_length(std::string_view name);

}  // namespace pelkxl_writer::model::conditional

namespace base::wire {
template <>
struct Names<pelkxl_writer::model::conditional::CellIsOperator> {
    static constexpr std::array<std::string_view, 8> list{"equal",    "notEqual",        "greaterThan", "greaterThanOrEqual",
                                                          "lessThan", "lessThanOrEqual", "between",     "notBetween"};
};
}  // namespace base::wire
