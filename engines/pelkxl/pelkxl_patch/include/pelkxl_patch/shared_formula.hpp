#pragma once
// Hand-off of shared-formula groups before some of their cells are
// overwritten: a surviving cell takes over the master's formula, moved to its
// own position, and the master's range shrinks to the surviving cells.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "pelkxl_patch/error.hpp"
#include "pelkxl_rels/text.hpp"

namespace pelkxl_patch::shared_formula {

// One `f` element with t="shared" inside a cell.
struct Member {
    std::string formula;               // content with references resolved; empty when none
    std::string_view qname;            // the start tag's qualified name, borrowed from the worksheet
    std::string_view raw_attributes;   // the start tag's attribute text as written
    std::size_t attributes_position = 0;  // offset of raw_attributes in the worksheet
    std::size_t span_start = 0;        // offset of the element's '<'
    std::size_t span_end = 0;          // offset just after the element
    std::uint32_t row = 0;             // of the enclosing cell, from 1
    std::uint32_t column = 0;
};

// True for every cell (row, column from 1) the coming edit will write.
using IsEdited = std::function<bool(std::uint32_t row, std::uint32_t column)>;

// The worksheet with the `f` element of each group's (new) master rewritten
// where the edit writes some but not all of the group's cells. The input
// itself when no group needs a hand-off. Errors are Rejected with an empty
// location.
std::expected<pelkxl_rels::MaybeBorrowed, PatchError> handoff_shared_formulas(std::string_view worksheet,
                                                                              const IsEdited& is_edited);

}  // namespace pelkxl_patch::shared_formula
