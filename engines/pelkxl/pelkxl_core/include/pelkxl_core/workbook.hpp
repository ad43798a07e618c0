#pragma once
// The format-neutral workbook over an opened reader.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkxl_core/cell.hpp"
#include "pelkxl_core/error.hpp"
#include "pelkxl_core/sheet.hpp"
#include "pelkxl_reader/ods.hpp"
#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace pelkxl_core::workbook {

enum class SourceFormat : std::uint8_t { Xlsx = 0, Xls = 1, Xlsb = 2, Ods = 3, Csv = 4 };

std::string_view format_name(SourceFormat f);

// The format selected by the path's extension (ASCII case-insensitive).
std::expected<SourceFormat, error::Error> from_extension(std::string_view path);

// The extension of a path's last component as `from_extension` sees it: none
// for no component, "..", a hidden-style name or no dot; "" after a final dot.
std::optional<std::string_view> path_extension(std::string_view path);

// "SharedBytes(4096)": the length of an opened file's shared bytes (0 for
// none), never the contents.
std::string debug_text(const base::SharedBytes& bytes);

// A sheet a delimited-text reader has already built.
struct CsvBackend {
    std::string name;
    std::vector<std::vector<cell::Cell>> rows;
};

using WorkbookBackend = std::variant<std::unique_ptr<pelkxl_reader::xlsx::NativeXlsxBook>,
                                     std::unique_ptr<pelkxl_reader::xls::NativeXlsBook>,
                                     std::unique_ptr<pelkxl_reader::ods::NativeOdsBook>,
                                     std::unique_ptr<pelkxl_reader::xlsb::NativeXlsbBook>, CsvBackend>;

class Workbook {
public:
    std::vector<std::string> sheet_names;
    std::string path;
    std::optional<base::SharedBytes> source_bytes;  // the whole file
    WorkbookBackend backend;
    SourceFormat format = SourceFormat::Xlsx;

    static Workbook from_backend(WorkbookBackend backend, std::string path, SourceFormat format,
                                 std::optional<base::SharedBytes> source_bytes);

    // Reads one sheet by exact name into a dense grid.
    std::expected<sheet::Sheet, error::Error> sheet(std::string_view name) const;
};

}  // namespace pelkxl_core::workbook
