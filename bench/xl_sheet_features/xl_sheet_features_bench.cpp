// Sheet-level element readers over generated tags beside the pull reader's
// attribute iteration alone over the same tags, in the same run: 1,000,000
// `row` attribute sets, and 100,000 data-bar rules whose x14 forms merge into
// them by identifier.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
namespace wf = pelkxl_reader::xlsx::worksheet_features;
namespace ss = pelkxl_reader::xlsx::sheet_services;

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kRules = 100'000;

const std::string& rows_part() {
    static const std::string text = [] {
        std::string s = "<worksheet><sheetData>";
        s.reserve(kRows * 110);
        for (std::size_t i = 1; i <= kRows; ++i) {
            s += "<row r=\"" + std::to_string(i) + "\" spans=\"1:8\" ht=\"" + std::to_string(12 + i % 20) +
                 ".75\" customHeight=\"1\"";
            if (i % 7 == 0) s += " hidden=\"1\"";
            if (i % 5 == 0) s += " outlineLevel=\"2\"";
            if (i % 11 == 0) s += " thickBot=\"1\"";
            s += " x14ac:dyDescent=\"0.25\"/>";
        }
        s += "</sheetData></worksheet>";
        return s;
    }();
    return text;
}

const std::string& rules_part() {
    static const std::string text = [] {
        std::string plain;
        std::string ext;
        for (std::size_t i = 0; i < kRules; ++i) {
            const std::string id = "{00000000-0000-0000-0000-" + std::to_string(100000000000 + i) + "}";
            const std::string ref = "B" + std::to_string(i + 1) + ":B" + std::to_string(i + 50);
            plain += "<conditionalFormatting sqref=\"" + ref + "\"><cfRule type=\"dataBar\" priority=\"" +
                     std::to_string(i + 1) +
                     "\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>"
                     "<extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>" +
                     id + "</x14:id></ext></extLst></cfRule></conditionalFormatting>";
            ext += "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"" + id +
                   "\"><x14:dataBar minLength=\"0\" maxLength=\"100\" border=\"1\" gradient=\"0\" "
                   "negativeBarBorderColorSameAsPositive=\"0\"><x14:cfvo type=\"autoMin\"/><x14:cfvo "
                   "type=\"autoMax\"/><x14:borderColor rgb=\"FF638EC6\"/><x14:negativeFillColor rgb=\"FFFF0000\"/>"
                   "<x14:negativeBorderColor rgb=\"FFFF0000\"/><x14:axisColor rgb=\"FF000000\"/></x14:dataBar>"
                   "</x14:cfRule><xm:sqref>" +
                   ref + "</xm:sqref></x14:conditionalFormatting>";
        }
        return "<worksheet>" + plain + "<extLst><ext><x14:conditionalFormattings>" + ext +
               "</x14:conditionalFormattings></ext></extLst></worksheet>";
    }();
    return text;
}

// The reference: every event, and every attribute of every tag with its
// normalised value.
std::size_t attribute_iteration(const std::string& part) {
    std::size_t n = 0;
    xml::Reader reader(part);
    std::string scratch;
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (e->kind != xml::EventKind::Start && e->kind != xml::EventKind::Empty) continue;
        auto list = e->attributes(false);
        std::expected<xml::Attribute, xml::Error> a;
        while (list.next(a)) {
            if (!a) continue;
            auto v = a->value(scratch);
            n += a->name.size() + (v ? v->size() : 0);
        }
    }
    return n;
}

std::size_t rows_reference() { return attribute_iteration(rows_part()); }
std::size_t rules_reference() { return attribute_iteration(rules_part()); }

