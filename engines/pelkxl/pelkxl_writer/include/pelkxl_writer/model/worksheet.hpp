#pragma once
// One sheet of the writer model. Cells live in two forms at once: sparse rows
// (ordered maps, random writes) and dense runs (stretches of one row appended
// in row order); `MergedCellView` walks both as one table, the sparse cell
// winning where both hold a position. A streaming sheet holds only its
// serialised rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelkxl_writer/model/cell.hpp"
#include "pelkxl_writer/model/chart.hpp"
#include "pelkxl_writer/model/conditional.hpp"
#include "pelkxl_writer/model/drawing.hpp"
#include "pelkxl_writer/model/image.hpp"
#include "pelkxl_writer/model/sheet_records.hpp"
#include "pelkxl_writer/model/streaming.hpp"

namespace pelkxl_writer::model::worksheet {

using cell::WriteCell;
using streaming::StreamingSheet;

struct SparseRow {
    std::optional<double> height{};
    std::optional<std::uint32_t> style{};
    std::map<std::uint32_t, WriteCell> cells{};
    bool hidden = false;
    bool collapsed = false;
    bool thick_bottom = false;
    bool thick_top = false;
    std::uint8_t outline_level = 0;
};

// Cells of one row from `first_column` on; `content_marker` is non-zero when
// at least one cell writes something (a value other than Blank, or a style).
struct DenseRun {
    std::vector<WriteCell> cells{};
    std::uint32_t row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t content_marker = 0;
};

using CellKey = std::pair<std::uint32_t, std::uint32_t>;  // (row, column)

// Every field of a sheet except its streaming state (copied by value).
struct WorksheetContent {
    std::string name{};
    SheetState state = SheetState::Visible;
    std::map<std::uint32_t, SparseRow> rows{};
    std::vector<DenseRun> dense_rows{};
    std::map<CellKey, PhoneticText> phonetics{};
    std::map<std::uint32_t, Column> columns{};
    std::vector<Merge> merges{};
    std::map<std::string, Hyperlink> hyperlinks{};
    std::map<std::string, LegacyComment> comments{};
    std::vector<ThreadedComment> threaded_comments{};
    std::vector<conditional::ConditionalFormat> conditional_formats{};
    std::vector<DataValidation> data_validations{};
    std::optional<bool> data_validations_disable_prompts{};
    std::optional<std::int32_t> data_validations_x_window{};
    std::optional<std::int32_t> data_validations_y_window{};
    std::vector<SparklineGroup> sparkline_groups{};
    std::vector<Table> tables{};
    std::vector<image::SheetImage> images{};
    std::vector<chart::Chart> charts{};
    std::vector<std::pair<image::ImageAnchor, drawing::DrawingShape>> shapes{};
    std::vector<FormControl> form_controls{};
    std::vector<std::string> retained_anchors{};
    std::optional<std::string> print_area{};
    std::optional<PrintTitles> print_titles{};
    std::optional<std::string> retained_xml_1{};
    std::optional<std::string> retained_xml_2{};
    std::optional<std::string> retained_xml_3{};
    std::optional<SheetProperties> sheet_properties{};
    std::optional<SheetViewSettings> sheet_views{};
    std::optional<SheetFormatProperties> sheet_format{};
    std::optional<SplitPane> split_pane{};
    std::optional<FreezePane> freeze_pane{};
    std::optional<SheetProtection> protection{};
    std::optional<PageMargins> page_margins{};
    std::optional<SheetPageSetup> page_setup{};
    std::optional<HeaderFooter> header_footer{};
    std::optional<PrintOptions> print_options{};
    std::optional<PageBreaks> row_breaks{};
    std::optional<PageBreaks> col_breaks{};
    std::vector<HeaderFooterImage> header_footer_images{};
    std::map<CellKey, StagedDataBar> conditional_data_bars{};
    std::map<CellKey, StagedIcon> conditional_icons{};
};

struct Worksheet : WorksheetContent {
    std::optional<StreamingSheet> streaming{};

    // A sheet with the given name and every other field empty or absent.
    explicit Worksheet(std::string sheet_name) { name = std::move(sheet_name); }

