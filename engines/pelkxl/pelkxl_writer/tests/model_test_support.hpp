#pragma once
// Builders and comparisons for tests of the writer model.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pelkxl_writer/model/worksheet.hpp"

namespace model_test {

namespace ws = pelkxl_writer::model::worksheet;
namespace cl = pelkxl_writer::model::cell;

inline cl::WriteCell num(double v, std::uint32_t style = cl::kNoStyle) {
    return cl::WriteCell{.value = cl::Number{v}, .style = style};
}
inline cl::WriteCell text(std::string s, std::uint8_t flags = 0) {
    return cl::WriteCell{.value = cl::String{std::move(s)}, .flags = flags};
}

inline ws::DenseRun run(std::uint32_t row, std::uint32_t first, std::vector<double> values) {
    ws::DenseRun r;
    r.row = row;
    r.first_column = first;
    for (double v : values) r.cells.push_back(num(v));
    r.content_marker = 1;
    return r;
}

// (row, column, number value or -1 for a non-number) in merged order.
using Triple = std::tuple<std::uint32_t, std::uint32_t, double>;
inline std::vector<Triple> merged(const ws::WorksheetContent& sheet) {
    std::vector<Triple> out;
    ws::for_each_merged_cell(sheet, [&](std::uint32_t r, std::uint32_t c, const cl::WriteCell& cell) {
        const auto* n = std::get_if<cl::Number>(&cell.value);
        out.emplace_back(r, c, n ? n->value : -1.0);
    });
    return out;
}

// The same walk one cell at a time through MergedCellView::next.
inline std::vector<Triple> merged_by_next(const ws::WorksheetContent& sheet) {
    std::vector<Triple> out;
    ws::MergedCellView view(sheet);
    ws::MergedCell c;
    while (view.next(c)) {
        const auto* n = std::get_if<cl::Number>(&c.cell->value);
        out.emplace_back(c.row, c.column, n ? n->value : -1.0);
    }
    return out;
}

inline bool same_runs(const std::vector<cl::RichTextRun>& a, const std::vector<cl::RichTextRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].font.has_value() != b[i].font.has_value()) return false;
        if (a[i].font) {
            const auto& x = *a[i].font;
            const auto& y = *b[i].font;
            if (std::tie(x.font_name, x.size, x.bold, x.italic, x.underline, x.strikethrough, x.color, x.color_tint,
                         x.color_auto, x.vert_align, x.scheme, x.family, x.charset, x.outline, x.shadow, x.condense,
                         x.extend) != std::tie(y.font_name, y.size, y.bold, y.italic, y.underline, y.strikethrough,
                                               y.color, y.color_tint, y.color_auto, y.vert_align, y.scheme, y.family,
                                               y.charset, y.outline, y.shadow, y.condense, y.extend))
                return false;
        }
    }
    return true;
}

inline bool same_cell(const cl::WriteCell& a, const cl::WriteCell& b) {
    if (std::tie(a.style, a.checkbox_index, a.dynamic_array_index, a.flags) !=
        std::tie(b.style, b.checkbox_index, b.dynamic_array_index, b.flags))
        return false;
    if (a.value.index() != b.value.index()) return false;
    if (const auto* r = std::get_if<cl::RichText>(&a.value)) return same_runs(r->runs, std::get<cl::RichText>(b.value).runs);
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, cl::RichText>) return true;
            else return x == std::get<T>(b.value);
        },
        a.value);
}

}  // namespace model_test
