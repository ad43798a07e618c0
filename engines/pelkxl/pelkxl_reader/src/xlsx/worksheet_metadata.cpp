// Row and column metadata of a worksheet part without its cells, and the
// anchor grid model built from them.
#include <algorithm>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/references.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

namespace {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

template <class Map>
std::vector<std::pair<std::uint32_t, std::uint8_t>> sorted_levels(const Map& levels) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> out(levels.begin(), levels.end());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint32_t> sorted_true(const std::unordered_map<std::uint32_t, bool>& flags) {
    std::vector<std::uint32_t> out;
    for (const auto& [key, on] : flags)
        if (on) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

StartTagMatch find_start_tag(std::string_view bytes, std::size_t from, std::string_view tag) {
    from = std::min(from, bytes.size());
    if (tag.empty()) return {};
    for (std::size_t at = bytes.find(tag, from); at != std::string_view::npos; at = bytes.find(tag, at + 1)) {
        const std::size_t next = at + tag.size();
        if (next >= bytes.size()) break;
        const char c = bytes[next];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>') return {true, at};
    }
    return {};
}

std::optional<std::string> person_list_target(std::span<const pelkxl_rels::Relationship> relationships) {
    constexpr std::string_view kPersonType = "http://schemas.microsoft.com/office/2017/10/relationships/person";
    static_assert(kPersonType.size() == 64);
    for (const auto& r : relationships)
        if (r.rel_type == kPersonType) return std::string(r.target);
    return std::nullopt;
}

std::expected<WorksheetRowMetadata, ReaderError> parse_worksheet_row_metadata(std::string_view bytes) {
    xml::Reader reader(bytes);
    auto budget = attrs::XmlDocumentBudget::from_environment();
    std::unordered_map<std::uint32_t, bool> hidden;
    std::unordered_map<std::uint32_t, std::uint8_t> levels;
    WorksheetRowMetadata out;
    bool in_sheet_data = false;
    std::uint32_t last_row = 0;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse worksheet row dimensions: " + ev.error().message));
        if (auto ok = budget.observe(*ev); !ok) return std::unexpected(std::move(ok.error()));
        const xml::Event& e = *ev;
        if (e.kind == xml::EventKind::Eof) break;
        if (!e.is_tag()) continue;
        const std::string_view local = e.local_name();
        if (local == "sheetData") {
            if (e.kind == xml::EventKind::Start) in_sheet_data = true;
            else if (e.kind == xml::EventKind::End) in_sheet_data = false;
            continue;
        }
        if (local != "row" || !in_sheet_data || e.kind == xml::EventKind::End) continue;
        auto given = attrs::row_reference_attribute(e);
        if (!given) return std::unexpected(std::move(given.error()));
        std::uint32_t row = 0;
        if (*given) {
            row = **given;
        } else {
            if (last_row >= references::kMaxRow)
                return std::unexpected(ReaderError::invalid("implicit worksheet row after row " + std::to_string(last_row) +
                                                            " exceeds Excel row limit of 1048576"));
            row = last_row + 1;
        }
        const attrs::TagAttributes attributes(e);
        if (auto h = sheet_services::parse_row_height(attributes)) out.row_heights[row] = *h;
        sheet_services::apply_row_visibility(attributes, row, hidden, levels);
        last_row = row;
        if (e.kind == xml::EventKind::Empty) continue;
        // The row's children: only the `r` of its cells.
        const std::string row_name(e.name());
        std::uint32_t column = 0;
        bool first_cell = true;
        for (;;) {
            auto inner = reader.next();
            if (!inner) return std::unexpected(ReaderError::xml("failed to parse worksheet row: " + inner.error().message));
            if (auto ok = budget.observe(*inner); !ok) return std::unexpected(std::move(ok.error()));
            const xml::Event& c = *inner;
            if (c.kind == xml::EventKind::Eof) return std::unexpected(ReaderError::xml("incomplete XML document"));
            if (c.kind == xml::EventKind::End && c.name() == row_name) break;
            if ((c.kind != xml::EventKind::Start && c.kind != xml::EventKind::Empty) || c.local_name() != "c") continue;
            auto reference = references::cell_reference_attribute(c);
            if (!reference) return std::unexpected(std::move(reference.error()));
            if (reference->kind == references::CellReference::Kind::NoReference) {
                if (column >= references::kMaxColumn)
                    return std::unexpected(ReaderError::invalid("implicit worksheet cell after column " +
                                                                std::to_string(column) +
                                                                " exceeds Excel column limit of 16384"));
                ++column;
            } else {
                column = reference->column;
                if (first_cell && !*given && reference->kind == references::CellReference::Kind::RowAndColumn)
                    last_row = reference->row;
            }
            first_cell = false;
        }
    }
    out.hidden_rows = sorted_true(hidden);
    out.row_outline_levels = sorted_levels(levels);
    return out;
}

std::expected<WorksheetColumnMetadata, ReaderError> parse_worksheet_column_metadata(
    std::string_view bytes, const models::SharedStrings& strings) {
    if (auto guard = archive::guard_utf16_worksheet(base::as_bytes(bytes)); !guard)
        return std::unexpected(std::move(guard.error()));
    {
        xml::Reader reader(bytes);
        auto budget = attrs::XmlDocumentBudget::from_environment();
        for (;;) {
            auto ev = reader.next();
            if (!ev) return std::unexpected(ReaderError::xml("failed to preflight XML: " + ev.error().message));
            if (auto ok = budget.observe(*ev); !ok) return std::unexpected(std::move(ok.error()));
            if (ev->kind == xml::EventKind::Eof) break;
        }
    }
    std::string document;
    std::string_view text = bytes;
    {
        xml::Reader reader(bytes);
        std::optional<std::string> root;
        for (;;) {
            auto ev = reader.next();
            if (!ev) return std::unexpected(ReaderError::xml("failed to locate worksheet sheetData: " + ev.error().message));
            if (ev->kind == xml::EventKind::Eof) break;
            if (ev->kind != xml::EventKind::Start && ev->kind != xml::EventKind::Empty) continue;
            if (ev->local_name() == "sheetData") {
                const std::size_t cut = bytes.rfind('<', reader.position() == 0 ? 0 : reader.position() - 1);
                if (!root) return std::unexpected(ReaderError::xml("worksheet sheetData has no root element"));
                document.assign(bytes.substr(0, cut));
                document += "</" + *root + ">";
                text = document;
                break;
            }
            if (!root && ev->kind == xml::EventKind::Start) root = std::string(ev->name());
        }
    }
    auto ws = parse_worksheet(text, strings);
    if (!ws) return std::unexpected(std::move(ws.error()));
    WorksheetColumnMetadata out;
    out.sheet_format = std::move(ws->sheet_format);
    out.column_widths = std::move(ws->column_widths);
    out.hidden_columns = sorted_true(ws->hidden_columns);
    out.column_outline_levels = sorted_levels(ws->column_outline_levels);
    return out;
}

std::expected<models::WorksheetData, ReaderError> read_anchor_grid_data(std::string_view bytes) {
    if (!base::utf8::valid(bytes))
        return std::unexpected(ReaderError::xml("invalid worksheet UTF-8: invalid UTF-8 sequence at byte " +
                                                std::to_string(base::utf8::first_invalid(bytes))));
    auto columns = parse_worksheet_column_metadata(bytes, models::SharedStrings{});
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto rows = parse_worksheet_row_metadata(bytes);
    if (!rows) return std::unexpected(std::move(rows.error()));
    models::WorksheetData ws;
    ws.sheet_format = std::move(columns->sheet_format);
    ws.column_widths = std::move(columns->column_widths);
    for (const auto c : columns->hidden_columns) ws.hidden_columns[c] = true;
    for (const auto r : rows->hidden_rows) ws.hidden_rows[r] = true;
    ws.row_heights = std::move(rows->row_heights);
    return ws;
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse
