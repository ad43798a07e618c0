// Opens any bytes as a book's package under small limits, then reads every
// entry through the guarded reads, the relationships of every entry and the
// XML preflight. Reads that succeed return exactly the declared size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelkxl_reader/xlsx/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace archive = pelkxl_reader::xlsx::archive;
    static const int once = (::setenv("PELKXL_MAX_ZIP_ENTRIES", "64", 1), ::setenv("PELKXL_MAX_ZIP_ENTRY_BYTES", "4194304", 1),
                             ::setenv("PELKXL_MAX_ZIP_TOTAL_BYTES", "16777216", 1), ::setenv("PELKXL_MAX_XML_DEPTH", "64", 1), 0);
    (void)once;
    auto book = archive::open_book_archive(
        pelkxl_reader::workbook_bytes::BookSource::from_bytes(base::share(base::Bytes(data, data + size))));
    if (!book) return 0;
    for (const std::string& name : archive::entry_names(*book)) {
        auto bytes = archive::read_guarded_member(*book, name);
        if (bytes && *bytes && (*bytes)->size() != book->zip().entry(*book->zip().find(name)).uncompressed_size &&
            archive::find_stored_part_name(*book, name) == name)
            __builtin_trap();
        (void)archive::open_guarded_member(*book, name);
        (void)archive::read_part_relationships(*book, name);
    }
    (void)archive::read_part_relationships(*book, "xl/workbook.xml");
    (void)archive::preflight_package_xml(*book, {});
    return 0;
}