    // Stores the cell at (row, column), replacing any sparse cell there. A
    // dense cell at the same position stays and is hidden by this one.
    void set_cell(std::uint32_t row, std::uint32_t column, WriteCell cell);

    // Moves every dense run into the sparse rows; a position that already
    // holds a sparse cell keeps it. The merged order does not change.
    void materialize_dense_rows();

    // A deep copy with every cell in `rows`, or an error for a streaming sheet.
    std::expected<Worksheet, std::string> clone_for_render() const;

    // Number of stored cells (dense and sparse), for worker weights.
    std::uint64_t stored_cell_count() const;
};

// ---- the merged cell view ----

struct MergedRow {
    std::uint32_t row = 0;
    const SparseRow* record = nullptr;        // absent when the row has no record
    const DenseRun* dense_begin = nullptr;  // the row's dense runs
    const DenseRun* dense_end = nullptr;
};

struct MergedCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    const WriteCell* cell = nullptr;
    const SparseRow* record = nullptr;
};

// Rows in ascending order (each row once for well-formed dense runs), and in
// each row the cells in ascending column order. Use either `next_row` with
// `next_cell`, or `next` alone for a flat walk.
class MergedCellView {
public:
    explicit MergedCellView(const WorksheetContent& sheet)
        : sparse_(sheet.rows.begin()), sparse_end_(sheet.rows.end()),
          dense_(sheet.dense_rows.data()), dense_end_(sheet.dense_rows.data() + sheet.dense_rows.size()) {}

    // Moves to the next row; its cells then come from `next_cell`.
    bool next_row(MergedRow& out) {
        const bool has_sparse = sparse_ != sparse_end_;
        const bool has_dense = dense_ != dense_end_;
        if (!has_sparse && !has_dense) return false;
        std::uint32_t row;
        if (has_sparse && has_dense) row = std::min(sparse_->first, dense_->row);
        else row = has_sparse ? sparse_->first : dense_->row;
        out.row = row;
        out.record = nullptr;
        cell_it_ = {};
        cell_end_ = {};
        if (has_sparse && sparse_->first == row) {
            out.record = &sparse_->second;
            cell_it_ = sparse_->second.cells.begin();
            cell_end_ = sparse_->second.cells.end();
            ++sparse_;
        }
        run_ = dense_;
        while (dense_ != dense_end_ && dense_->row == row) ++dense_;
        run_end_ = dense_;
        cur_ = cur_end_ = nullptr;
        out.dense_begin = run_;
        out.dense_end = run_end_;
        row_ = row;
        record_ = out.record;
        return true;
    }

    // The next cell of the current row.
    bool next_cell(MergedCell& out) {
        out.row = row_;
        out.record = record_;
        for (;;) {
            if (cur_ != cur_end_) {
                if (cell_it_ != cell_end_ && cell_it_->first <= cur_col_) {
                    if (cell_it_->first == cur_col_) {  // the sparse cell wins
                        ++cur_;
                        ++cur_col_;
                    }
                    out.column = cell_it_->first;
                    out.cell = &cell_it_->second;
                    ++cell_it_;
                    return true;
                }
                out.column = std::uint32_t(cur_col_);
                out.cell = cur_;
                ++cur_;
                ++cur_col_;
                return true;
            }
            if (run_ == run_end_) break;
            // Cells past column 2^32 - 1 cannot be addressed and are left out.
            const std::uint64_t room = 0x100000000ull - run_->first_column;
            cur_ = run_->cells.data();
            cur_end_ = cur_ + std::min<std::uint64_t>(run_->cells.size(), room);
            cur_col_ = run_->first_column;
            ++run_;
        }
        if (cell_it_ != cell_end_) {
            out.column = cell_it_->first;
            out.cell = &cell_it_->second;
            ++cell_it_;
            return true;
        }
        return false;
    }

    // Every cell of every row in merged order.
    bool next(MergedCell& out) {
        if (cur_ != cur_end_ && cell_it_ == cell_end_) {  // inside a run with no sparse cells left
            out.row = row_;
            out.record = record_;
            out.column = std::uint32_t(cur_col_++);
            out.cell = cur_++;
            return true;
        }
        return next_slow(out);
    }

