#include "pelkxl_reader/xlsx/cell_records.hpp"

#include <memory>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"
#include "pelkxl_reader/xlsx/rich_text.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "pelkxl_reader/xlsx/typed_formula.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace pelkxl_reader::xlsx::cell_records {

namespace xml = base::xml_pull;
namespace numtext = base::numtext;
using models::ValueType;

namespace {

models::ValueType type_code(std::string_view t) {
    if (t == "d") return ValueType::Date;
    if (t == "s") return ValueType::Shared;
    if (t == "inlineStr") return ValueType::InlineStr;
    if (t == "str") return ValueType::Str;
    if (t == "b") return ValueType::Bool;
    if (t == "e") return ValueType::Error;
    return ValueType::Number;
}

// Optional "+", then decimal digits, within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view t) {
    auto v = numtext::parse_u32(t);
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
}

// false for "0" and for "false" in any ASCII case; true otherwise.
bool read_flag(std::string_view t) { return !(t == "0" || base::ascii::equals_ignore_case(t, "false")); }

// Optional "+", then decimal digits, within 64 bits.
std::optional<std::uint64_t> read_index(std::string_view text) {
    auto v = numtext::parse_u64(base::utf8::trim_white_space(text));
    return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
}

// Back to a fresh open cell; texts keep no bytes, lists no items.
void reset(PendingCell& cell) {
    cell.row = 0;
    cell.column = 0;
    cell.reference.clear();
    cell.type = ValueType::Number;
    cell.style.reset();
    cell.value_metadata.reset();
    cell.cell_metadata.reset();
    cell.value_text.clear();
    cell.formula_text.clear();
    cell.inline_text.clear();
    cell.pending_number.reset();
    cell.pending_raw_size = 0;
    cell.value_seen = false;
    cell.inline_seen = false;
    cell.formula_type.reset();
    cell.shared_index.reset();
    cell.formula_range.reset();
    cell.input1.reset();
    cell.input2.reset();
    cell.calculate = cell.two_dimensional = cell.row_input = cell.input1_deleted = cell.input2_deleted = false;
    cell.typed_formula.reset();
    cell.stored_formula.reset();
    cell.runs.clear();
    cell.runs_mode = false;
    cell.open_run.reset();
    cell.pending_properties.reset();
    cell.text_start = 0;
    cell.phonetic_runs.reset();
    cell.phonetic_properties.reset();
}

void flush_pending_number(PendingCell& cell) {
    if (!cell.pending_number) return;
    cell.value_text.append(cell.pending_raw.data(), cell.pending_raw_size);
    cell.pending_number.reset();
    cell.pending_raw_size = 0;
}

}  // namespace

void begin_cell(PendingCell& cell, const xml::Event& tag, std::uint32_t row, std::uint32_t column) {
    reset(cell);
    cell.row = row;
    cell.column = column;
    cell.reference = part_names::a1_coordinate(row, column);
    bool seen_t = false, seen_s = false, seen_vm = false, seen_cm = false;
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a) continue;
        const std::string_view name = a->name;
        if (name == "t" && !seen_t) {
            seen_t = true;
            cell.type = type_code(attributes::attribute_text(*a));
        } else if (name == "s" && !seen_s) {
            seen_s = true;
            cell.style = read_u32(attributes::attribute_text(*a));
        } else if (name == "vm" && !seen_vm) {
            seen_vm = true;
            cell.value_metadata = read_u32(attributes::attribute_text(*a));
        } else if (name == "cm" && !seen_cm) {
            seen_cm = true;
            cell.cell_metadata = read_u32(attributes::attribute_text(*a));
        }
    }
}

void read_formula_attributes(PendingCell& cell, const xml::Event& tag) {
    struct Flags {
        bool t = false, si = false, ref = false, ca = false, dt2d = false, dtr = false, r1 = false, r2 = false,
             del1 = false, del2 = false, typed = false, stored = false;
    } seen;
    bool typed_namespace = false;
    std::optional<std::string> typed;
    std::optional<std::string> stored;
    auto once = [](bool& flag) {
        if (flag) return false;
        flag = true;
        return true;
    };
    const std::string typed_name = std::string(typed_formula::kNamespacePrefix) + ":typed";
    const std::string stored_name = std::string(typed_formula::kNamespacePrefix) + ":stored";
    const std::string declaration = "xmlns:" + std::string(typed_formula::kNamespacePrefix);
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a) continue;
        const std::string_view name = a->name;
        if (name == "t" && once(seen.t)) cell.formula_type = attributes::attribute_text(*a);
        else if (name == "si" && once(seen.si)) cell.shared_index = attributes::attribute_text(*a);
        else if (name == "ref" && once(seen.ref)) cell.formula_range = attributes::attribute_text(*a);
        else if (name == "r1" && once(seen.r1)) cell.input1 = attributes::attribute_text(*a);
        else if (name == "r2" && once(seen.r2)) cell.input2 = attributes::attribute_text(*a);
        else if (name == "ca" && once(seen.ca)) cell.calculate = read_flag(attributes::attribute_text(*a));
        else if (name == "dt2D" && once(seen.dt2d)) cell.two_dimensional = read_flag(attributes::attribute_text(*a));
        else if (name == "dtr" && once(seen.dtr)) cell.row_input = read_flag(attributes::attribute_text(*a));
        else if (name == "del1" && once(seen.del1)) cell.input1_deleted = read_flag(attributes::attribute_text(*a));
        else if (name == "del2" && once(seen.del2)) cell.input2_deleted = read_flag(attributes::attribute_text(*a));
        else if (name == declaration && attributes::attribute_text(*a) == typed_formula::kNamespaceUri)
            typed_namespace = true;
        else if (name == typed_name && once(seen.typed)) typed = attributes::attribute_text(*a);
        else if (name == stored_name && once(seen.stored)) stored = attributes::attribute_text(*a);
    }
    if (typed_namespace) {
        cell.typed_formula = std::move(typed);
        cell.stored_formula = std::move(stored);
    }
}

