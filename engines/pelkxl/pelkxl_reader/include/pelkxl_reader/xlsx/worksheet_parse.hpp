#pragma once
// The streaming worksheet parser: one pass over a worksheet part's events
// into `models::WorksheetData`, the feature readers called at their elements.
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

// The namespaces whose markup-compatibility requirements the parser meets.
bool namespace_is_understood(std::string_view namespace_uri);

// Appends a finished cell, growing the list geometrically; an allocation that
// cannot be had is a limit error, not an abort.
std::expected<void, models::ReaderError> push_cell_with_limit(std::vector<models::Cell>& cells, models::Cell&& cell);

// The worksheet text (UTF-8, an optional byte order mark) into its model.
// Hyperlinks through `r:id` resolve against `relationships`.
std::expected<models::WorksheetData, models::ReaderError> parse_worksheet(
    std::string_view text, const models::SharedStrings& strings,
    std::optional<std::span<const pelkxl_rels::Relationship>> relationships = std::nullopt);

}  // namespace pelkxl_reader::xlsx::worksheet_parse
