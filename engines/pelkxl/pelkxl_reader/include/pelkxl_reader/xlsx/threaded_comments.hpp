#pragma once
// The persons part and threaded comments parts, as flat lists in document
// order (replies name their parent by id; nothing is linked here). Both are
// read under the XML document budget (depth limit, one root).
#include <expected>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

// "failed to parse personList XML: {}", or the budget's error.
std::expected<std::vector<models::Person>, models::ReaderError> parse_person_list(std::string_view bytes);
// "failed to parse threadedComments XML: {}", "threadedComments text: {}",
// or the budget's error.
std::expected<std::vector<models::ParsedThreadedComment>, models::ReaderError> parse_threaded_comments(
    std::string_view bytes);

}  // namespace pelkxl_reader::xlsx::worksheet_features
