// The row and cell cursor and the cell-record services driven over any text as
// the worksheet parser drives them. Cells finish or fail with an error; their
// positions are those the cursor gave; array formulas answer their anchors.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/cell_records.hpp"
#include "pelkxl_reader/xlsx/rich_text.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
namespace cr = pelkxl_reader::xlsx::cell_records;
namespace ss = pelkxl_reader::xlsx::sheet_services;

const m::SharedStrings& strings() {
    static const m::SharedStrings table = [] {
        m::SharedStrings s;
        s.texts = {std::make_shared<const std::string>("a"), std::make_shared<const std::string>("b")};
        s.runs = {nullptr, nullptr};
        s.phonetics = {std::nullopt, m::CellPhoneticsInfo{}};
        return s;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xml::Options options;
    options.check_utf8 = false;
    options.check_end_names = false;
    options.allow_unmatched_ends = true;
    xml::Reader reader(text, options);

    ss::CellCursor cursor;
    cr::PendingCell cell;
    bool cell_open = false;
    ss::CellPosition position;
    m::WorksheetData sheet;
    std::vector<std::string> open;
    auto inside = [&](std::string_view name) { return std::find(open.begin(), open.end(), name) != open.end(); };
    auto on_text = [&](std::string_view t) {
        if (open.empty() || !cell_open) return;
        const std::string& top = open.back();
        if (inside("rPh")) {
            if (top == "t") cr::append_phonetic_text(cell, t);
        } else if (top == "v") {
            cr::append_cell_text(cell, cr::TextTarget::Value, t);
        } else if (top == "f") {
            cr::append_cell_text(cell, cr::TextTarget::Formula, t);
        } else if (top == "t" && inside("is")) {
            cr::append_cell_text(cell, cr::TextTarget::Inline, t);
        }
    };
    auto on_start = [&](const xml::Event& e, std::string_view name) {
        if (name == "row") {
            (void)ss::next_row_position(cursor, e);
            return;
        }
        if (name == "c") {
            auto p = ss::next_cell_position(cursor, e);
            if (!p) return;
            if (p->row == 0 || p->column == 0 || p->column > 16384) __builtin_trap();
            position = *p;
            cr::begin_cell(cell, e, p->row, p->column);
            cell_open = true;
            return;
        }
        if (!cell_open) return;
        if (name == "f") cr::read_formula_attributes(cell, e);
        else if (name == "v") cell.value_seen = true;
        else if (name == "is") cell.inline_seen = true;
        else if (name == "r") cr::begin_rich_run(cell);
        else if (name == "rPr") cr::reset_run_properties(cell);
        else if (name == "color") cr::apply_run_color(cell, e);
        else if (name == "t") cr::open_run_text(cell);
        else if (name == "rPh") cr::begin_phonetic_run(cell, e);
        else if (name == "phoneticPr") cr::read_cell_phonetic_properties(cell, e);
        else if (!open.empty() && open.back() == "rPr" && cell.pending_properties)
            pelkxl_reader::xlsx::rich_text::apply_run_font_element(*cell.pending_properties, name, e);
    };
    auto on_end = [&](std::string_view name) {
        if (!cell_open) return;
        if (name == "rPr") cr::close_run_properties(cell);
        else if (name == "t" && !inside("rPh")) cr::close_run_text(cell);
        else if (name == "r") cr::finish_rich_run(cell);
        else if (name == "c") {
            (void)cr::cell_phonetic(cell, strings());
            auto finished = cr::finish_cell(cell, strings());
            cell_open = false;
            if (!finished) return;
            if (finished->row != position.row || finished->column != position.column) __builtin_trap();
            if (sheet.cells.size() < 4096) sheet.cells.push_back(std::move(*finished));
        }
    };
    for (int n = 0; n < 20000; ++n) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        const std::string name(e->name());
        switch (e->kind) {
            case xml::EventKind::Start:
                on_start(*e, name);
                open.push_back(name);
                break;
            case xml::EventKind::Empty:
                on_start(*e, name);
                on_end(name);
                break;
            case xml::EventKind::End:
                if (!open.empty()) open.pop_back();
                on_end(name);
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData: on_text(e->content); break;
            case xml::EventKind::GeneralRef: {
                std::array<char, 4> scratch{};
                if (auto r = pelkxl_reader::xlsx::attributes::resolve_xml_entity(e->content, scratch)) on_text(*r);
                break;
            }
            default: break;
        }
    }

    sheet.array_formulas = m::build_array_formula_index(sheet.cells);
    for (const m::Cell& c : sheet.cells) {
        const m::ArrayFormulaInfo* info = sheet.array_formula_at(c.row, c.column);
        if (c.array_formula() && !info) __builtin_trap();
        if (const auto& a = c.array_formula(); a && sheet.array_formulas.count({c.row, c.column}) == 0) __builtin_trap();
        if (info && info->kind == m::ArrayFormulaInfo::Kind::Covered && !info->range.empty()) __builtin_trap();
    }
    return 0;
}
