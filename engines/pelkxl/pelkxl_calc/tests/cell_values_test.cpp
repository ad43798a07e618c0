// The cell value store: keys and sheets, used extent, read trace and the
// cache of shared rectangle snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/cell_values.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator::cell_values;
using value::ExcelValue;

ExcelValue num(double v) { return ExcelValue::number(v); }

TEST(CellValues, KeysSheetsAndExtent) {
    CellValues s;
    ASSERT_TRUE(s.seed_sheet(0, "Data"));
    EXPECT_EQ(s.insert("data!A1", num(1)), std::nullopt);
    EXPECT_EQ(s.by_id().count(CellId(0, 1, 1)), 1u);
    EXPECT_EQ(s.get("Data!A1"), num(1));
    EXPECT_EQ(s.get("Data!$A$1"), num(1));
    EXPECT_EQ(s.insert("Data!A1", num(2)), num(1));
    EXPECT_EQ(s.cell_id_from_key("A1"), std::nullopt);
    EXPECT_EQ(s.cell_id_from_key("Nope!A1"), std::nullopt);
    EXPECT_EQ(s.cell_id_from_key("Data!ZZZZ1"), std::nullopt);

    // Unknown sheet: stored by text, extent raised; found by id once registered and packed.
    EXPECT_EQ(s.insert("Other!C3", num(3)), std::nullopt);
    EXPECT_EQ(s.by_key().count("Other!C3"), 1u);
    EXPECT_EQ(s.used_extent(), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
    ASSERT_TRUE(s.seed_sheet(1, "Other"));
    ASSERT_TRUE(s.seed_sheet(0, "Again"));  // already registered: ignored
    EXPECT_EQ(s.sheet_names(), (std::vector<std::string>{"Data", "Other"}));
    EXPECT_FALSE(s.seed_sheet(5, "Gap"));
    s.pack_known_boundary();
    EXPECT_TRUE(s.by_key().empty());
    EXPECT_EQ(s.by_id().count(CellId(1, 3, 3)), 1u);
    EXPECT_EQ(s.get("Other!C3"), num(3));

    // An unparsable key is stored and read by text.
    EXPECT_EQ(s.insert("whatever", num(9)), std::nullopt);
    EXPECT_EQ(s.get("whatever"), num(9));
    EXPECT_EQ(s.remove("whatever"), num(9));

    // Removing a cell on the extent's edge makes the extent unknown.
    EXPECT_EQ(s.remove("Other!C3"), num(3));
    EXPECT_EQ(s.used_extent(), std::nullopt);
    EXPECT_EQ(s.remove("Other!C3"), std::nullopt);

    const std::vector<std::string> abc = {"Data", "Other", "C"}, ab = {"Data"}, ax = {"Data", "X"};
    EXPECT_TRUE(s.has_compatible_sheets(abc));
    EXPECT_FALSE(s.has_compatible_sheets(ab));
    EXPECT_FALSE(s.has_compatible_sheets(ax));
    EXPECT_TRUE(CellValues().has_compatible_sheets(ab));
}

TEST(CellValues, ReadTraceAndRectangles) {
    CellValues s;
    ASSERT_TRUE(s.seed_sheet(0, "S"));
    EXPECT_TRUE(s.take_formula_reads().empty());
    s.start_formula_reads({CellId(0, 1, 1), CellId(0, 2, 2), CellId(0, 9, 9)});
    (void)s.get("S!A1");
    (void)s.get("S!B1");
    (void)s.get("S!A1");
    EXPECT_EQ(s.take_formula_reads(), (std::vector<CellId>{CellId(0, 1, 1), CellId(0, 1, 1)}));
    EXPECT_TRUE(s.take_formula_reads().empty());

    s.insert("S!A1", num(1));
    s.insert("S!B2", num(2));
    s.insert("S!C2", num(3));
    s.insert("S!B3", num(4));
    std::vector<std::pair<std::uint64_t, ExcelValue>> seen;
    s.values_in_rectangle("s", {1, 2}, {2, 3}, [&](std::uint64_t off, const ExcelValue& v) { seen.emplace_back(off, v); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, ExcelValue>>{{2, num(2)}, {3, num(3)}}));
    // The rectangle's watched cells are recorded, stored or not.
    EXPECT_EQ(s.take_formula_reads(), (std::vector<CellId>{CellId(0, 2, 2)}));
    seen.clear();
    s.values_in_rectangle("S", {3, 3}, {2, 2}, [&](std::uint64_t off, const ExcelValue& v) { seen.emplace_back(off, v); });
    EXPECT_TRUE(seen.empty());
    // Cells of an unregistered sheet come from the text keys.
    s.insert("T!B2", num(7));
    s.values_in_rectangle("t", {1, 1}, {2, 2}, [&](std::uint64_t off, const ExcelValue& v) { seen.emplace_back(off, v); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, ExcelValue>>{{3, num(7)}}));
}

TEST(SharedRanges, SizeWindowSheetLookupAndReuse) {
    CellValues s;
    ASSERT_TRUE(s.seed_sheet(0, "Sheet"));
    EXPECT_EQ(s.shared_range("Sheet", 1, 1, 1, 31), nullptr);
    auto a = s.shared_range("Sheet", 1, 1, 4, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->values.size(), 32u);
    EXPECT_EQ(s.shared_range("sheet", 1, 1, 4, 8), a);  // lower-cased retry, same snapshot
    EXPECT_EQ(s.shared_range("Nope", 1, 1, 4, 8), nullptr);
    EXPECT_NE(s.shared_range("Sheet", 2, 1, 4, 8), a);  // inside a cached one: new snapshot
    EXPECT_NE(s.shared_range("Sheet", 1, 1, 1000, 1000), nullptr);
    EXPECT_EQ(s.shared_range("Sheet", 1, 1, 1000, 1001), nullptr);
    EXPECT_EQ(s.shared_range("Sheet", 4, 1, 1, 8), nullptr);
    EXPECT_EQ(s.shared_range("Sheet", 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    // A value under an unresolved key refuses every snapshot.
    s.insert("Elsewhere!A1", num(1));
    EXPECT_EQ(s.shared_range("Sheet", 1, 1, 4, 8), nullptr);
}

TEST(SharedRanges, FirstInFirstOutAndBudget) {
    CellValues s;
    ASSERT_TRUE(s.seed_sheet(0, "S"));
    std::shared_ptr<const SharedRange> first;
    for (std::uint32_t i = 0; i < 64; ++i) {
        auto r = s.shared_range("S", i + 1, 1, i + 1, 32);
        if (i == 0) first = r;
    }
    EXPECT_EQ(s.cached_snapshots(), 64u);
    EXPECT_EQ(s.shared_range("S", 1, 1, 1, 32), first);  // a hit does not refresh its age
    (void)s.shared_range("S", 100, 1, 100, 32);
    EXPECT_EQ(s.cached_snapshots(), 64u);
    EXPECT_NE(s.shared_range("S", 1, 1, 1, 32), first);  // the oldest was evicted and is built anew
    // A million-cell snapshot pushes out everything else.
    ASSERT_NE(s.shared_range("S", 1, 1, 1000, 1000), nullptr);
    EXPECT_EQ(s.cached_snapshots(), 1u);
}

TEST(SharedRanges, PatchingCopiesHeldSnapshots) {
    CellValues s;
    ASSERT_TRUE(s.seed_sheet(0, "S"));
    s.insert("S!B2", num(1));
    auto held = s.shared_range("S", 1, 1, 4, 8);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->values[held->offset_of(CellId(0, 2, 2))], num(1));
    s.insert("S!B2", num(5));
    EXPECT_EQ(held->values[held->offset_of(CellId(0, 2, 2))], num(1));  // the holder's copy is unchanged
    auto fresh = s.shared_range("S", 1, 1, 4, 8);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh->values[fresh->offset_of(CellId(0, 2, 2))], num(5));
    // Patched in place when only the cache holds it; derived indexes dropped.
    const SharedRange* before = fresh.get();
    const_cast<SharedRange&>(*fresh).lookup_index = std::make_shared<int>(1);
    fresh.reset();
    held.reset();
    s.remove("S!B2");
    auto after = s.shared_range("S", 1, 1, 4, 8);
    EXPECT_EQ(after.get(), before);
    EXPECT_EQ(after->values[after->offset_of(CellId(0, 2, 2))], ExcelValue::blank());
    EXPECT_EQ(after->lookup_index, nullptr);
    // Writing the value a cell already holds leaves the snapshots alone.
    s.insert("S!C3", num(2));
    auto again = s.shared_range("S", 1, 1, 4, 8);
    const_cast<SharedRange&>(*again).lookup_index = std::make_shared<int>(2);
    s.insert("S!C3", num(2));
    EXPECT_NE(again->lookup_index, nullptr);
}

}  // namespace