std::size_t rows_ours() {
    m::WorksheetData ws;
    ss::CellCursor cursor;
    xml::Reader reader(rows_part());
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (e->kind != xml::EventKind::Empty || e->name() != "row") continue;
        auto row = ss::next_row_position(cursor, *e);
        if (!row) break;
        const pelkxl_reader::xlsx::attributes::TagAttributes attributes(*e);
        if (auto h = ss::parse_row_height(attributes)) ws.row_heights[*row] = *h;
        ss::apply_row_visibility(attributes, *row, ws.hidden_rows, ws.row_outline_levels);
        ss::apply_row_thick_edges(attributes, *row, ws.row_thick_edges);
    }
    return ws.row_heights.size() + ws.hidden_rows.size() + ws.row_outline_levels.size() + ws.row_thick_edges.size();
}

std::size_t rules_ours() {
    std::vector<m::ConditionalFormatRule> rules;
    std::unordered_map<std::string, std::size_t> by_id;
    std::optional<wf::PendingCfRule> rule;
    std::optional<std::string> key;
    std::string range;
    bool in_id = false;
    std::string id_text;
    xml::Reader reader(rules_part());
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (e->kind == xml::EventKind::Start || e->kind == xml::EventKind::Empty) {
            const std::string_view local = e->local_name();
            if (local == "conditionalFormatting") {
                range = pelkxl_reader::xlsx::attributes::attribute_value(*e, "sqref").value_or(std::string());
            } else if (local == "cfRule") {
                rule = wf::parse_cf_rule(*e, range);
                key = rule->rule.extension ? pelkxl_reader::xlsx::attributes::attribute_value(*e, "id") : std::nullopt;
            } else if (!rule) {
                continue;
            } else if (local == "dataBar") {
                wf::parse_data_bar(*rule, *e);
            } else if (local == "cfvo") {
                wf::parse_cfvo(*rule, *e);
            } else if (local == "color") {
                wf::parse_cf_scale_color(*rule, *e);
            } else if (local == "borderColor" || local == "negativeFillColor" || local == "negativeBorderColor" ||
                       local == "axisColor" || local == "fillColor") {
                wf::parse_data_bar_color(*rule, local, *e);
            } else if (local == "id") {
                in_id = true;
                id_text.clear();
            }
        } else if (e->kind == xml::EventKind::Text) {
            if (in_id) id_text += e->content;
        } else if (e->kind == xml::EventKind::End) {
            const std::string_view local = e->local_name();
            if (local == "id") {
                in_id = false;
            } else if (local == "cfRule" && rule) {
                m::ConditionalFormatRule done = wf::finish_cf_rule(std::move(*rule));
                rule.reset();
                if (done.extension && key) {
                    if (auto it = by_id.find(*key); it != by_id.end()) {
                        wf::merge_cf_rule_extension(rules[it->second], std::move(done));
                        continue;
                    }
                }
                if (!id_text.empty()) by_id.emplace(std::move(id_text), rules.size());
                id_text.clear();
                rules.push_back(std::move(done));
            }
        }
    }
    std::size_t merged = 0;
    for (const auto& r : rules) merged += r.data_bar && r.data_bar->extended ? 1 : 0;
    return rules.size() * 2 + merged;
}

void report(benchmark::State& state, std::size_t (*ours)(), std::size_t (*reference)(), std::size_t count) {
    for (auto _ : state) {
        const auto p = side_by_side::compare(ours, reference, 3);
        state.counters["ours_ms"] = p.best_a * 1e3;
        state.counters["attribute_iteration_ms"] = p.best_b * 1e3;
        state.counters["ns_per_item"] = p.best_a / double(count) * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
}

void BM_RowAttributeSets(benchmark::State& state) {
    (void)rows_part();
    report(state, rows_ours, rows_reference, kRows);
}
void BM_ConditionalRulesWithX14Merges(benchmark::State& state) {
    (void)rules_part();
    if (rules_ours() != 3 * kRules) state.SkipWithError("rules did not merge");
    report(state, rules_ours, rules_reference, kRules);
}

}  // namespace

BENCHMARK(BM_RowAttributeSets)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionalRulesWithX14Merges)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
