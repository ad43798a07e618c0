#pragma once
// Reader of the shared strings part: item texts, their rich runs and phonetic
// records, and the root's counts.
#include <cstdint>
#include <expected>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::shared_strings {

struct ParsedSharedStrings {
    std::optional<std::uint64_t> count;         // `count` of `sst`
    std::optional<std::uint64_t> unique_count;  // `uniqueCount` of `sst`
    models::SharedStrings table;                // texts, runs and phonetics, one entry each per item
};

std::expected<ParsedSharedStrings, models::ReaderError> parse_shared_strings(std::string_view text);

}  // namespace pelkxl_reader::xlsx::shared_strings

namespace pelkxl_reader::xlsx::book {

// The item texts of a shared strings part, in index order.
std::expected<std::vector<std::shared_ptr<const std::string>>, models::ReaderError> shared_string_values(
    std::string_view text);

}  // namespace pelkxl_reader::xlsx::book
