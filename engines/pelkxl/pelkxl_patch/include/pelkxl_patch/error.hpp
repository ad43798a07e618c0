#pragma once
// The one error of workbook patching, with the fixed display text of each
// case, and the kinds of formula ranges an error can be about.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/wire.hpp"
#include "base/zip_error.hpp"
#include "pelkxl_package/error.hpp"

namespace pelkxl_patch::error {

enum class SpillKind : std::uint8_t { Shared, Array, DataTable };

}  // namespace pelkxl_patch::error

namespace base::wire {
template <>
struct Names<pelkxl_patch::error::SpillKind> {
    static constexpr std::array<std::string_view, 3> list{"shared", "array", "data table"};
};
}  // namespace base::wire

namespace pelkxl_patch::error {

// "shared", "array" or "data table".
std::string_view display(SpillKind kind);

struct Package {
    pelkxl_package::PackageError error;
};
struct UnknownSheet {
    std::string sheet;
};
struct InvalidCellReference {
    std::string reference;
};
struct PartMessage {
    std::string part;
    std::string message;
};
struct Xml {
    std::string_view context;  // static text
    std::string message;
};
struct Rejected {
    std::string location;  // sheet label or part name; empty when unknown
    std::string message;
};
struct FormulaRange {
    std::string sheet;
    std::string cell;
    SpillKind kind;
};
struct MergedCell {
    std::string sheet;
    std::string cell;
};
struct Zip {
    std::string_view context;  // static text
    base::zip::Error source;
};
struct Io {
    std::string_view context;  // static text
    std::error_code source;
};

struct PatchError {
    std::variant<Package, UnknownSheet, InvalidCellReference, PartMessage, Xml, Rejected, FormulaRange, MergedCell,
                 Zip, Io>
        kind;
    std::string message;  // the display text

    const std::string& to_string() const { return message; }

    static PatchError package(pelkxl_package::PackageError error);
    static PatchError unknown_sheet(std::string sheet);
    static PatchError invalid_cell_reference(std::string reference);
    // The reference a driver reports for a patch at row or column 0: the part
    // name, "!", then "R{row}C{column}".
    static PatchError invalid_cell_position(std::string_view part, std::uint32_t row, std::uint32_t column);
    static PatchError part_message(std::string part, std::string message);
    static PatchError xml(std::string_view context, std::string message);
    static PatchError rejected(std::string location, std::string message);
    static PatchError formula_range(std::string sheet, std::string cell, SpillKind kind);
    static PatchError merged_cell(std::string sheet, std::string cell);
    static PatchError zip(std::string_view context, base::zip::Error source);
    static PatchError io(std::string_view context, std::error_code source);

    // The location of a Rejected error; nullptr for the other cases.
    const Rejected* rejected_case() const { return std::get_if<Rejected>(&kind); }
};

}  // namespace pelkxl_patch::error

namespace pelkxl_patch {
using error::PatchError;
using error::SpillKind;
}  // namespace pelkxl_patch
