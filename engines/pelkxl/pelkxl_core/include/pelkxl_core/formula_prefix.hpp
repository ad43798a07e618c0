#pragma once
// Storage form of formula text: namespace prefixes of newer functions, LET and
// LAMBDA parameter prefixes, spill references as ANCHORARRAY and the implicit
// intersection operator as SINGLE.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelkxl_core::formula_prefix {

struct Edit {
    std::string_view text;  // constant text to insert
    std::size_t start = 0;
    std::size_t end = 0;
    bool upper = false;    // copy the span in ASCII upper case
    bool replace = false;  // drop the span instead of copying it
};

struct Binding {
    std::string_view name;  // without any "_xlpm." prefix; a view into the formula
    std::size_t scope_start = 0;
    std::size_t scope_end = 0;
};

struct PrefixEntry {
    std::string_view name;
    bool xlws;  // "_xlfn._xlws." instead of "_xlfn."
};

// The 175 names that take a prefix, in ascending byte order.
std::span<const PrefixEntry> prefix_table();

// The storage text (the input itself when nothing changes) and whether a spill
// reference or an implicit intersection was rewritten.
struct StorageFormula {
    std::string_view borrowed;
    std::optional<std::string> owned;
    bool rewritten = false;

    std::string_view text() const { return owned ? std::string_view(*owned) : borrowed; }
};

// `formula` is display-form text without the leading "=".
StorageFormula storage_formula(std::string_view formula);

}  // namespace pelkxl_core::formula_prefix
