#pragma once
// Cells of the writer model: the value variants, the cell record and the
// picture-in-cell payload.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelkrender_ir/box.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_writer/model/rich_value.hpp"

namespace pelkxl_writer::model::cell {

using pelkrender_ir::Box;
using pelkxl_reader::xlsx::models::RichTextRun;
using rich_value::RichValueEntity;

// A cell style meaning "no s attribute".
inline constexpr std::uint32_t kNoStyle = 0xFFFFFFFFu;
// WriteCell::flags bit: a String value is ISO-8601 date text (t="d").
inline constexpr std::uint8_t kFlagDateText = 0x02;

struct RichValueImage {
    std::vector<std::uint8_t> bytes{};
    std::string extension{};
    std::optional<std::string> alt_text{};
    std::uint32_t value_metadata = 0;
    bool decorative = false;
    bool operator==(const RichValueImage&) const = default;
};

// The last computed result of a formula: number, text, boolean or error text.
struct CachedError {
    std::string text{};
    bool operator==(const CachedError&) const = default;
};
using CachedValue = std::variant<double, std::string, bool, CachedError>;

struct FormulaCell {
    std::string formula{};
    std::optional<CachedValue> cached{};
    bool operator==(const FormulaCell&) const = default;
};
struct ArrayFormulaCell {
    std::string formula{};
    std::string ref{};
    std::optional<CachedValue> cached{};
    bool operator==(const ArrayFormulaCell&) const = default;
};
// An empty formula marks a follower of the shared group.
struct SharedFormulaCell {
    std::string formula{};
    std::optional<std::string> ref{};
    std::uint32_t shared_index = 0;
    bool operator==(const SharedFormulaCell&) const = default;
};
struct DataTableFormulaCell {
    std::string ref{};
    std::optional<std::string> r1{};
    std::optional<std::string> r2{};
    bool ca = false;
    bool dt2d = false;
    bool dtr = false;
    bool del1 = false;
    bool del2 = false;
    bool operator==(const DataTableFormulaCell&) const = default;
};

struct Blank {
    bool operator==(const Blank&) const = default;
};
struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
};
struct String {
    std::string text{};
    bool operator==(const String&) const = default;
};
struct Error {
    std::string text{};
    bool operator==(const Error&) const = default;
};
struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
};
struct DateTime {
    double serial = 0;  // serial day number
    bool operator==(const DateTime&) const = default;
};
struct RichText {
    std::vector<RichTextRun> runs{};
};
struct Empty {
    bool operator==(const Empty&) const = default;
};

// The fourteen value variants; the variant index is the value's tag.
using WriteCellValue = std::variant<Blank,                   // 0
                                    Number,                  // 1
                                    String,                  // 2
                                    Error,                   // 3
                                    Boolean,                 // 4
                                    Box<FormulaCell>,        // 5
                                    DateTime,                // 6
                                    RichText,                // 7
                                    Box<ArrayFormulaCell>,   // 8
                                    Box<SharedFormulaCell>,  // 9
                                    Box<DataTableFormulaCell>,  // 10
                                    Box<RichValueImage>,     // 11
                                    Box<RichValueEntity>,    // 12
                                    Empty>;                  // 13

struct WriteCell {
    WriteCellValue value{};
    std::uint32_t style = kNoStyle;
    std::uint32_t checkbox_index = 0;       // 0: not a checkbox
    std::uint32_t dynamic_array_index = 0;  // 0: not a dynamic-array formula
    std::uint8_t flags = 0;

    // An Image or Entity value (with its payload).
    bool is_rich_value() const {
        if (const auto* img = std::get_if<Box<RichValueImage>>(&value)) return img->has_value();
        if (const auto* ent = std::get_if<Box<RichValueEntity>>(&value)) return ent->has_value();
        return false;
    }
};

}  // namespace pelkxl_writer::model::cell
