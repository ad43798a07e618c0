#include "pelkxl_writer/emit/sheet_data.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_core/rich_text.hpp"
#include "pelkxl_reader/xlsx/typed_formula.hpp"
#include "pelkxl_rels/xstring.hpp"
#include "pelkxl_writer/cell_text.hpp"
#include "pelkxl_writer/number_text.hpp"
#include "pelkxl_writer/refs.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "sheet_text.hpp"

namespace pelkxl_writer::emit::sheet_data {

namespace mc = model::cell;
namespace mw = model::worksheet;
using mc::kFlagDateText;
using sheet_text::append_uint;

bool writes_shared_string(const mw::WorksheetContent& sheet, std::uint32_t row, std::uint32_t column,
                          const mc::WriteCell& cell) {
    if (!std::holds_alternative<mc::String>(cell.value)) return false;
    if (cell.flags & kFlagDateText) return false;
    return sheet.phonetics.empty() || !sheet.phonetics.contains({row, column});
}

void preintern_strings(const mw::WorksheetContent& sheet, model::shared_strings::SstBuilder& table) {
    mw::MergedCellView view(sheet);
    mw::MergedCell c;
    while (view.next(c)) {
        if (writes_shared_string(sheet, c.row, c.column, *c.cell))
            table.intern(std::get<mc::String>(c.cell->value).text);
    }
}

std::expected<std::uint32_t, std::string> SharedStrings::index(std::string_view text) {
    if (owned_) return owned_->intern(text);
    if (auto i = shared_->index_of(text)) return *i;
    return std::unexpected(std::string("eager sheet string must be pre-interned"));
}

namespace {

// The short pieces of one cell written straight into the part's buffer, past
// its end: `Room` reserves enough for the longest of them (a number), the
// cell's text is then kept by `commit`.
constexpr std::size_t kCellRoom = 96 + number_text::kMaxNumberText;

struct CellBuf {
    char* p;
    void put(std::string_view s) {
        for (char c : s) *p++ = c;
    }
    template <std::size_t N>
    void put(const char (&s)[N]) {
        std::memcpy(p, s, N - 1);
        p += N - 1;
    }
    void put_uint(std::uint64_t v) {
        std::size_t len = 1;
        for (std::uint64_t t = v; t >= 10; t /= 10) ++len;
        char* d = p + len;
        do {
            *--d = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        p += len;
    }
    void put_a1(std::uint32_t row, std::uint32_t column) {
        // At most three letters for the columns of a sheet.
        if (column > 702) *p++ = char('A' + (column - 703) / 676 % 26);
        if (column > 26) *p++ = char('A' + (column - 27) / 26 % 26);
        *p++ = char('A' + (column - 1) % 26);
        put_uint(row);
    }
    void style(const mc::WriteCell& cell) {
        if (cell.style == mc::kNoStyle) return;
        put(" s=\"");
        put_uint(cell.style);
        *p++ = '"';
    }
};

// Calls write(CellBuf&) on the room past the end of `out`; what it wrote
// stays (write returns the end).
template <typename F>
void append_cell(std::string& out, F&& write) {
    const std::size_t old = out.size();
    if (out.capacity() - old < kCellRoom) out.reserve(std::max(out.capacity() * 2, old + kCellRoom));
    out.resize_and_overwrite(old + kCellRoom, [&](char* buf, std::size_t) {
        CellBuf b{buf + old};
        write(b);
        return std::size_t(b.p - buf);
    });
}

// `<c r="A1"` after the range tests.
std::expected<void, std::string> check_cell(std::uint64_t row, std::uint64_t column) {
    if (row < 1 || row > refs::kMaxRow)
        return std::unexpected(fmt::format("row out of range: {} (expected 1..={})", row, refs::kMaxRow));
    if (column < 1 || column > refs::kMaxCol)
        return std::unexpected(fmt::format("column out of range: {} (expected 1..={})", column, refs::kMaxCol));
    return {};
}

void open_cell(CellBuf& b, std::uint32_t row, std::uint32_t column) {
    b.put("<c r=\"");
    b.put_a1(row, column);
    *b.p++ = '"';
}

void style_attr(std::string& out, const mc::WriteCell& cell) {
    if (cell.style == mc::kNoStyle) return;
    out += " s=\"";
    append_uint(out, cell.style);
    out += '"';
}

// A number cell, or #NUM! for a value that is not finite.
void number_cell(CellBuf& b, const mc::WriteCell& cell, double v) {
    if (!std::isfinite(v)) {
        b.put(" t=\"e\"");
        b.style(cell);
        b.put("><v>#NUM!</v></c>");
        return;
    }
    b.style(cell);
    b.put("><v>");
    b.p = number_text::write_number_chars(b.p, v);
    b.put("</v></c>");
}

void text_element(std::string& out, std::string_view text) {
    out += !text.empty() && cell_text::edge_space(text) ? "<t xml:space=\"preserve\">" : "<t>";
    xml_escape::push_escaped_text(out, text);
    out += "</t>";
}

const mw::PhoneticText* phonetic_of(const CellContext& ctx, std::uint32_t row, std::uint32_t column) {
    if (!ctx.phonetics || ctx.phonetics->empty()) return nullptr;
    const auto it = ctx.phonetics->find({row, column});
    return it == ctx.phonetics->end() ? nullptr : &it->second;
}

void result_type(std::string& out, const std::optional<mc::CachedValue>& cached) {
    if (!cached) return;
    if (std::holds_alternative<std::string>(*cached)) out += " t=\"str\"";
    else if (std::holds_alternative<bool>(*cached)) out += " t=\"b\"";
    else if (std::holds_alternative<mc::CachedError>(*cached)) out += " t=\"e\"";
}

void cached_value(std::string& out, const std::optional<mc::CachedValue>& cached) {
    if (!cached) return;
    if (const double* n = std::get_if<double>(&*cached)) {
        if (!std::isfinite(*n)) return;
        out += "<v>";
        number_text::write_number_text(out, *n);
        out += "</v>";
    } else if (const auto* s = std::get_if<std::string>(&*cached)) {
        out += "<v>";
        xml_escape::push_escaped_text(out, *s);
        out += "</v>";
    } else if (const bool* b = std::get_if<bool>(&*cached)) {
        out += *b ? "<v>1</v>" : "<v>0</v>";
    } else {
        out += "<v>";
        xml_escape::push_escaped_text(out, std::get<mc::CachedError>(*cached).text);
        out += "</v>";
    }
}

void formula_cell(std::string& out, const mc::WriteCell& cell, const mc::FormulaCell& f) {
    result_type(out, f.cached);
    style_attr(out, cell);
    out += "><f";
    const auto stored = pelkxl_core::formula_prefix::storage_formula(f.formula);
    if (stored.rewritten) {
        namespace tf = pelkxl_reader::xlsx::typed_formula;
        out += " xmlns:zzv=\"";
        out += tf::kNamespaceUri;
        out += "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"zzv\" "
               "zzv:typed=\"";
        out += xml_escape::attr(f.formula);
        out += "\" zzv:stored=\"";
        out += xml_escape::attr(stored.text());
        out += '"';
    }
    out += '>';
    xml_escape::push_escaped_text(out, stored.text());
    out += "</f>";
    cached_value(out, f.cached);
    out += "</c>";
}

void array_formula_cell(std::string& out, const mc::WriteCell& cell, const mc::ArrayFormulaCell& f) {
    result_type(out, f.cached);
    if (cell.dynamic_array_index != 0) {
        out += " cm=\"";
        append_uint(out, cell.dynamic_array_index);
        out += '"';
    }
    style_attr(out, cell);
    out += "><f t=\"array\" ref=\"";
    out += xml_escape::attr(f.ref);
    out += "\">";
    xml_escape::push_escaped_text(out, pelkxl_core::formula_prefix::storage_formula(f.formula).text());
    out += "</f>";
    cached_value(out, f.cached);
    out += "</c>";
}

void shared_formula_cell(std::string& out, const mc::WriteCell& cell, const mc::SharedFormulaCell& f) {
    style_attr(out, cell);
    out += "><f t=\"shared\" si=\"";
    append_uint(out, f.shared_index);
    out += '"';
    if (f.ref) {
        out += " ref=\"";
        out += xml_escape::attr(*f.ref);
        out += '"';
    }
    if (f.formula.empty()) {
        out += "/></c>";
        return;
    }
    out += '>';
    xml_escape::push_escaped_text(out, pelkxl_core::formula_prefix::storage_formula(f.formula).text());
    out += "</f></c>";
}

void data_table_cell(std::string& out, const mc::WriteCell& cell, const mc::DataTableFormulaCell& f) {
    style_attr(out, cell);
    out += "><f t=\"dataTable\" ref=\"";
    out += xml_escape::attr(f.ref);
    out += '"';
    if (f.ca) out += " ca=\"1\"";
    if (f.dt2d) out += " dt2D=\"1\"";
    if (f.dtr) out += " dtr=\"1\"";
    if (f.r1) out += " r1=\"" + xml_escape::attr(*f.r1) + "\"";
    if (f.r2) out += " r2=\"" + xml_escape::attr(*f.r2) + "\"";
    if (f.del1) out += " del1=\"1\"";
    if (f.del2) out += " del2=\"1\"";
    out += "/></c>";
}

// Run attribute texts holding characters XML cannot carry are given their
// _xHHHH_ form before the run writer sees them (it escapes only markup).
bool run_needs_codes(const pelkxl_reader::xlsx::models::RichTextRun& run) {
    if (!run.font) return false;
    const auto& f = *run.font;
    for (const auto* s : {&f.font_name, &f.underline, &f.color, &f.vert_align, &f.scheme})
        if (*s && xml_escape::has_forbidden(**s)) return true;
    return false;
}

void rich_runs(std::string& out, const std::vector<mc::RichTextRun>& runs) {
    bool clean = true;
    for (const auto& run : runs) clean = clean && !run_needs_codes(run);
    if (clean) {
        out += pelkxl_core::rich_text::emit_runs(runs);
        return;
    }
    std::vector<mc::RichTextRun> coded(runs);
    for (auto& run : coded) {
        if (!run.font) continue;
        auto& f = *run.font;
        for (auto* s : {&f.font_name, &f.underline, &f.color, &f.vert_align, &f.scheme})
            if (*s) *s = pelkxl_rels::xstring::encode_attribute(**s);
    }
    out += pelkxl_core::rich_text::emit_runs(coded);
}

bool is_blank_unstyled(const mc::WriteCell& c) {
    return c.value.index() == 0 && c.style == mc::kNoStyle;
}

}  // namespace

std::expected<void, std::string> write_cell(std::string& out, std::uint32_t row, std::uint32_t column,
                                            const mc::WriteCell& cell, CellContext& ctx) {
    if (auto r = check_cell(row, column); !r) return r;
    std::optional<std::uint32_t> shared;
    switch (cell.value.index()) {
        case 0:
            if (cell.style == mc::kNoStyle) return {};  // an unstyled Blank writes nothing
            break;
        case 2:
            if (!(cell.flags & kFlagDateText) && !phonetic_of(ctx, row, column)) {
                const auto index = ctx.strings.index(std::get<mc::String>(cell.value).text);
                if (!index) return std::unexpected(index.error());
                shared = *index;
            }
            break;
        default: break;
    }
    bool done = true;
    append_cell(out, [&](CellBuf& b) {
        open_cell(b, row, column);
        switch (cell.value.index()) {
            case 0:
            case 13:  // a styled Blank, the explicit empty cell
                b.style(cell);
                b.put("/>");
                return;
            case 1: number_cell(b, cell, std::get<mc::Number>(cell.value).value); return;
            case 6: number_cell(b, cell, std::get<mc::DateTime>(cell.value).serial); return;
            case 4:
                b.put(" t=\"b\"");
                if (cell.checkbox_index != 0) {
                    b.put(" cm=\"");
                    b.put_uint(cell.checkbox_index);
                    *b.p++ = '"';
                }
                b.style(cell);
                if (std::get<mc::Boolean>(cell.value).value) b.put("><v>1</v></c>");
                else b.put("><v>0</v></c>");
                return;
            case 2:
                if (shared) {
                    b.put(" t=\"s\"");
                    b.style(cell);
                    b.put("><v>");
                    b.put_uint(*shared);
                    b.put("</v></c>");
                    return;
                }
                done = false;
                return;
            default: done = false; return;
        }
    });
    if (done) return {};
    switch (cell.value.index()) {
        case 2: {
            const std::string& text = std::get<mc::String>(cell.value).text;
            if (cell.flags & kFlagDateText) {
                out += " t=\"d\"";
                style_attr(out, cell);
                out += "><v>";
                xml_escape::push_escaped_text(out, text);
                out += "</v></c>";
                return {};
            }
            out += " t=\"inlineStr\"";
            style_attr(out, cell);
            out += "><is>";
            text_element(out, text);
            cell_text::write_phonetic_runs(out, *phonetic_of(ctx, row, column));
            out += "</is></c>";
            return {};
        }
        case 3:
            out += " t=\"e\"";
            style_attr(out, cell);
            out += "><v>";
            xml_escape::push_escaped_text(out, std::get<mc::Error>(cell.value).text);
            out += "</v></c>";
            return {};
        case 5: {
            const auto& f = std::get<mc::Box<mc::FormulaCell>>(cell.value);
            formula_cell(out, cell, f.has_value() ? *f : mc::FormulaCell{});
            return {};
        }
        case 7: {
            out += " t=\"inlineStr\"";
            style_attr(out, cell);
            out += "><is>";
            rich_runs(out, std::get<mc::RichText>(cell.value).runs);
            if (const auto* ph = phonetic_of(ctx, row, column)) cell_text::write_phonetic_runs(out, *ph);
            out += "</is></c>";
            return {};
        }
        case 8: {
            const auto& f = std::get<mc::Box<mc::ArrayFormulaCell>>(cell.value);
            array_formula_cell(out, cell, f.has_value() ? *f : mc::ArrayFormulaCell{});
            return {};
        }
        case 9: {
            const auto& f = std::get<mc::Box<mc::SharedFormulaCell>>(cell.value);
            shared_formula_cell(out, cell, f.has_value() ? *f : mc::SharedFormulaCell{});
            return {};
        }
        case 10: {
            const auto& f = std::get<mc::Box<mc::DataTableFormulaCell>>(cell.value);
            data_table_cell(out, cell, f.has_value() ? *f : mc::DataTableFormulaCell{});
            return {};
        }
        case 11:
        case 12: {
            std::uint32_t vm = 0;
            if (const auto* img = std::get_if<mc::Box<mc::RichValueImage>>(&cell.value)) {
                if (img->has_value()) vm = (*img)->value_metadata;
            } else if (const auto& ent = std::get<mc::Box<mc::RichValueEntity>>(cell.value); ent.has_value()) {
                vm = ent->value_metadata;
            }
            out += " t=\"e\" vm=\"";
            append_uint(out, vm);
            out += '"';
            style_attr(out, cell);
            out += "><v>#VALUE!</v></c>";
            return {};
        }
        default: return {};  // written above
    }
}

namespace {

bool has_value_or_style(const mc::WriteCell& c) { return !is_blank_unstyled(c); }

// Calls f(column, cell) for the merged cells of one row: the runs in order,
// a sparse cell taking the place of the run cell at its column, sparse cells
// before, between and after the runs at their own columns. Stops at the
// first false.
template <typename F>
bool walk_row(const mw::SparseRow* record, const mw::DenseRun* begin, const mw::DenseRun* end, F&& f) {
    using It = std::map<std::uint32_t, mc::WriteCell>::const_iterator;
    It it{}, it_end{};
    if (record) {
        it = record->cells.begin();
        it_end = record->cells.end();
    }
    for (const mw::DenseRun* run = begin; run != end; ++run) {
        std::uint64_t col = run->first_column;
        const mc::WriteCell* p = run->cells.data();
        const mc::WriteCell* const p_end = p + run->cells.size();
        while (p != p_end) {
            if (it == it_end) {
                for (; p != p_end; ++p, ++col)
                    if (!f(col, *p)) return false;
                break;
            }
            while (it != it_end && it->first < col) {
                if (!f(it->first, it->second)) return false;
                ++it;
            }
            if (it != it_end && it->first == col) {
                if (!f(col, it->second)) return false;
                ++it;
            } else if (!f(col, *p)) {
                return false;
            }
            ++p;
            ++col;
        }
    }
    for (; it != it_end; ++it)
        if (!f(it->first, it->second)) return false;
    return true;
}

}  // namespace

std::expected<void, std::string> emit_row(std::string& out, std::uint32_t row, const mw::SparseRow* record,
                                          const mw::DenseRun* dense_begin, const mw::DenseRun* dense_end,
                                          CellContext& ctx) {
    bool slots = false, content = false;
    if (record && !record->cells.empty()) {
        slots = true;
        walk_row(record, dense_begin, dense_end, [&](std::uint64_t, const mc::WriteCell& c) {
            content = has_value_or_style(c);
            return !content;
        });
    } else {
        slots = dense_begin != dense_end;
        for (const auto* run = dense_begin; run != dense_end && !content; ++run) content = run->content_marker != 0;
    }
    const bool height = record && record->height && std::isfinite(*record->height);
    const bool written =
        slots || (record && (height || record->hidden || record->outline_level != 0 || record->collapsed ||
                             record->thick_top || record->thick_bottom || record->style));
    if (!written) return {};
    out += "<row r=\"";
    append_uint(out, row);
    out += '"';
    if (record) {
        if (height) {
            out += " ht=\"";
            number_text::write_number_text(out, *record->height);
            out += "\" customHeight=\"1\"";
        }
        if (record->hidden) out += " hidden=\"1\"";
        if (record->outline_level != 0) {
            out += " outlineLevel=\"";
            append_uint(out, record->outline_level);
            out += '"';
        }
        if (record->collapsed) out += " collapsed=\"1\"";
        if (record->thick_top) out += " thickTop=\"1\"";
        if (record->thick_bottom) out += " thickBot=\"1\"";
        if (record->style) {
            out += " s=\"";
            append_uint(out, *record->style);
            out += "\" customFormat=\"1\"";
        }
    }
    if (!content) {
        out += "/>";
        return {};
    }
    out += '>';
    std::expected<void, std::string> result;
    walk_row(record, dense_begin, dense_end, [&](std::uint64_t col, const mc::WriteCell& c) {
        if (is_blank_unstyled(c)) return true;
        if (col > refs::kMaxCol) {
            result = std::unexpected(fmt::format("column out of range: {} (expected 1..={})", col, refs::kMaxCol));
            if (row < 1 || row > refs::kMaxRow)
                result = std::unexpected(fmt::format("row out of range: {} (expected 1..={})", row, refs::kMaxRow));
            return false;
        }
        result = write_cell(out, row, std::uint32_t(col), c, ctx);
        return result.has_value();
    });
    if (!result) return result;
    out += "</row>";
    return {};
}

std::expected<void, std::string> emit_sheet_data(std::string& out, const mw::WorksheetContent& sheet,
                                                 SharedStrings strings) {
    if (sheet.rows.empty() && sheet.dense_rows.empty()) {
        out += "<sheetData/>";
        return {};
    }
    CellContext ctx{strings, &sheet.phonetics};
    out += "<sheetData>";
    mw::MergedCellView view(sheet);
    mw::MergedRow r;
    while (view.next_row(r))
        if (auto done = emit_row(out, r.row, r.record, r.dense_begin, r.dense_end, ctx); !done) return done;
    out += "</sheetData>";
    return {};
}

}  // namespace pelkxl_writer::emit::sheet_data
