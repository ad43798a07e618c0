#include "pelkxl_reader/xlsx/table_part.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

namespace {

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::string_view kTableExtension1 = "{504A1905-F514-4f6f-8877-14C23A59335A}";
constexpr std::string_view kTableExtension2 = "{504A1906-F514-4F6F-8877-14C23A59335A}";

enum class State : std::uint8_t { Skip, Table, Columns, Filter, Style, Extensions, Column, TableExtension, Formula, Other };

// An unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> read_u32(std::string_view text) {
    const auto v = base::numtext::parse_u32(text);
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
}

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<std::string> non_empty(std::optional<std::string> v) {
    if (v && v->empty()) return std::nullopt;
    return v;
}

struct Parser {
    Parser(xml::Reader& r, std::size_t size) : reader(r), input_size(size) {}
    xml::Reader& reader;
    std::size_t input_size;
    models::Table table;
    std::vector<State> states;
    bool root_unqualified = false;
    bool saw_root = false;
    std::optional<models::TableColumnInfo> column;  // open, or pending after an empty tag
    bool column_open = false;
    // The formula being read.
    std::optional<models::TableFormulaInfo> formula;
    bool formula_calculated = false;
    std::string formula_text;
    std::size_t trailing_white = 0;

    std::expected<std::optional<std::uint32_t>, ReaderError> table_number(const attrs::TagAttributes& tag,
                                                                         std::string_view name) {
        auto text = attrs::attribute_value(tag, name);
        if (!text) return std::nullopt;
        auto v = read_u32(*text);
        if (!v) return std::unexpected(ReaderError::invalid("invalid numeric table attribute " + std::string(name) + "=" + *text));
        return v;
    }
    std::expected<std::optional<std::uint32_t>, ReaderError> column_number(const attrs::TagAttributes& tag,
                                                                          std::string_view name) {
        auto text = attrs::attribute_value(tag, name);
        if (!text) return std::nullopt;
        auto v = read_u32(*text);
        if (!v)
            return std::unexpected(
                ReaderError::invalid("invalid numeric tableColumn attribute " + std::string(name) + "=" + *text));
        return v;
    }

    // The element is in the main namespace (or, under an unqualified root,
    // in none).
    bool main_namespace(const xml::Event& ev, bool allow_unqualified) const {
        const auto r = reader.resolve_element(ev.name());
        if (r.binding == xml::Binding::Bound) return r.uri == kMain || r.uri == kMainStrict;
        return allow_unqualified && r.binding == xml::Binding::Unbound;
    }

    void flush_pending_column() {
        if (column) table.columns.push_back(std::move(*column));
        column.reset();
        column_open = false;
    }

    std::expected<void, ReaderError> read_table(const attrs::TagAttributes& tag) {
        table.display_name = attrs::attribute_value(tag, "displayName");
        if (auto name = attrs::attribute_value(tag, "name")) table.name = std::move(*name);
        else if (table.display_name) table.name = *table.display_name;
        if (auto ref = attrs::attribute_value(tag, "ref")) table.range = std::move(*ref);
        const auto header_text = attrs::attribute_value(tag, "headerRowCount");
        const auto totals_text = attrs::attribute_value(tag, "totalsRowCount");
        table.has_header_row = !(header_text && *header_text == "0");
        table.has_totals_row = totals_text && *totals_text != "0";
        if (header_text) {
            table.header_row_count = read_u32(*header_text);
            if (!table.header_row_count) return std::unexpected(ReaderError::invalid("invalid table headerRowCount"));
        }
        if (totals_text) {
            table.totals_row_count = read_u32(*totals_text);
            if (!table.totals_row_count) return std::unexpected(ReaderError::invalid("invalid table totalsRowCount"));
        }
        table.comment = non_empty(attrs::attribute_value(tag, "comment"));
        table.table_type = non_empty(attrs::attribute_value(tag, "tableType"));
        table.totals_row_shown = attrs::attribute_bool(tag, "totalsRowShown");
        const std::pair<std::string_view, std::optional<std::uint32_t> models::Table::*> numbers[] = {
            {"id", &models::Table::id},
            {"connectionId", &models::Table::connection_id},
        };
        for (const auto& [name, member] : numbers) {
            auto v = table_number(tag, name);
            if (!v) return std::unexpected(std::move(v.error()));
            table.*member = *v;
        }
        table.insert_row = attrs::attribute_bool(tag, "insertRow");
        table.insert_row_shift = attrs::attribute_bool(tag, "insertRowShift");
        table.published = attrs::attribute_bool(tag, "published");
        const std::pair<std::string_view, std::optional<std::uint32_t> models::Table::*> formats[] = {
            {"headerRowDxfId", &models::Table::header_row_dxf_id},
            {"dataDxfId", &models::Table::data_dxf_id},
            {"totalsRowDxfId", &models::Table::totals_row_dxf_id},
            {"headerRowBorderDxfId", &models::Table::header_row_border_dxf_id},
            {"tableBorderDxfId", &models::Table::table_border_dxf_id},
            {"totalsRowBorderDxfId", &models::Table::totals_row_border_dxf_id},
        };
        for (const auto& [name, member] : formats) {
            auto v = table_number(tag, name);
            if (!v) return std::unexpected(std::move(v.error()));
            table.*member = *v;
        }
        table.header_row_cell_style = attrs::attribute_value(tag, "headerRowCellStyle");
        table.data_cell_style = attrs::attribute_value(tag, "dataCellStyle");
        table.totals_row_cell_style = attrs::attribute_value(tag, "totalsRowCellStyle");
        return {};
    }

