#pragma once
// An opened OpenDocument spreadsheet: its sheet list. Cell style indexes of its
// worksheet models are value kinds: 0 date, 1 date and time, 2 duration.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::ods {

struct OdsSheet {
    std::string name;
};

struct NativeOdsBook {
    std::vector<OdsSheet> sheets;
    WorksheetLoader<xlsx::models::ReaderError> loader;

    std::expected<xlsx::models::WorksheetData, xlsx::models::ReaderError> worksheet(std::string_view name) const;
    // The code of a value kind: "yyyy-mm-dd", "yyyy-mm-dd\"T\"hh:mm:ss",
    // "[h]:mm:ss"; none for any other index.
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
};

}  // namespace pelkxl_reader::ods