void append_cell_text(PendingCell& cell, TextTarget target, std::string_view text) {
    switch (target) {
        case TextTarget::Formula: cell.formula_text.append(text); return;
        case TextTarget::Inline: cell.inline_text.append(text); return;
        case TextTarget::Value: break;
    }
    if (cell.type != ValueType::Number) {
        cell.value_text.append(text);
        return;
    }
    flush_pending_number(cell);
    if (text.size() <= kNumberFastPathBytes && cell.value_text.empty()) {
        if (auto v = numtext::parse_f64(base::utf8::trim_white_space(text))) {
            cell.pending_number = *v;
            text.copy(cell.pending_raw.data(), text.size());
            cell.pending_raw_size = static_cast<std::uint8_t>(text.size());
            return;
        }
    }
    cell.value_text.append(text);
}

std::optional<models::CellPhoneticsInfo> cell_phonetic(const PendingCell& cell, const models::SharedStrings& strings) {
    if (cell.type == ValueType::Shared) {
        auto index = read_index(cell.value_text);
        if (!index || *index >= strings.phonetics.size() || !strings.phonetics[*index]) return std::nullopt;
        return strings.phonetics[*index];
    }
    if (!cell.phonetic_runs) return std::nullopt;
    models::CellPhoneticsInfo info{*cell.phonetic_runs, cell.phonetic_properties};
    for (auto& run : info.runs) run.text = part_names::normalize_newlines(std::move(run.text));
    return info;
}

