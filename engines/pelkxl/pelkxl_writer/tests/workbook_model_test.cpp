#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "model_test_support.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/model/workbook.hpp"

using namespace model_test;
namespace wb = pelkxl_writer::model::workbook;
namespace rv = pelkxl_writer::model::rich_value;

namespace {

cl::WriteCell checkbox(std::uint32_t index = 7) {
    return cl::WriteCell{.value = cl::Boolean{true}, .checkbox_index = index};
}
cl::WriteCell dynamic_array() {
    return cl::WriteCell{.value = cl::Box<cl::ArrayFormulaCell>(cl::ArrayFormulaCell{"SEQUENCE(3)", "A1:A3", {}}),
                         .dynamic_array_index = 1};
}
cl::WriteCell image(std::uint8_t tag) {
    return cl::WriteCell{.value = cl::Box<cl::RichValueImage>(cl::RichValueImage{.bytes = {tag}, .extension = "png"})};
}
cl::WriteCell entity(rv::RichValueEntity e) { return cl::WriteCell{.value = cl::Box<rv::RichValueEntity>(std::move(e))}; }

rv::RichValueEntity make_entity(std::vector<std::string> names, std::optional<std::vector<std::string>> card = {}) {
    rv::RichValueEntity e;
    for (auto& n : names) e.properties.push_back({n, std::string("v")});
    e.card_fields = std::move(card);
    return e;
}

std::uint32_t vm(const ws::Worksheet& s, std::uint32_t r, std::uint32_t c) {
    const auto& v = s.rows.at(r).cells.at(c).value;
    if (auto* i = std::get_if<cl::Box<cl::RichValueImage>>(&v)) return (*i)->value_metadata;
    return std::get<cl::Box<rv::RichValueEntity>>(v)->value_metadata;
}

}  // namespace

TEST(WorkbookModel, EmptyWorkbook) {
    wb::Workbook w;
    EXPECT_FALSE(w.compacted_counts);
    EXPECT_EQ(w.checkbox_count(), 0u);
    EXPECT_EQ(w.rich_value_count(), 0u);
    EXPECT_EQ(w.dynamic_array_formula_count(), 0u);
    EXPECT_FALSE(w.has_dynamic_array_formulas());
    EXPECT_TRUE(w.rich_value_images().empty());
    EXPECT_TRUE(w.rich_value_entities().empty());
    EXPECT_TRUE(w.rich_value_card_visibility()->empty());
    EXPECT_EQ(w.compact_checkboxes(), 0u);
    EXPECT_EQ(w.compact_rich_values(), 0u);
    EXPECT_EQ(w.compact_dynamic_array_formulas(0), 0u);
    EXPECT_FALSE(w.date1904 || w.workbook_protection || w.file_sharing || w.default_timestamp.peek());
    EXPECT_EQ(w.shared_strings.size(), 0u);
}

TEST(WorkbookModel, CheckboxesAndDynamicArraysShareOneMetadataSequence) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    w.sheets.emplace_back("B");
    w.sheets[0].set_cell(7, 1, checkbox(40));
    w.sheets[0].set_cell(2, 2, checkbox(40));
    w.sheets[0].set_cell(9, 9, dynamic_array());
    w.sheets[1].set_cell(1, 1, checkbox(1));
    EXPECT_EQ(w.checkbox_count(), 3u);
    ASSERT_EQ(w.compact_checkboxes(), 3u);
    EXPECT_EQ(w.sheets[0].rows.at(2).cells.at(2).checkbox_index, 1u);
    EXPECT_EQ(w.sheets[0].rows.at(7).cells.at(1).checkbox_index, 2u);
    EXPECT_EQ(w.sheets[1].rows.at(1).cells.at(1).checkbox_index, 3u);
    ASSERT_EQ(w.compact_dynamic_array_formulas(3), 1u);
    EXPECT_EQ(w.sheets[0].rows.at(9).cells.at(9).dynamic_array_index, 4u);
    // Again: the same numbers.
    EXPECT_EQ(w.compact_checkboxes(), 3u);
    EXPECT_EQ(w.compact_dynamic_array_formulas(3), 1u);
    EXPECT_EQ(w.sheets[0].rows.at(9).cells.at(9).dynamic_array_index, 4u);
}

TEST(WorkbookModel, RichValuesAreNumberedInCellOrderAcrossKinds) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    w.sheets[0].set_cell(5, 1, image(1));
    w.sheets[0].set_cell(2, 1, entity(make_entity({"Name"})));
    EXPECT_EQ(w.rich_value_count(), 2u);
    ASSERT_EQ(w.compact_rich_values(), 2u);
    EXPECT_EQ(vm(w.sheets[0], 2, 1), 1u);
    EXPECT_EQ(vm(w.sheets[0], 5, 1), 2u);
    ASSERT_EQ(w.rich_value_images().size(), 1u);
    EXPECT_EQ(w.rich_value_images()[0]->value_metadata, 2u);
    EXPECT_EQ(pelkxl_writer::emit::drawings::rich_value_cells(w.sheets).size(), 2u);
}

