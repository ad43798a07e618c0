#pragma once
// Part paths of a workbook package ("/"-separated, no leading slash) and A1
// cell texts, the same for every reader.
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkxl_reader::xlsx::part_names {

// Empty and "." segments dropped, ".." removing the last kept segment.
std::string normalize_part_path(std::string_view path);
// "folder/_rels/name.rels" of the normalised path ("_rels/name.rels" without a folder).
std::string rels_part_name(std::string_view path);
// The normalised path's folder with its "/", or "".
std::string part_folder(std::string_view path);
// A target starting with "/" or "xl/" is read from the package root, any
// other from `base_folder`.
std::string resolve_relationship_target(std::string_view base_folder, std::string_view target);
// Column letters (bijective base 26; none for 0) then the row number.
std::string a1_coordinate(std::uint32_t row, std::uint32_t column);
// CR LF to LF, then every other CR to LF.
std::string normalize_newlines(std::string text);

}  // namespace pelkxl_reader::xlsx::part_names
