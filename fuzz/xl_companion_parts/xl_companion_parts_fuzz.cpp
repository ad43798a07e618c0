// The parts beside a worksheet over any text: table parts, chart sheets,
// header/footer pictures and note shapes. Results or the readers' errors,
// never a crash; pictures always land in one of the 18 sections.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/chartsheet.hpp"
#include "pelkxl_reader/xlsx/comment_shapes.hpp"
#include "pelkxl_reader/xlsx/header_footer_pictures.hpp"
#include "pelkxl_reader/xlsx/table_part.hpp"

namespace ws = pelkxl_reader::xlsx::worksheet_parse;
namespace m = pelkxl_reader::xlsx::models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto table = ws::parse_table_part(text)) {
        for (const auto& c : table->columns)
            if (c.calculated_column_formula && c.calculated_column_formula->formula &&
                c.calculated_column_formula->formula->empty())
                __builtin_trap();
    }
    (void)ws::chartsheet::parse_chartsheet(text);

    m::HeaderFooterInfo info;
    for (auto& item : info.items) item.left = item.center = item.right = "&G";
    static const ws::header_footer::ImagesByRelationship images = {
        {"rId1", std::make_shared<const base::Bytes>(base::Bytes{0})}};
    if (auto pictures = ws::header_footer::read_header_footer_pictures(text, info, images)) {
        for (const auto& p : *pictures)
            if (p.slot > 17 || p.image != images.begin()->second) __builtin_trap();
    }

    std::vector<m::Comment> comments(4);
    comments[0].cell_reference = "A1";
    comments[1].cell_reference = "B3";
    comments[2].cell_reference = "AA10";
    comments[3].cell_reference = "XFD1048576";
    ws::read_comment_shapes(comments, text);
    return 0;
}
