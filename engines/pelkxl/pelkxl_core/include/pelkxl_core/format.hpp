#pragma once
// Number format classes and the display text of a cell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/wire.hpp"

#include "pelkxl_core/cell.hpp"

namespace pelkxl_core::format {

enum class FormatClass : std::uint8_t {
    General,
    Integer,
    Decimal,
    Percent,
    Currency,
    Date,
    Time,
    DateTime,
    Scientific,
    Text,
};

}  // namespace pelkxl_core::format

namespace base::wire {
template <>
struct Names<pelkxl_core::format::FormatClass> {
    static constexpr std::array<std::string_view, 10> list{
        "General", "Integer", "Decimal", "Percent", "Currency", "Date", "Time", "DateTime", "Scientific", "Text",
    };
};
}  // namespace base::wire

namespace pelkxl_core::format {

constexpr std::string_view class_name(FormatClass c) { return base::wire::name(c); }

FormatClass classify_format(std::string_view code);

// The display text of a cell by its format class and value kind.
std::string format_cell(const cell::Cell& c);

// 1234567 -> "1,234,567".
std::string group_thousands(std::uint64_t n);

// The symbol of the first "[$SYM-locale]" tag with a non-empty symbol (a slice
// of `code`), and whether a space follows the tag.
std::optional<std::pair<std::string_view, bool>> currency_tag(std::string_view code);

}  // namespace pelkxl_core::format