std::expected<models::Cell, ReaderError> finish_cell(PendingCell& cell, const models::SharedStrings& strings) {
    // 1. A run left open ends with the cell.
    if (cell.open_run) {
        close_run_properties(cell);
        finish_rich_run(cell);
    }
    models::Cell out;
    // 2. Shared-string index and its runs.
    std::optional<std::uint64_t> index;
    if (cell.type == ValueType::Shared) {
        index = read_index(cell.value_text);
        if (index && *index < strings.runs.size() && strings.runs[*index]) out.rich_runs = strings.runs[*index];
    }
    // 3. Inline runs.
    if (cell.type == ValueType::InlineStr && cell.runs_mode && !cell.runs.empty())
        out.rich_runs = std::make_shared<const std::vector<models::RichTextRun>>(std::move(cell.runs));

    // 4. Value.
    const bool formula_only = !cell.value_seen && !cell.inline_seen &&
                              (!cell.formula_text.empty() || cell.formula_type.has_value());
    std::optional<std::string> exact;
    if (!formula_only) {
        switch (cell.type) {
            case ValueType::Number:
                if (cell.pending_number) {
                    out.value = models::NumberValue{*cell.pending_number};
                    exact = models::exact_integer_text(std::string_view(cell.pending_raw.data(), cell.pending_raw_size));
                } else if (!cell.value_text.empty()) {
                    auto v = numtext::parse_f64(base::utf8::trim_white_space(cell.value_text));
                    if (!v)
                        return std::unexpected(
                            sheet_services::numeric_cell_error(cell.reference, numtext::message(v.error())));
                    out.value = models::NumberValue{*v};
                    exact = models::exact_integer_text(cell.value_text);
                }
                break;
            case ValueType::Shared:
                if (index) {
                    if (*index >= strings.texts.size())
                        return std::unexpected(ReaderError::invalid(
                            "shared string index " + std::to_string(*index) +
                            " is outside the shared-string table of " + std::to_string(strings.texts.size()) + " items"));
                    out.value = models::SharedTextValue{strings.texts[*index]};
                }
                break;
            case ValueType::InlineStr:
                if (cell.inline_seen) out.value = models::TextValue{std::move(cell.inline_text)};
                else if (cell.value_seen && !cell.value_text.empty())
                    out.value = models::TextValue{std::move(cell.value_text)};
                break;
            case ValueType::Bool: {
                const std::string_view t = base::utf8::trim_white_space(cell.value_text);
                out.value = models::LogicalValue{t == "1" || (t.size() == 4 && base::ascii::equals_ignore_case(t, "true"))};
                break;
            }
            case ValueType::Error: out.value = models::ErrorValue{std::move(cell.value_text)}; break;
            case ValueType::Date:
            case ValueType::Str: out.value = models::TextValue{std::move(cell.value_text)}; break;
        }
    }

    // 5-7. Exact integer text, formula detail, formula text.
    std::optional<models::ArrayFormulaInfo> detail;
    if (cell.formula_type == "array" || cell.formula_type == "dataTable") {
        models::ArrayFormulaInfo info;
        info.range = cell.formula_range.value_or(std::string());
        if (cell.formula_type == "array") {
            info.kind = models::ArrayFormulaInfo::Kind::Array;
            info.formula = cell.formula_text;
        } else {
            info.kind = models::ArrayFormulaInfo::Kind::DataTable;
            info.input1 = cell.input1;
            info.input2 = cell.input2;
            info.calculate = cell.calculate;
            info.two_dimensional = cell.two_dimensional;
            info.row_input = cell.row_input;
            info.input1_deleted = cell.input1_deleted;
            info.input2_deleted = cell.input2_deleted;
        }
        detail = std::move(info);
    }
    if (!cell.formula_text.empty()) {
        if (cell.typed_formula && !cell.formula_type && cell.stored_formula && *cell.stored_formula == cell.formula_text)
            out.formula = *cell.typed_formula;
        else out.formula = std::move(cell.formula_text);
    }

    // 8. The cell.
    out.reference = std::move(cell.reference);
    out.row = cell.row;
    out.column = cell.column;
    out.style_index = cell.style;
    out.value_metadata = cell.value_metadata;
    out.cell_metadata = cell.cell_metadata;
    out.value_type = cell.type;
    if (cell.formula_type || cell.shared_index || detail || exact || cell.typed_formula || cell.stored_formula) {
        models::CellDetails& d = out.details.edit();
        d.formula_type = std::move(cell.formula_type);
        d.shared_index = std::move(cell.shared_index);
        d.array_formula = std::move(detail);
        d.exact_number_text = std::move(exact);
        d.typed_formula = std::move(cell.typed_formula);
        d.stored_formula = std::move(cell.stored_formula);
    }
    reset(cell);
    return out;
}

void begin_rich_run(PendingCell& cell) {
    if (!cell.runs_mode && !cell.inline_text.empty()) cell.runs.push_back({std::nullopt, cell.inline_text});
    cell.runs_mode = true;
    cell.open_run.emplace();
    cell.pending_properties.reset();
}

void reset_run_properties(PendingCell& cell) {
    if (cell.open_run) cell.pending_properties.emplace();
}

void apply_run_color(PendingCell& cell, const xml::Event& tag) {
    if (cell.pending_properties) rich_text::apply_run_font_element(*cell.pending_properties, "color", tag);
}

void close_run_properties(PendingCell& cell) {
    if (cell.open_run && cell.pending_properties) cell.open_run->font = std::move(cell.pending_properties);
    cell.pending_properties.reset();
}

void close_run_text(PendingCell& cell) {
    const std::size_t start = std::min(cell.text_start, cell.inline_text.size());
    pelkxl_rels::xstring::decode_scalar(cell.inline_text, start, false);
    if (cell.open_run) cell.open_run->text.append(cell.inline_text, std::min(start, cell.inline_text.size()));
}

void finish_rich_run(PendingCell& cell) {
    if (cell.open_run) cell.runs.push_back(std::move(*cell.open_run));
    cell.open_run.reset();
    cell.pending_properties.reset();
}

void begin_phonetic_run(PendingCell& cell, const xml::Event& tag) {
    if (!cell.phonetic_runs) {
        cell.phonetic_runs.emplace();
        cell.phonetic_properties.reset();
    }
    auto offset = [&](std::string_view name) {
        auto text = attributes::attribute_value(tag, name);
        return text ? read_u32(*text).value_or(0) : 0u;
    };
    cell.phonetic_runs->push_back({std::string(), offset("sb"), offset("eb")});
}

void append_phonetic_text(PendingCell& cell, std::string_view text) {
    if (cell.phonetic_runs && !cell.phonetic_runs->empty()) cell.phonetic_runs->back().text.append(text);
}

void read_cell_phonetic_properties(PendingCell& cell, const xml::Event& tag) {
    if (!cell.phonetic_runs) cell.phonetic_runs.emplace();
    auto font_id = attributes::attribute_value(tag, "fontId");
    cell.phonetic_properties = models::PhoneticProperties{font_id ? read_u32(*font_id) : std::nullopt,
                                                          attributes::attribute_value(tag, "type"),
                                                          attributes::attribute_value(tag, "alignment")};
}

}  // namespace pelkxl_reader::xlsx::cell_records
