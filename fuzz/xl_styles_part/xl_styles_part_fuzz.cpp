// The styles part reader over any bytes: an error or tables, never a crash;
// every lookup of a cell format's number format code answers, whatever the
// indexes the part wrote.
#include <cstddef>
#include <cstdint>

#include "pelkxl_reader/xlsx/styles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tables = pelkxl_reader::xlsx::styles::read_styles_part(base::ByteView(data, size));
    if (!tables) {
        if (tables.error().kind != pelkxl_reader::xlsx::models::ReaderError::Kind::Xml) __builtin_trap();
        return 0;
    }
    for (std::uint32_t i = 0; i <= tables->cell_xfs.size(); ++i) (void)tables->number_format_for_style_id(i);
    for (const auto& xf : tables->cell_style_xfs) (void)tables->number_format_code(xf);
    for (const auto& b : tables->borders) {
        for (const auto& side : b.sides) {
            if (side && (side->style.empty() || side->style == "none" || side->color.empty())) __builtin_trap();
        }
    }
    return 0;
}
