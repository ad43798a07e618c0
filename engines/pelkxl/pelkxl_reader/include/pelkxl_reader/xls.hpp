#pragma once
// An opened legacy xls book: sheet names, cell formats and the date system.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelkxl_biff8/error.hpp"
#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xls {

// The error of the legacy xls reader. `detail` is the payload's text: the I/O
// error's, the container's (with its own prefix), the record reader's (with
// its own prefix), or the format message.
struct XlsError {
    enum class Kind : std::uint8_t { Io, Container, Biff8, Format, UnsupportedFormula };
    Kind kind = Kind::Format;
    std::string detail;

    static XlsError io(const IoError& e) { return {Kind::Io, e.message}; }
    // A compound-file failure: "failed to parse CFB container: {text}".
    static XlsError cfb_container(std::string_view text);
    // A VBA stream failure: "failed to process MS-OVBA stream: {text}".
    static XlsError ovba_stream(std::string_view text);
    static XlsError biff8(const pelkxl_biff8::Error& e) { return {Kind::Biff8, e.message}; }
    static XlsError format(std::string text) { return {Kind::Format, std::move(text)}; }
    static XlsError unsupported_formula() { return {Kind::UnsupportedFormula, {}}; }

    std::string to_string() const;
    bool operator==(const XlsError&) const = default;
};

struct XlsSheet {
    std::string name;
};

struct NativeXlsBook {
    std::vector<XlsSheet> sheets;
    std::vector<std::uint16_t> xf_format_ids;  // one per XF record; index = style id
    std::unordered_map<std::uint16_t, std::string> number_formats;
    bool date1904 = false;
    WorksheetLoader<xlsx::models::ReaderError> loader;

    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
    std::expected<xlsx::models::WorksheetData, xlsx::models::ReaderError> worksheet(std::string_view name) const;
};

}  // namespace pelkxl_reader::xls
