#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/cell_records.hpp"
#include "pelkxl_reader/xlsx/rich_text.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::cell_records;

struct Finished {
    std::expected<m::Cell, m::ReaderError> cell = std::unexpected(m::ReaderError::xml("no cell"));
    std::optional<m::CellPhoneticsInfo> phonetics;
};

// Drives the services over one `c` element as the worksheet parser does.
Finished read_cell(const std::string& xml_text, const m::SharedStrings& strings = {}) {
    PendingCell cell;
    Finished out;
    std::vector<std::string> open;
    auto inside = [&](std::string_view name) { return std::find(open.begin(), open.end(), name) != open.end(); };
    auto text = [&](std::string_view t) {
        if (open.empty()) return;
        const std::string& top = open.back();
        if (inside("rPh")) {
            if (top == "t") append_phonetic_text(cell, t);
        } else if (top == "v") append_cell_text(cell, TextTarget::Value, t);
        else if (top == "f") append_cell_text(cell, TextTarget::Formula, t);
        else if (top == "t" && inside("is")) append_cell_text(cell, TextTarget::Inline, t);
    };
    auto start = [&](const xml::Event& e, std::string_view name) {
        if (name == "c") begin_cell(cell, e, 1, 1);
        else if (name == "f") read_formula_attributes(cell, e);
        else if (name == "v") cell.value_seen = true;
        else if (name == "is") cell.inline_seen = true;
        else if (name == "r") begin_rich_run(cell);
        else if (name == "rPr") reset_run_properties(cell);
        else if (name == "color") apply_run_color(cell, e);
        else if (name == "t") open_run_text(cell);
        else if (name == "rPh") begin_phonetic_run(cell, e);
        else if (name == "phoneticPr") read_cell_phonetic_properties(cell, e);
        else if (!open.empty() && open.back() == "rPr" && cell.pending_properties)
            pelkxl_reader::xlsx::rich_text::apply_run_font_element(*cell.pending_properties, name, e);
    };
    auto end = [&](std::string_view name) {
        if (name == "rPr") close_run_properties(cell);
        else if (name == "t" && !inside("rPh")) close_run_text(cell);
        else if (name == "r") finish_rich_run(cell);
        else if (name == "c") {
            out.phonetics = cell_phonetic(cell, strings);
            out.cell = finish_cell(cell, strings);
        }
    };
    xml::Reader reader(xml_text);
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        const std::string name(e->name());
        switch (e->kind) {
            case xml::EventKind::Start:
                start(*e, name);
                open.push_back(name);
                break;
            case xml::EventKind::Empty:
                start(*e, name);
                open.push_back(name);
                open.pop_back();
                end(name);
                break;
            case xml::EventKind::End:
                open.pop_back();
                end(name);
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData: text(e->content); break;
            case xml::EventKind::GeneralRef: {
                std::array<char, 4> scratch{};
                auto r = pelkxl_reader::xlsx::attributes::resolve_xml_entity(e->content, scratch);
                if (r) text(*r);
                break;
            }
            default: break;
        }
    }
    return out;
}

std::string show(const m::CellValue& v) {
    struct {
        std::string operator()(const m::EmptyValue&) const { return "empty"; }
        std::string operator()(const m::TextValue& t) const { return "text:" + t.text; }
        std::string operator()(const m::SharedTextValue& t) const { return "shared:" + *t.text; }
        std::string operator()(const m::NumberValue& n) const {
            char buf[64];
            std::snprintf(buf, sizeof buf, "num:%.17g", n.value);
            return buf;
        }
        std::string operator()(const m::LogicalValue& b) const { return b.value ? "bool:1" : "bool:0"; }
        std::string operator()(const m::ErrorValue& e) const { return "error:" + e.text; }
    } visitor;
    return std::visit(visitor, v);
}

m::SharedStrings three_strings() {
    m::SharedStrings s;
    for (const char* t : {"zero", "one", "two"}) s.texts.push_back(std::make_shared<const std::string>(t));
    s.runs.resize(3);
    s.runs[1] = std::make_shared<const std::vector<m::RichTextRun>>(std::vector<m::RichTextRun>{{{}, "one"}});
    s.phonetics.resize(3);
    s.phonetics[2] = m::CellPhoneticsInfo{{{"ni", 0, 1}}, {}};
    return s;
}

