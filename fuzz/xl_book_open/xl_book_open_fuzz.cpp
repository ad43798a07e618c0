// Opens an xlsx book from any input: a ZIP package as it is, or (for inputs
// that do not start with a local header) a list of parts, each a name, a NUL,
// the content and a NUL, packed into a package first, so that mutations reach
// the parts' XML. A book that opens answers every query about its sheets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/zip.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace {

base::Bytes package_of(std::string_view input) {
    base::zip::Writer w;
    while (!input.empty()) {
        const std::size_t name_end = input.find('\0');
        const std::string_view name = input.substr(0, name_end);
        input.remove_prefix(name_end == std::string_view::npos ? input.size() : name_end + 1);
        const std::size_t data_end = input.find('\0');
        const std::string_view data = input.substr(0, data_end);
        input.remove_prefix(data_end == std::string_view::npos ? input.size() : data_end + 1);
        (void)w.add({.name = std::string(name), .method = base::zip::Method::Stored}, base::as_bytes(data));
    }
    (void)w.finish();
    return w.take_bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int once = (::setenv("PELKXL_MAX_ZIP_ENTRIES", "64", 1), ::setenv("PELKXL_MAX_ZIP_ENTRY_BYTES", "4194304", 1),
                             ::setenv("PELKXL_MAX_ZIP_TOTAL_BYTES", "16777216", 1), ::setenv("PELKXL_MAX_XML_DEPTH", "64", 1), 0);
    (void)once;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    base::Bytes bytes = input.starts_with("PK\x03\x04") ? base::Bytes(data, data + size) : package_of(input);
    auto book = pelkxl_reader::xlsx::NativeXlsxBook::open_source_permissive(
        pelkxl_reader::workbook_bytes::BookSource::from_bytes(base::share(std::move(bytes))));
    if (!book) {
        if (book.error().to_string().empty()) __builtin_trap();
        return 0;
    }
    if (!book->shared_strings || !book->styles || !book->archive_metadata) __builtin_trap();
    for (const auto& sheet : book->sheets) {
        if (auto area = book->print_area(sheet.name); area && area->empty()) __builtin_trap();
        if (const auto* titles = book->print_titles(sheet.name); titles && !titles->rows && !titles->cols) __builtin_trap();
    }
    for (const auto& name : book->named_ranges)
        if (name.formula.empty() || (name.scope == "sheet") != name.local_sheet_id.has_value()) __builtin_trap();
    return 0;
}