    // Calls f(row, column, cell) for every remaining cell in merged order. The
    // cells of a run up to the next sparse cell of its row go in one tight loop.
    template <typename F>
    void for_each(F&& f) {
        MergedCell c{};
        for (;;) {
            if (cur_ != cur_end_) {
                const WriteCell* p = cur_;
                const WriteCell* end = cur_end_;
                if (cell_it_ != cell_end_) {
                    const std::uint64_t gap = cell_it_->first > cur_col_ ? cell_it_->first - cur_col_ : 0;
                    end = p + std::min<std::uint64_t>(gap, std::uint64_t(end - p));
                }
                if (p != end) {
                    const std::uint32_t row = row_;
                    std::uint64_t col = cur_col_;
                    cur_ = end;
                    cur_col_ = col + std::uint64_t(end - p);
                    for (; p != end; ++p, ++col) f(row, std::uint32_t(col), *p);
                    continue;
                }
            }
            if (!next_slow(c)) return;
            f(c.row, c.column, *c.cell);
        }
    }

private:
    // Run and row changes and sparse cells: kept out of line so that the
    // common step above inlines into the caller's loop.
    [[gnu::noinline]] bool next_slow(MergedCell& out) {
        for (;;) {
            if (in_row_ && next_cell(out)) return true;
            MergedRow r;
            if (!next_row(r)) return false;
            in_row_ = true;
        }
    }

    using SparseIt = std::map<std::uint32_t, SparseRow>::const_iterator;
    using CellIt = std::map<std::uint32_t, WriteCell>::const_iterator;
    SparseIt sparse_{}, sparse_end_{};
    const DenseRun* dense_;
    const DenseRun* dense_end_;
    const DenseRun* run_ = nullptr;
    const DenseRun* run_end_ = nullptr;
    const WriteCell* cur_ = nullptr;  // the current run's next cell
    const WriteCell* cur_end_ = nullptr;
    std::uint64_t cur_col_ = 0;
    CellIt cell_it_{}, cell_end_{};
    std::uint32_t row_ = 0;
    const SparseRow* record_ = nullptr;
    bool in_row_ = false;
};

// Calls f(row, column, cell) for every cell in merged order.
template <typename F>
void for_each_merged_cell(const WorksheetContent& sheet, F&& f) {
    MergedCellView(sheet).for_each(f);
}

// ---- the relationship plan of one sheet ----

struct SheetRelCounts {
    std::uint32_t form_controls = 0;        // F
    std::uint32_t tables = 0;               // T
    std::uint32_t external_hyperlinks = 0;  // H
    bool has_comments = false;              // C
    bool has_drawing = false;               // D
    bool has_threaded_comments = false;

    static SheetRelCounts of(const WorksheetContent& sheet);

    // Relationship id numbers ("rId" + number); each only meaningful when the
    // relationship exists.
    std::uint32_t comments_id() const { return 1; }
    std::uint32_t vml_drawing_id() const { return has_comments ? 2 : 1; }
    std::uint32_t control_id(std::uint32_t k) const { return legacy() + 1 + k; }
    std::uint32_t table_id(std::uint32_t k) const { return legacy() + form_controls + 1 + k; }
    std::uint32_t hyperlink_id(std::uint32_t k) const { return legacy() + form_controls + tables + 1 + k; }
    std::uint32_t drawing_id() const { return legacy() + form_controls + tables + external_hyperlinks + 1; }
    std::uint32_t threaded_comments_id() const {
        return legacy() + form_controls + tables + external_hyperlinks + (has_drawing ? 1 : 0) + 1;
    }
    // The comments and VML drawing relationships: 2 with comments, 1 with
    // form controls alone, else 0.
    std::uint32_t legacy() const { return has_comments ? 2 : (form_controls > 0 ? 1 : 0); }
    bool operator==(const SheetRelCounts&) const = default;
};

}  // namespace pelkxl_writer::model::worksheet