TEST(WorkbookModel, CompactionConvertsOnlySheetsWithMetadataInDenseRuns) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    w.sheets.emplace_back("B");
    ws::DenseRun r = run(1, 1, {1});
    r.cells.push_back(checkbox(9));
    w.sheets[0].dense_rows.push_back(r);
    w.sheets[1].dense_rows.push_back(run(1, 1, {1, 2}));
    ASSERT_EQ(w.compact_checkboxes(), 1u);
    EXPECT_TRUE(w.sheets[0].dense_rows.empty());
    EXPECT_EQ(w.sheets[0].rows.at(1).cells.at(2).checkbox_index, 1u);
    EXPECT_EQ(w.sheets[1].dense_rows.size(), 1u);
}

TEST(WorkbookModel, OnlyTheSparseCellCountsWhereBothHoldAPosition) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    ws::DenseRun r;
    r.row = 1;
    r.first_column = 1;
    r.cells = {checkbox(), checkbox()};
    w.sheets[0].dense_rows.push_back(r);
    w.sheets[0].set_cell(1, 2, num(1));
    EXPECT_EQ(w.checkbox_count(), 1u);
    EXPECT_EQ(w.compact_checkboxes(), 1u);
}

TEST(WorkbookModel, RecordedCountsAnswerTheQueries) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    w.compacted_counts = wb::CompactedCounts{.rich_values = 0, .checkboxes = 2, .dynamic_arrays = 0};
    w.sheets[0].set_cell(1, 1, checkbox());
    w.sheets[0].set_cell(1, 2, dynamic_array());
    EXPECT_EQ(w.checkbox_count(), 2u);
    EXPECT_EQ(w.dynamic_array_formula_count(), 0u);
    EXPECT_FALSE(w.has_dynamic_array_formulas());
}

TEST(WorkbookModel, CounterLimitsAreErrorValues) {
    wb::Workbook w;
    w.sheets.emplace_back("A");
    w.sheets[0].set_cell(1, 1, dynamic_array());
    EXPECT_EQ(w.compact_dynamic_array_formulas(4294967294u), 1u);
    EXPECT_EQ(w.sheets[0].rows.at(1).cells.at(1).dynamic_array_index, 4294967295u);
    auto over = w.compact_dynamic_array_formulas(4294967295u);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "too many dynamic-array formulas");
    auto checkboxes = w.compact_dynamic_array_formulas(std::size_t(1) << 32);
    ASSERT_FALSE(checkboxes);
    EXPECT_EQ(checkboxes.error().to_string(), "too many checkboxes");
}

TEST(WorkbookModel, CardVisibility) {
    struct Case {
        const char* name;
        std::vector<rv::RichValueEntity> entities;
        wb::CardVisibility expected;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no card fields, shared names",
         {make_entity({"b", "a"}), make_entity({"a", "c"})},
         {{"b", true}, {"a", true}, {"c", true}},
         ""},
        {"card fields select and add names",
         {make_entity({"a", "b"}, std::vector<std::string>{"b", "x"})},
         {{"b", true}, {"x", true}, {"a", false}},
         ""},
        {"reserved names are hidden and ignored as card fields",
         {make_entity({"_DisplayString", "a"}, std::vector<std::string>{"PelkXL.EntityKind", "a"}),
          make_entity({"PelkXL.UnavailableFields"})},
         {{"a", true}, {"_DisplayString", false}, {"PelkXL.UnavailableFields", false}},
         ""},
        {"conflict",
         {make_entity({"Area"}, std::vector<std::string>{"Area"}), make_entity({"Area"}, std::vector<std::string>{})},
         {},
         "rich-value card visibility for shared field \"Area\" conflicts (true versus false); use the same card "
         "field selection for every entity that declares it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wb::Workbook w;
        w.sheets.emplace_back("A");
        std::uint32_t row = 1;
        for (const auto& e : c.entities) w.sheets[0].set_cell(row++, 1, entity(e));
        auto got = w.rich_value_card_visibility();
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().to_string();
            EXPECT_EQ(*got, c.expected);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, rv::RichValueModelErrorKind::ConflictingCardVisibility);
            EXPECT_EQ(got.error().to_string(), c.error);
        }
    }
}

