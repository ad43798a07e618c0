// Every sheet-level element reader driven with every tag of any text, the
// rule and validation operations over one open record each, rules merged
// into the one before; and the BIFF8 string reader over the same bytes with
// continuation offsets taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelkxl_reader/xlsx/legacy_strings.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
namespace wf = pelkxl_reader::xlsx::worksheet_features;
namespace ss = pelkxl_reader::xlsx::sheet_services;
namespace ls = pelkxl_reader::xlsx::legacy_strings;

void check(bool ok) {
    if (!ok) std::abort();
}

void legacy_strings(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t step = 1 + data[0] % 16;
    std::vector<std::size_t> continuations;
    for (std::size_t at = step; at < size; at += step) continuations.push_back(at);
    ls::ContinuedRecordCursor cursor{base::ByteView(data, size), continuations};
    cursor.position = 1;
    while (cursor.position < size) {
        const std::size_t before = cursor.position;
        auto text = ls::read_xl_unicode_string(cursor);
        if (!text) break;
        check(cursor.position > before && cursor.position <= size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    legacy_strings(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xml::Reader reader(text);
    m::WorksheetData ws;
    std::vector<m::HyperlinkNode> links;
    std::optional<wf::PendingDataValidation> validation;
    std::optional<wf::PendingCfRule> rule;
    m::SheetPropertiesInfo properties;
    ss::CellCursor cursor;
    std::uint32_t row = 1;
    for (int events = 0; events < 20000; ++events) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (e->kind == xml::EventKind::Text || e->kind == xml::EventKind::CData) {
            if (validation) wf::append_validation_text(*validation, events % 3, e->content);
            if (rule) {
                wf::append_cfvo_formula_text(*rule, e->content);
                rule->formula_text += e->content;
                wf::finish_cf_formula(*rule);
            }
            continue;
        }
        if (e->kind == xml::EventKind::End) {
            if (validation) {
                wf::finish_validation_formula1(*validation);
                wf::finish_validation_formula2(*validation);
                ws.data_validations.push_back(wf::finish_data_validation(std::move(*validation)));
                validation.reset();
            }
            if (rule) {
                m::ConditionalFormatRule done = wf::finish_cf_rule(std::move(*rule));
                rule.reset();
                if (!ws.conditional_formats.empty() && done.extension)
                    wf::merge_cf_rule_extension(ws.conditional_formats.back(), std::move(done));
                else
                    ws.conditional_formats.push_back(std::move(done));
            }
            continue;
        }
        if (e->kind != xml::EventKind::Start && e->kind != xml::EventKind::Empty) continue;
        const xml::Event& tag = *e;

        ws.sheet_protection = wf::parse_sheet_protection(tag);
        (void)wf::parse_file_sharing(tag);
        (void)wf::parse_sort_state(tag);
        if (!validation) validation = wf::parse_data_validation(tag);
        if (!rule) {
            rule = wf::parse_cf_rule(tag, std::string(tag.local_name()));
            if (tag.local_name() == "colorScale") rule->rule.color_scale.emplace();
        }
        wf::parse_data_bar(*rule, tag);
        wf::parse_icon_set(*rule, tag);
        wf::parse_cfvo(*rule, tag);
        wf::parse_cf_icon(*rule, tag);
        wf::parse_cf_scale_color(*rule, tag);
        wf::parse_data_bar_color(*rule, tag.local_name(), tag);

        properties = wf::parse_sheet_properties(tag);
        wf::parse_outline_properties(tag, properties);
        wf::parse_page_setup_properties(tag, properties);
        wf::parse_tab_color(tag, properties);
        ws.sheet_views.push_back(wf::parse_sheet_view(tag));
        ws.sheet_views.back().pane = wf::parse_pane(tag);
        if (ws.sheet_views.size() > 4) ws.sheet_views.erase(ws.sheet_views.begin());
        if (auto node = wf::parse_hyperlink(tag)) {
            check(!node->reference.empty());
            links.push_back(std::move(*node));
        }

        if (auto c = ss::parse_column_width(tag)) ws.column_widths.push_back(*c);
        ss::apply_column_visibility(tag, ws.hidden_columns, ws.column_outline_levels);
        check(ws.hidden_columns.size() <= 16385);  // columns 0 (a `min` of 0) to 16384
        if (auto r = ss::next_row_position(cursor, tag)) row = *r;
        if (auto h = ss::parse_row_height(tag)) ws.row_heights[row] = *h;
        ss::apply_row_visibility(tag, row, ws.hidden_rows, ws.row_outline_levels);
        ss::apply_row_thick_edges(tag, row, ws.row_thick_edges);
        ws.page_margins = ss::parse_page_margins(tag);
        ss::parse_page_break(ws.row_breaks, ws.column_breaks, static_cast<ss::BreakContext>(events % 3), tag);
    }
    pelkxl_rels::Relationship rel;
    rel.id = pelkxl_rels::RelId("rId1");
    rel.target = "https://example.com/";
    const std::size_t nodes = links.size();
    const auto resolved = wf::resolve_hyperlinks(std::move(links), std::span<const pelkxl_rels::Relationship>(&rel, 1));
    check(resolved.size() <= nodes);
    for (const m::Hyperlink& link : resolved) check(!link.target.empty());
    return 0;
}