TEST(CellRecords, Values) {
    const m::SharedStrings strings = three_strings();
    const std::pair<std::string, std::string> cases[] = {
        {R"(<c/>)", "empty"},
        {R"(<c><v> 12 </v></c>)", "num:12"},
        {R"(<c t="n"><v>1e3</v></c>)", "num:1000"},
        {R"(<c t="x"><v>-2.5</v></c>)", "num:-2.5"},
        {R"(<c><v></v></c>)", "empty"},
        {R"(<c><v>1&#x32;3</v></c>)", "num:123"},
        {R"(<c><v>abc</v></c>)", "invalid numeric cell A1: invalid float literal"},
        {R"(<c><v>1&amp;2</v></c>)", "invalid numeric cell A1: invalid float literal"},
        {R"(<c t="d"><v>2024-01-02T00:00:00</v></c>)", "text:2024-01-02T00:00:00"},
        {R"(<c t="d"/>)", "text:"},
        {R"(<c t="str"><v> a </v></c>)", "text: a "},
        {R"(<c t="e"><v>#DIV/0!</v></c>)", "error:#DIV/0!"},
        {R"(<c t="b"><v>TRUE</v></c>)", "bool:1"},
        {R"(<c t="b"><v>True</v></c>)", "bool:1"},
        {R"(<c t="b"><v> 1 </v></c>)", "bool:1"},
        {R"(<c t="b"><v>yes</v></c>)", "bool:0"},
        {R"(<c t="b"><v>0</v></c>)", "bool:0"},
        {R"(<c t="b"><v></v></c>)", "bool:0"},
        {R"(<c t="s"><v>1</v></c>)", "shared:one"},
        {R"(<c t="s"><v> +2 </v></c>)", "shared:two"},
        {R"(<c t="s"><v>3</v></c>)", "shared string index 3 is outside the shared-string table of 3 items"},
        {R"(<c t="s"><v>x</v></c>)", "empty"},
        {R"(<c t="s"/>)", "empty"},
        {R"(<c t="inlineStr"><v>kept</v></c>)", "text:kept"},
        {R"(<c t="inlineStr"><is><t>a</t><t>b</t></is></c>)", "text:ab"},
        {R"(<c t="inlineStr"/>)", "empty"},
        {R"(<c><f>A1+1</f></c>)", "empty"},
        {R"(<c t="str"><f>A1</f></c>)", "empty"},
        {R"(<c t="str"><f>A1</f><v>x</v></c>)", "text:x"},
        {R"(<c t="S"><v>7</v></c>)", "num:7"},
        {R"(<c t="s" t="b"><v>1</v></c>)", "shared:one"},
    };
    for (const auto& [xml_text, want] : cases) {
        auto r = read_cell(xml_text, strings);
        EXPECT_EQ(r.cell ? show(r.cell->value) : r.cell.error().message, want) << xml_text;
        if (!r.cell && want.starts_with("invalid numeric")) {
            EXPECT_EQ(r.cell.error().kind, m::ReaderError::Kind::Xml);
        }
    }
}

TEST(CellRecords, ValueTypesAndAttributes) {
    const std::pair<std::string, m::ValueType> types[] = {
        {"", m::ValueType::Number},     {"n", m::ValueType::Number},   {"d", m::ValueType::Date},
        {"s", m::ValueType::Shared},    {"inlineStr", m::ValueType::InlineStr}, {"str", m::ValueType::Str},
        {"b", m::ValueType::Bool},      {"e", m::ValueType::Error},    {"B", m::ValueType::Number},
    };
    for (const auto& [t, want] : types) {
        auto r = read_cell(R"(<c t=")" + t + R"("/>)");
        ASSERT_TRUE(r.cell) << t;
        EXPECT_EQ(r.cell->value_type, want) << t;
    }
    auto r = read_cell(R"(<c s="+4" vm="x" cm="4294967295" s="9"/>)");
    ASSERT_TRUE(r.cell);
    EXPECT_EQ(r.cell->style_index, 4u);
    EXPECT_FALSE(r.cell->value_metadata.has_value());
    EXPECT_EQ(r.cell->cell_metadata, 4294967295u);
    EXPECT_FALSE(read_cell(R"(<c s="4294967296"/>)").cell->style_index.has_value());
    EXPECT_FALSE(read_cell(R"(<c s=""/>)").cell->style_index.has_value());
    EXPECT_EQ(r.cell->reference, "A1");
}

TEST(CellRecords, ExactIntegerTexts) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"123456789012345", std::nullopt},
        {"1234567890123456", "1234567890123456"},
        {"12345678901234567890", "12345678901234567890"},
        {"-1234567890123456", "-1234567890123456"},
        {" 1234567890123456\n", "1234567890123456"},
        {"1234567890123456.0", std::nullopt},
        // Longer than the fast path: read from the collected text.
        {std::string(70, '9'), std::string(70, '9')},
    };
    for (const auto& [v, want] : cases) {
        auto r = read_cell("<c><v>" + v + "</v></c>");
        ASSERT_TRUE(r.cell) << v;
        EXPECT_EQ(r.cell->exact_number_text(), want) << v;
    }
    // Split around an entity: the concatenation.
    auto split = read_cell("<c><v>12345678&#x39;0123456789</v></c>");
    ASSERT_TRUE(split.cell);
    EXPECT_EQ(split.cell->exact_number_text(), "1234567890123456789");
}

