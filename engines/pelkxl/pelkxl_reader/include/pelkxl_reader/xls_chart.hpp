#pragma once
// The error of the legacy xls chart reader.
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkxl_reader::xls_chart {

struct XlsChartError {
    enum class Kind : std::uint8_t { Truncated, Malformed, BudgetExceeded, Other };
    Kind kind = Kind::Other;
    std::string_view what;  // static: what ended early, the malformed record, the counted thing
    std::string text;       // Other: the owned text

    // "truncated {what}"
    static XlsChartError truncated(std::string_view what) { return {Kind::Truncated, what, {}}; }
    // "malformed {what}"
    static XlsChartError malformed(std::string_view what) { return {Kind::Malformed, what, {}}; }
    // "{what} exceeds the reader budget"
    static XlsChartError budget_exceeded(std::string_view what) { return {Kind::BudgetExceeded, what, {}}; }
    static XlsChartError other(std::string text) { return {Kind::Other, {}, std::move(text)}; }

    std::string to_string() const;
    bool operator==(const XlsChartError&) const = default;
};

}  // namespace pelkxl_reader::xls_chart
