#include "pelkxl_writer/model/worksheet.hpp"

#include <limits>

namespace pelkxl_writer::model::worksheet {

void Worksheet::set_cell(std::uint32_t row, std::uint32_t column, WriteCell cell) {
    rows[row].cells.insert_or_assign(column, std::move(cell));
}

namespace {

void materialize(WorksheetContent& sheet) {
    std::vector<DenseRun> runs = std::move(sheet.dense_rows);
    sheet.dense_rows.clear();
    for (DenseRun& run : runs) {
        auto& cells = sheet.rows[run.row].cells;
        std::uint64_t col = run.first_column;
        for (WriteCell& c : run.cells) {
            if (col > std::numeric_limits<std::uint32_t>::max()) break;  // past the last column
            cells.try_emplace(std::uint32_t(col), std::move(c));
            ++col;
        }
    }
}

}  // namespace

void Worksheet::materialize_dense_rows() { materialize(*this); }

std::expected<Worksheet, std::string> Worksheet::clone_for_render() const {
    if (streaming) return std::unexpected(std::string("streaming worksheet must be finalized before rendering"));
    Worksheet copy(std::string{});
    static_cast<WorksheetContent&>(copy) = static_cast<const WorksheetContent&>(*this);
    materialize(copy);
    return copy;
}

std::uint64_t Worksheet::stored_cell_count() const {
    std::uint64_t n = 0;
    for (const auto& run : dense_rows) n += run.cells.size();
    for (const auto& [r, row] : rows) n += row.cells.size();
    return n;
}

SheetRelCounts SheetRelCounts::of(const WorksheetContent& sheet) {
    SheetRelCounts c;
    c.form_controls = std::uint32_t(sheet.form_controls.size());
    c.tables = std::uint32_t(sheet.tables.size());
    for (const auto& [ref, link] : sheet.hyperlinks)
        if (!link.internal) ++c.external_hyperlinks;
    c.has_comments = !sheet.comments.empty();
    c.has_drawing = !sheet.images.empty() || !sheet.charts.empty() || !sheet.shapes.empty() ||
                    !sheet.retained_anchors.empty() || !sheet.form_controls.empty();
    c.has_threaded_comments = !sheet.threaded_comments.empty();
    return c;
}

}  // namespace pelkxl_writer::model::worksheet