TEST(CellRecords, NumberFastPathBoundary) {
    // 64 bytes parse in one piece; 65 go through the collected text; both read the same.
    const std::string digits64 = "1." + std::string(62, '5');
    const std::string digits65 = "1." + std::string(63, '5');
    auto a = read_cell("<c><v>" + digits64 + "</v></c>");
    auto b = read_cell("<c><v>" + digits65 + "</v></c>");
    ASSERT_TRUE(a.cell && b.cell);
    EXPECT_EQ(show(a.cell->value), show(b.cell->value));
    PendingCell cell;
    xml::Reader reader("<c/>");
    auto tag = reader.next();
    begin_cell(cell, *tag, 3, 2);
    append_cell_text(cell, TextTarget::Value, digits64);
    EXPECT_TRUE(cell.pending_number.has_value());
    EXPECT_TRUE(cell.value_text.empty());
    append_cell_text(cell, TextTarget::Value, "5");
    EXPECT_FALSE(cell.pending_number.has_value());
    EXPECT_EQ(cell.value_text, digits64 + "5");
    auto done = finish_cell(cell, {});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->reference, "B3");
}

TEST(CellRecords, Formulas) {
    auto shared = read_cell(R"(<c><f t="shared" si="0"/></c>)");
    ASSERT_TRUE(shared.cell);
    EXPECT_FALSE(shared.cell->formula.has_value());
    EXPECT_EQ(shared.cell->formula_type(), "shared");
    EXPECT_EQ(shared.cell->shared_index(), "0");

    auto array = read_cell(R"(<c><f t="array" ref="A1:B2" t="x">SUM(A1:B2*2)</f><v>3</v></c>)");
    ASSERT_TRUE(array.cell);
    ASSERT_TRUE(array.cell->array_formula());
    EXPECT_EQ(array.cell->array_formula()->kind, m::ArrayFormulaInfo::Kind::Array);
    EXPECT_EQ(array.cell->array_formula()->range, "A1:B2");
    EXPECT_EQ(array.cell->array_formula()->formula, "SUM(A1:B2*2)");
    EXPECT_EQ(show(array.cell->value), "num:3");

    auto table = read_cell(R"(<c><f t="dataTable" r1="B1" dt2D="1" dtr="FALSE" del1="no" del2="0" ca="x"/></c>)");
    ASSERT_TRUE(table.cell && table.cell->array_formula());
    const m::ArrayFormulaInfo& t = *table.cell->array_formula();
    EXPECT_EQ(t.kind, m::ArrayFormulaInfo::Kind::DataTable);
    EXPECT_EQ(t.range, "");
    EXPECT_EQ(t.input1, "B1");
    EXPECT_FALSE(t.input2.has_value());
    EXPECT_TRUE(t.two_dimensional);
    EXPECT_FALSE(t.row_input);
    EXPECT_TRUE(t.input1_deleted);
    EXPECT_FALSE(t.input2_deleted);
    EXPECT_TRUE(t.calculate);

    auto plain = read_cell(R"(<c><f>A1</f></c>)");
    EXPECT_FALSE(plain.cell->details.get());
}

TEST(CellRecords, TypedFormulaRule) {
    const std::string ns = R"( xmlns:zzv="http://zerizoved.org/ns/typed-form")";
    struct Case {
        std::string xml_text;
        std::optional<std::string> formula;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {R"(<c><f)" + ns + R"( zzv:typed="_xlfn.X1" zzv:stored="X1">X1</f></c>)", "_xlfn.X1", "_xlfn.X1"},
        {R"(<c><f)" + ns + R"( zzv:typed="_xlfn.X1" zzv:stored="X1">X2</f></c>)", "X2", "_xlfn.X1"},
        {R"(<c><f t="array" ref="A1")" + ns + R"( zzv:typed="T" zzv:stored="X1">X1</f></c>)", "X1", "T"},
        {R"(<c><f)" + ns + R"( zzv:typed="T">X1</f></c>)", "X1", "T"},
        {R"(<c><f xmlns:zzv="http://zerizoved.org/ns/other" zzv:typed="T" zzv:stored="X1">X1</f></c>)", "X1",
         std::nullopt},
        {R"(<c)" + ns + R"(><f zzv:typed="T" zzv:stored="X1">X1</f></c>)", "X1", std::nullopt},
        {R"(<c><f)" + ns + R"( zzv:typed="T" zzv:stored="">X</f></c>)", "X", "T"},
    };
    for (const Case& c : cases) {
        auto r = read_cell(c.xml_text);
        ASSERT_TRUE(r.cell) << c.xml_text;
        EXPECT_EQ(r.cell->formula, c.formula) << c.xml_text;
        EXPECT_EQ(r.cell->typed_formula(), c.typed) << c.xml_text;
    }
}

