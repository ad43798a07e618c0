#pragma once
// Delimited-text helpers.
#include <string_view>

namespace pelkxl_core::csv_reader {

// Tab for a .tsv path (any case), comma for everything else.
char delimiter_for_path(std::string_view path);

}  // namespace pelkxl_core::csv_reader
