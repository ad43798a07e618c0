#pragma once
// The format-neutral workbook over an opened reader.
#include <any>
#include <cstddef>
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

// The whole bytes of an opened file, shared and immutable.
class SharedBytes {
public:
    explicit SharedBytes(base::SharedBytes bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
    base::ByteView view() const { return bytes_ ? base::ByteView(*bytes_) : base::ByteView(); }
    const base::SharedBytes& shared() const { return bytes_; }
    // "SharedBytes(4096)"; never the contents.
    std::string debug_text() const;

private:
    base::SharedBytes bytes_;
};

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
    std::any cache;  // left empty
    std::optional<SharedBytes> source_bytes;
    WorkbookBackend backend;
    SourceFormat format = SourceFormat::Xlsx;

    static Workbook from_backend(WorkbookBackend backend, std::string path, SourceFormat format,
                                 std::optional<SharedBytes> source_bytes);

    // Reads one sheet by exact name into a dense grid.
    std::expected<sheet::Sheet, error::Error> sheet(std::string_view name) const;
};

}  // namespace pelkxl_core::workbook