TEST(CellRecords, InlineRuns) {
    auto r = read_cell(
        R"(<c t="inlineStr"><is><t>a</t><r><rPr><b/><color rgb="FF0000"/><sz val="9"/></rPr><t>b_x000D_</t></r>)"
        R"(<r><t xml:space="preserve"> c</t></r></is></c>)");
    ASSERT_TRUE(r.cell);
    EXPECT_EQ(show(r.cell->value), "text:ab\r c");
    ASSERT_TRUE(r.cell->rich_runs);
    const auto& runs = *r.cell->rich_runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_FALSE(runs[0].font.has_value());
    EXPECT_EQ(runs[1].text, "b\r");
    ASSERT_TRUE(runs[1].font);
    EXPECT_EQ(runs[1].font->bold, true);
    EXPECT_EQ(runs[1].font->color, "FF0000");
    EXPECT_EQ(runs[1].font->size, 9);
    EXPECT_EQ(runs[2].text, " c");
    EXPECT_FALSE(runs[2].font.has_value());

    auto plain = read_cell(R"(<c t="inlineStr"><is><t>x_x0041_</t></is></c>)");
    EXPECT_EQ(show(plain.cell->value), "text:xA");
    EXPECT_FALSE(plain.cell->rich_runs);

    // Colour and properties outside a run change nothing; an unclosed run is
    // dropped at the next run but kept at the cell's end.
    auto loose = read_cell(R"(<c t="inlineStr"><is><rPr><b/></rPr><color rgb="00FF00"/><t>p</t></is></c>)");
    ASSERT_TRUE(loose.cell);
    EXPECT_FALSE(loose.cell->rich_runs);
    EXPECT_EQ(show(loose.cell->value), "text:p");

    PendingCell cell;
    xml::Reader reader(R"(<c t="inlineStr"/><color rgb="00FF00"/>)");
    const auto c_tag = reader.next();
    const auto color_tag = reader.next();
    begin_cell(cell, *c_tag, 1, 1);
    cell.inline_seen = true;
    begin_rich_run(cell);
    open_run_text(cell);
    append_cell_text(cell, TextTarget::Inline, "lost");
    close_run_text(cell);
    begin_rich_run(cell);
    reset_run_properties(cell);
    apply_run_color(cell, *color_tag);
    open_run_text(cell);
    append_cell_text(cell, TextTarget::Inline, "kept");
    close_run_text(cell);
    auto done = finish_cell(cell, {});
    ASSERT_TRUE(done && done->rich_runs);
    ASSERT_EQ(done->rich_runs->size(), 1u);
    EXPECT_EQ((*done->rich_runs)[0].text, "kept");
    ASSERT_TRUE((*done->rich_runs)[0].font);
    EXPECT_EQ((*done->rich_runs)[0].font->color, "00FF00");
    EXPECT_EQ(show(done->value), "text:lostkept");
}

TEST(CellRecords, Phonetics) {
    auto r = read_cell(R"(<c t="inlineStr"><is><t>漢字</t><rPh sb="0" eb="+2"><t>かん&#13;じ</t></rPh><rPh><t>x</t></rPh>)"
                       R"(<phoneticPr fontId="1" type="Hiragana"/><phoneticPr fontId="x" alignment="left"/></is></c>)");
    ASSERT_TRUE(r.cell);
    EXPECT_EQ(show(r.cell->value), "text:漢字");
    ASSERT_TRUE(r.phonetics);
    ASSERT_EQ(r.phonetics->runs.size(), 2u);
    EXPECT_EQ(r.phonetics->runs[0], (m::PhoneticRunInfo{"かん\nじ", 0, 2}));
    EXPECT_EQ(r.phonetics->runs[1], (m::PhoneticRunInfo{"x", 0, 0}));
    ASSERT_TRUE(r.phonetics->properties);
    EXPECT_EQ(r.phonetics->properties, (m::PhoneticProperties{std::nullopt, std::nullopt, "left"}));

    const m::SharedStrings strings = three_strings();
    EXPECT_EQ(read_cell(R"(<c t="s"><v>2</v></c>)", strings).phonetics, strings.phonetics[2]);
    EXPECT_FALSE(read_cell(R"(<c t="s"><v>1</v></c>)", strings).phonetics);
    EXPECT_FALSE(read_cell(R"(<c t="s"><v>9</v></c>)", strings).phonetics);
    EXPECT_FALSE(read_cell(R"(<c t="inlineStr"><is><t>a</t></is></c>)").phonetics);
    // Shared runs are the table's own list.
    auto shared = read_cell(R"(<c t="s"><v>1</v></c>)", strings);
    EXPECT_EQ(shared.cell->rich_runs, strings.runs[1]);
}

}  // namespace