TEST(WorkbookModel, CompactingTwiceOnRandomWorkbooksGivesTheSameNumbers) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> d(0, 99);
    for (int iter = 0; iter < 100; ++iter) {
        wb::Workbook w;
        for (int s = 0, n = 1 + d(rng) % 3; s < n; ++s) {
            ws::Worksheet sheet("S" + std::to_string(s));
            std::uint32_t row = 1;
            for (int i = 0, m = d(rng) % 6; i < m; ++i) {
                ws::DenseRun r;
                r.row = row++;
                r.first_column = 1;
                for (int k = 0; k < 4; ++k) {
                    const int kind = d(rng) % 5;
                    r.cells.push_back(kind == 0 ? checkbox() : kind == 1 ? dynamic_array() : kind == 2 ? image(1) : num(1));
                }
                sheet.dense_rows.push_back(std::move(r));
            }
            for (int i = 0, m = d(rng) % 6; i < m; ++i)
                sheet.set_cell(1 + d(rng) % 8, 1 + d(rng) % 6, d(rng) % 2 ? checkbox() : entity(make_entity({"a"})));
            w.sheets.push_back(std::move(sheet));
        }
        const auto c0 = w.checkbox_count(), r0 = w.rich_value_count(), d0 = w.dynamic_array_formula_count();
        auto pass = [&] {
            const auto r = w.compact_rich_values().value();
            const auto c = w.compact_checkboxes().value();
            const auto da = w.compact_dynamic_array_formulas(c).value();
            return std::tuple(r, c, da);
        };
        const auto first = pass();
        EXPECT_EQ(first, std::tuple(std::uint32_t(r0), std::uint32_t(c0), std::uint32_t(d0)));
        std::vector<std::uint32_t> numbers;
        for (const auto& s : w.sheets)
            for (const auto& [rn, row] : s.rows)
                for (const auto& [cn, cell] : row.cells) numbers.push_back(cell.checkbox_index + 7 * cell.dynamic_array_index);
        EXPECT_EQ(pass(), first);
        std::vector<std::uint32_t> again;
        for (const auto& s : w.sheets)
            for (const auto& [rn, row] : s.rows)
                for (const auto& [cn, cell] : row.cells) again.push_back(cell.checkbox_index + 7 * cell.dynamic_array_index);
        EXPECT_EQ(again, numbers);
    }
}

TEST(WorkbookModel, DefinedNameWrittenNames) {
    wb::DefinedName n;
    n.name = "Rate";
    EXPECT_EQ(n.written_name(), "Rate");
    n.kind = wb::DefinedNameKind::PrintArea;
    EXPECT_EQ(n.written_name(), "_xlnm.Print_Area");
    n.kind = wb::DefinedNameKind::PrintTitles;
    EXPECT_EQ(n.written_name(), "_xlnm.Print_Titles");
    n.kind = wb::DefinedNameKind::FilterDatabase;
    EXPECT_EQ(n.written_name(), "_xlnm._FilterDatabase");
}

TEST(WorkbookModel, CommentAuthorsKeepInsertionOrder) {
    wb::CommentAuthors a;
    EXPECT_EQ(a.intern("Zoe"), 0u);
    EXPECT_EQ(a.intern("Al"), 1u);
    EXPECT_EQ(a.intern("Zoe"), 0u);
    EXPECT_EQ(a.names(), (std::vector<std::string>{"Zoe", "Al"}));
    EXPECT_EQ(a.index_of("Al"), 1u);
    EXPECT_FALSE(a.index_of("al"));
}

TEST(WorkbookModel, TimestampTexts) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{0, "1970-01-01T00:00:00Z"},
                                           {-1, "1969-12-31T23:59:59Z"},
                                           {1766016000, "2025-12-18T00:00:00Z"},
                                           {4102444800 + 3723, "2100-01-01T01:02:03Z"},
                                           {-62135596800, "0001-01-01T00:00:00Z"}}) {
        EXPECT_EQ(wb::format_utc_timestamp(c.seconds), c.text) << c.seconds;
    }
    EXPECT_FALSE(wb::format_utc_timestamp(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(wb::format_utc_timestamp(std::numeric_limits<std::int64_t>::min()));
}

TEST(WorkbookModel, DefaultTimestampComesFromTheTestEpochOnceAndAgreesAcrossThreads) {
    struct Case {
        const char* value;
        std::optional<const char*> text;  // none: the current time
    };
    const std::vector<Case> cases = {{"0", "1970-01-01T00:00:00Z"},
                                     {"+86400", "1970-01-02T00:00:00Z"},
                                     {"-86400", "1969-12-31T00:00:00Z"},
                                     {" 5", {}},
                                     {"", {}},
                                     {"12x", {}},
                                     {"-", {}},
                                     {"99999999999999999999", {}},
                                     {"9223372036854775807", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("PELKXL_TEST_EPOCH", c.value, 1);
        wb::Workbook w;
        std::vector<std::string> seen(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = w.default_timestamp_text(); });
        for (auto& t : threads) t.join();
        for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
        if (c.text) EXPECT_EQ(seen[0], *c.text);
        else EXPECT_TRUE(seen[0].size() == 20 && seen[0].starts_with("20") && seen[0].ends_with("Z")) << seen[0];
        ::setenv("PELKXL_TEST_EPOCH", "1", 1);
        EXPECT_EQ(w.default_timestamp_text(), seen[0]);  // computed once per workbook
    }
    ::unsetenv("PELKXL_TEST_EPOCH");
}