    std::expected<void, ReaderError> read_column(const attrs::TagAttributes& tag) {
        flush_pending_column();
        models::TableColumnInfo c;
        auto id = column_number(tag, "id");
        if (!id) return std::unexpected(std::move(id.error()));
        if (!*id) return std::unexpected(ReaderError::invalid("tableColumn missing required id"));
        c.id = **id;
        c.name = attrs::attribute_value(tag, "name");
        c.unique_name = attrs::attribute_value(tag, "uniqueName");
        c.totals_row_function = attrs::attribute_value(tag, "totalsRowFunction");
        c.totals_row_label = attrs::attribute_value(tag, "totalsRowLabel");
        const std::pair<std::string_view, std::optional<std::uint32_t> models::TableColumnInfo::*> numbers[] = {
            {"queryTableFieldId", &models::TableColumnInfo::query_table_field_id},
            {"headerRowDxfId", &models::TableColumnInfo::header_row_dxf_id},
            {"dataDxfId", &models::TableColumnInfo::data_dxf_id},
            {"totalsRowDxfId", &models::TableColumnInfo::totals_row_dxf_id},
        };
        for (const auto& [name, member] : numbers) {
            auto v = column_number(tag, name);
            if (!v) return std::unexpected(std::move(v.error()));
            c.*member = *v;
        }
        c.header_row_cell_style = attrs::attribute_value(tag, "headerRowCellStyle");
        c.data_cell_style = attrs::attribute_value(tag, "dataCellStyle");
        c.totals_row_cell_style = attrs::attribute_value(tag, "totalsRowCellStyle");
        if (c.name) table.column_names.push_back(*c.name);
        column = std::move(c);
        return {};
    }

