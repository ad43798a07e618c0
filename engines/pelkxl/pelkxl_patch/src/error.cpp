#include "pelkxl_patch/error.hpp"

#include <fmt/format.h>

namespace pelkxl_patch::error {

std::string_view display(SpillKind kind) { return base::wire::name(kind); }

PatchError PatchError::package(pelkxl_package::PackageError error) {
    std::string text = error.message;
    return {Package{std::move(error)}, std::move(text)};
}

PatchError PatchError::unknown_sheet(std::string sheet) {
    std::string text = fmt::format("Unknown sheet for patch: '{}'", sheet);
    return {UnknownSheet{std::move(sheet)}, std::move(text)};
}

PatchError PatchError::invalid_cell_reference(std::string reference) {
    std::string text = fmt::format("Invalid cell reference '{}'", reference);
    return {InvalidCellReference{std::move(reference)}, std::move(text)};
}

PatchError PatchError::invalid_cell_position(std::string_view part, std::uint32_t row, std::uint32_t column) {
    return invalid_cell_reference(fmt::format("{}!R{}C{}", part, row, column));
}

PatchError PatchError::part_message(std::string part, std::string message) {
    std::string text = fmt::format("Package part '{}': {}", part, message);
    return {PartMessage{std::move(part), std::move(message)}, std::move(text)};
}

PatchError PatchError::xml(std::string_view context, std::string message) {
    std::string text = fmt::format("{} XML: {}", context, message);
    return {Xml{context, std::move(message)}, std::move(text)};
}

PatchError PatchError::rejected(std::string location, std::string message) {
    std::string text = message;
    return {Rejected{std::move(location), std::move(message)}, std::move(text)};
}

PatchError PatchError::formula_range(std::string sheet, std::string cell, SpillKind kind) {
    std::string text =
        fmt::format("Cell {}!{} is inside a {} formula range, which a bounded edit cannot rewrite cell by cell", sheet,
                    cell, display(kind));
    return {FormulaRange{std::move(sheet), std::move(cell), kind}, std::move(text)};
}

PatchError PatchError::merged_cell(std::string sheet, std::string cell) {
    std::string text = fmt::format(
        "Cell {}!{} is covered by a merged range without being its anchor, so a bounded edit there would not be "
        "readable",
        sheet, cell);
    return {MergedCell{std::move(sheet), std::move(cell)}, std::move(text)};
}

PatchError PatchError::zip(std::string_view context, base::zip::Error source) {
    std::string text = fmt::format("ZIP {} error: {}", context, source.to_string());
    return {Zip{context, std::move(source)}, std::move(text)};
}

PatchError PatchError::io(std::string_view context, std::error_code source) {
    std::string text = fmt::format("I/O {} error: {}", context, source.message());
    return {Io{context, source}, std::move(text)};
}

}  // namespace pelkxl_patch::error
