#pragma once
// A1 reference attributes of worksheet XML: `r` of a cell, `ref` of a range.
// Every reader of worksheet cells reads them here, so the same texts are
// accepted everywhere and the sheet limits hold where a position enters.
#include <cstdint>
#include <expected>
#include <optional>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::references {

using models::ReaderError;

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxColumn = 16384;

struct CellReference {
    enum class Kind : std::uint8_t { NoReference, ColumnOnly, RowAndColumn };
    Kind kind = Kind::NoReference;
    std::uint32_t row = 0;     // RowAndColumn only
    std::uint32_t column = 0;  // ColumnOnly and RowAndColumn
    bool operator==(const CellReference&) const = default;
};

// Corners ordered: first <= last in both directions.
struct CellRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    bool operator==(const CellRange&) const = default;
};

// The `r` attribute of a `c` start tag. With `enclosing_row`, a row that
// differs from it is an error.
std::expected<CellReference, ReaderError> cell_reference_attribute(const base::xml_pull::Event& tag,
                                                                   std::optional<std::uint32_t> enclosing_row = {});

// The `ref` attribute of a start tag; a malformed range is none, not an error.
std::expected<std::optional<CellRange>, ReaderError> range_reference_attribute(const base::xml_pull::Event& tag);

// Row above 1048576 or column above 16384 fails; 0 passes.
std::expected<void, ReaderError> check_coordinate(std::uint32_t row, std::uint32_t column);

}  // namespace pelkxl_reader::xlsx::references