    // The state of a recognised element opened under `parent`, or Skip.
    std::expected<State, ReaderError> open(const xml::Event& ev, State parent) {
        const std::string_view local = ev.local_name();
        const std::size_t depth = states.size();
        if (depth == 0) {
            if (saw_root || local != "table") return State::Skip;
            saw_root = true;
            const auto r = reader.resolve_element(ev.name());
            root_unqualified = r.binding == xml::Binding::Unbound;
            if (!root_unqualified && !main_namespace(ev, false)) return State::Skip;
            auto ok = read_table(attrs::TagAttributes(ev));
            if (!ok) return std::unexpected(std::move(ok.error()));
            return State::Table;
        }
        if (depth > 4) return State::Skip;
        switch (parent) {
            case State::Table:
                if (!main_namespace(ev, root_unqualified)) return State::Skip;
                if (local == "tableColumns") {
                    // Room for the declared columns, as far as the part can hold them.
                    if (const auto count = attrs::attribute_u32(ev, "count"))
                        table.columns.reserve(std::min<std::size_t>(*count, input_size / 16));
                    return State::Columns;
                }
                if (local == "autoFilter") {
                    table.has_filter = true;
                    auto ref = attrs::attribute_value(ev, "ref");
                    if (ref) {
                        std::string_view t = *ref;
                        while (!t.empty() && is_white(t.front())) t.remove_prefix(1);
                        while (!t.empty() && is_white(t.back())) t.remove_suffix(1);
                        if (t.empty()) ref.reset();
                    }
                    table.filter_range = std::move(ref);
                    return State::Filter;
                }
                if (local == "tableStyleInfo") {
                    const attrs::TagAttributes tag(ev);
                    table.style_name = non_empty(attrs::attribute_value(tag, "name"));
                    table.show_first_column = attrs::attribute_bool(tag, "showFirstColumn").value_or(false);
                    table.show_last_column = attrs::attribute_bool(tag, "showLastColumn").value_or(false);
                    table.show_row_stripes = attrs::attribute_bool(tag, "showRowStripes").value_or(false);
                    table.show_column_stripes = attrs::attribute_bool(tag, "showColumnStripes").value_or(false);
                    return State::Style;
                }
                if (local == "extLst") return State::Extensions;
                return State::Skip;
            case State::Columns:
                if (local != "tableColumn" || !main_namespace(ev, root_unqualified)) return State::Skip;
                if (auto ok = read_column(attrs::TagAttributes(ev)); !ok) return std::unexpected(std::move(ok.error()));
                return State::Column;
            case State::Extensions: {
                if (local != "ext" || !main_namespace(ev, false)) return State::Skip;
                const auto uri = attrs::attribute_value(ev, "uri");
                if (uri && (base::ascii::equals_ignore_case(*uri, kTableExtension1) ||
                            base::ascii::equals_ignore_case(*uri, kTableExtension2)))
                    return State::TableExtension;
                return State::Skip;
            }
            case State::Column:
                if ((local != "calculatedColumnFormula" && local != "totalsRowFormula") ||
                    !main_namespace(ev, root_unqualified))
                    return State::Skip;
                {
                    const attrs::TagAttributes tag(ev);
                    formula = models::TableFormulaInfo{};
                    formula->array = attrs::attribute_bool(tag, "array");
                    formula->stored_text = attrs::attribute_value(tag, "attr_text");
                }
                formula_calculated = local == "calculatedColumnFormula";
                formula_text.clear();
                trailing_white = 0;
                return State::Formula;
            case State::TableExtension: {
                const auto r = reader.resolve_element(ev.name());
                if (local != "table" || r.binding != xml::Binding::Bound || r.uri != kX14) return State::Skip;
                const attrs::TagAttributes tag(ev);
                if (auto v = attrs::attribute_value(tag, "altText")) table.alt_text = std::move(v);
                if (auto v = attrs::attribute_value(tag, "altTextSummary")) table.alt_text_summary = std::move(v);
                return State::Other;
            }
            default: return State::Skip;
        }
    }

    void close(State state) {
        if (state == State::Formula && formula) {
            formula_text.resize(formula_text.size() - trailing_white);
            if (!formula_text.empty()) formula->formula = std::move(formula_text);
            formula_text.clear();
            if (column_open && column) {
                if (formula_calculated) column->calculated_column_formula = std::move(*formula);
                else column->totals_row_formula = std::move(*formula);
            }
            formula.reset();
        } else if (state == State::Column) {
            flush_pending_column();
        }
    }

    void append_text(std::string_view text) {
        if (formula_text.empty())
            while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
        if (text.empty()) return;
        std::size_t white = 0;
        while (white < text.size() && is_white(text[text.size() - 1 - white])) ++white;
        trailing_white = white == text.size() ? trailing_white + white : white;
        formula_text.append(text);
    }
};

}  // namespace

std::expected<models::Table, ReaderError> parse_table_part(std::string_view bytes) {
    xml::Options options;
    options.namespaces = true;
    xml::Reader reader(bytes, options);
    Parser p(reader, bytes.size());
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse table XML: " + ev.error().message));
        switch (ev->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const State parent = p.states.empty() ? State::Skip : p.states.back();
                State state = State::Skip;
                if (p.states.empty() || parent != State::Skip) {
                    auto s = p.open(*ev, parent);
                    if (!s) return std::unexpected(std::move(s.error()));
                    state = *s;
                }
                if (ev->kind == xml::EventKind::Start) {
                    if (state == State::Column) p.column_open = true;
                    p.states.push_back(state);
                } else if (state == State::Formula) {
                    p.close(State::Formula);
                } else if (state == State::Column) {
                    p.column_open = false;  // pending until the next column or the end
                }
                break;
            }
            case xml::EventKind::End:
                if (!p.states.empty()) {
                    p.close(p.states.back());
                    p.states.pop_back();
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (!p.states.empty() && p.states.back() == State::Formula) p.append_text(ev->content);
                break;
            case xml::EventKind::GeneralRef:
                if (!p.states.empty() && p.states.back() == State::Formula) {
                    std::array<char, 4> scratch{};
                    auto resolved = attrs::resolve_xml_entity(ev->content, scratch);
                    if (!resolved)
                        return std::unexpected(ReaderError::invalid("invalid table formula text: " + resolved.error().message));
                    p.formula_text.append(*resolved);
                    p.trailing_white = 0;
                }
                break;
            case xml::EventKind::Eof:
                p.flush_pending_column();
                return std::move(p.table);
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse
