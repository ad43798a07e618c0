#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_patch/transaction.hpp"

namespace {

namespace tx = pelkxl_patch::transaction;
namespace sh = pelkxl_patch::sheet;
namespace err = pelkxl_patch::error;
using pelkxl_package::admission::PackagePart;
using pelkxl_patch::PatchError;

base::Bytes bytes(std::string_view s) { return base::Bytes(s.begin(), s.end()); }

sh::CellPatch formula_at(std::uint32_t row, std::uint32_t column) {
    return {std::nullopt, sh::CellPayload{sh::Formula{sh::cell_text::Number{1}}}, row, column};
}
sh::CellPatch constant_at(std::uint32_t row, std::uint32_t column) {
    return {std::nullopt, sh::CellPayload{sh::Constant{sh::cell_text::Number{1}}}, row, column};
}
sh::CellPatch spill_at(std::uint32_t row, std::uint32_t column, std::string range) {
    return {std::nullopt, sh::CellPayload{sh::SpillResize{sh::cell_text::Number{1}, std::move(range)}}, row, column};
}
sh::CellPatch style_at(std::uint32_t row, std::uint32_t column) { return {7, std::nullopt, row, column}; }

// Empty when the check passes, else the display text.
std::string hazards(std::string_view xml, const std::vector<sh::CellPatch>& patches, bool cached) {
    auto r = tx::preflight_hazards("xl/worksheets/sheet1.xml", xml, patches, cached);
    if (r) return "";
    if (const auto* rej = r.error().rejected_case()) {
        EXPECT_EQ(rej->location, "xl/worksheets/sheet1.xml");
    }
    return r.error().to_string();
}

std::string ws(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"x\"><sheetData>" + std::string(body) +
           "</sheetData>" + "</worksheet>";
}

TEST(DeclaredWritesTest, Conflicts) {
    tx::PatchPlan ok;
    ok.sheet_patches["xl/worksheets/sheet1.xml"] = {formula_at(1, 1)};
    ok.part_additions["xl/new.xml"] = bytes("x");
    ok.part_removals.insert("xl/old.xml");
    EXPECT_TRUE(tx::validate_declared_writes(ok));

    tx::PatchPlan both = ok;
    both.worksheet_replacements["xl/worksheets/sheet1.xml"] = bytes("<worksheet/>");
    both.part_removals.insert("xl/new.xml");
    auto e = tx::validate_declared_writes(both);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "worksheet has both cell patches and replacement XML");
    ASSERT_NE(e.error().rejected_case(), nullptr);
    EXPECT_EQ(e.error().rejected_case()->location, "xl/worksheets/sheet1.xml");

    tx::PatchPlan add_remove = ok;
    add_remove.part_removals.insert("xl/new.xml");
    e = tx::validate_declared_writes(add_remove);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(),
              "Package part 'xl/new.xml': conflicting writes declared by part additions and part removals");

    tx::PatchPlan first_in_order;
    first_in_order.worksheet_replacements["b.xml"] = bytes("");
    first_in_order.part_replacements["b.xml"] = bytes("");
    first_in_order.part_replacements["a.xml"] = bytes("");
    first_in_order.part_additions["a.xml"] = bytes("");
    e = tx::validate_declared_writes(first_in_order);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(),
              "Package part 'b.xml': conflicting writes declared by worksheet replacements and part replacements");
    const auto* pm = std::get_if<err::PartMessage>(&e.error().kind);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->part, "b.xml");
}

TEST(PreflightHazardsTest, StyleOnlyPatchesDoNotReadTheXml) {
    EXPECT_EQ(hazards("<not xml", {style_at(1, 1)}, false), "");
    EXPECT_EQ(hazards("<not xml", {style_at(1, 1)}, true), "");
    EXPECT_EQ(hazards("<not xml", {}, true), "");
    EXPECT_TRUE(hazards("<a></b>", {formula_at(1, 1)}, false).starts_with("XML parse error: "));
}

TEST(PreflightHazardsTest, BoundedMode) {
    const std::string merged = ws("<row r=\"1\"><c r=\"A1\"/></row>") + "<mergeCells><mergeCell ref=\"A1:B2\"/>"
                               "<mergeCell/></mergeCells>";
    const std::string array = ws("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">B1:B3</f><v>1</v></c></row>"
                                 "<row r=\"4\"><c r=\"C4\"><f t=\"array\">1</f></c>"
                                 "<c r=\"D4\"><f t=\"dataTable\" ref=\"D4:E5\"/></c>"
                                 "<c r=\"F4\"><f t=\"shared\" ref=\"F4:F9\" si=\"0\">1</f></c></row>");
    const struct {
        std::string xml;
        std::vector<sh::CellPatch> patches;
        std::string error;
    } cases[] = {
        {merged, {constant_at(1, 1)}, ""},
        {merged, {constant_at(2, 2)},
         "Cell xl/worksheets/sheet1.xml!B2 is covered by a merged range without being its anchor, so a bounded edit "
         "there would not be readable"},
        {merged, {constant_at(2, 2), constant_at(1, 2)},
         "Cell xl/worksheets/sheet1.xml!B1 is covered by a merged range without being its anchor, so a bounded edit "
         "there would not be readable"},
        {merged, {constant_at(3, 3)}, ""},
        {ws("") + "<mergeCells><mergeCell ref=\"A1:\"/></mergeCells>", {constant_at(1, 1)},
         "Unsupported merged range xl/worksheets/sheet1.xml!A1:"},
        {array, {constant_at(1, 1)},
         "Cell xl/worksheets/sheet1.xml!A1 is inside a array formula range, which a bounded edit cannot rewrite cell "
         "by cell"},
        {array, {constant_at(3, 1)},
         "Cell xl/worksheets/sheet1.xml!A3 is inside a array formula range, which a bounded edit cannot rewrite cell "
         "by cell"},
        {array, {constant_at(4, 3)},
         "Cell xl/worksheets/sheet1.xml!C4 is inside a array formula range, which a bounded edit cannot rewrite cell "
         "by cell"},
        {array, {constant_at(5, 5)},
         "Cell xl/worksheets/sheet1.xml!E5 is inside a data table formula range, which a bounded edit cannot rewrite "
         "cell by cell"},
        {array, {constant_at(6, 6), constant_at(4, 2)}, ""},
        {ws("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:\">1</f></c></row>"), {constant_at(1, 1)},
         "Unsupported array formula range xl/worksheets/sheet1.xml!A1:"},
        {ws("<row r=\"1\"><c r=\"A1\"><f t=\"dataTable\" ref=\"Z\">1</f></c></row>"), {constant_at(1, 1)},
         "Unsupported data table formula range xl/worksheets/sheet1.xml!Z"},
        // Merged ranges are not looked at in cached-value mode.
        {merged, {constant_at(2, 2)}, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool cached = i + 1 == std::size(cases);
        if (cached) {
            EXPECT_EQ(hazards(cases[i].xml, cases[i].patches, true),
                      "Cached-value target xl/worksheets/sheet1.xml!B2 has no source formula or array range");
            continue;
        }
        EXPECT_EQ(hazards(cases[i].xml, cases[i].patches, false), cases[i].error) << i;
    }
}

TEST(PreflightHazardsTest, BoundedErrorsCarryTheirFields) {
    const std::string xml = ws("<row r=\"4\"><c r=\"D4\"><f t=\"dataTable\" ref=\"D4:E5\"/></c></row>");
    auto r = tx::preflight_hazards("s", xml, std::vector{constant_at(5, 4)}, false);
    ASSERT_FALSE(r);
    const auto* fr = std::get_if<err::FormulaRange>(&r.error().kind);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->sheet, "s");
    EXPECT_EQ(fr->cell, "D5");
    EXPECT_EQ(fr->kind, pelkxl_patch::SpillKind::DataTable);
}

TEST(PreflightHazardsTest, CachedValueMode) {
    const std::string xml = ws(
        "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A3\">B1:B3</f><v>1</v></c><c r=\"B1\"><v>5</v></c>"
        "<c r=\"C1\"><f>1+1</f></c><c r=\"D1\"><f t=\"shared\" si=\"0\"/></c><c r=\"E1\"><f t=\"array\">SEQ()</f></c>"
        "</row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
    const struct {
        std::vector<sh::CellPatch> patches;
        std::string error;
    } cases[] = {
        {{formula_at(1, 1), formula_at(2, 1), formula_at(3, 1), formula_at(1, 3), formula_at(1, 4)}, ""},
        {{formula_at(1, 2)}, "Cached-value target xl/worksheets/sheet1.xml!B1 has no source formula or array range"},
        {{formula_at(9, 9), formula_at(1, 2)},
         "Cached-value target xl/worksheets/sheet1.xml!B1 has no source formula or array range"},
        {{spill_at(1, 1, "A2:A5")}, "Invalid spill range xl/worksheets/sheet1.xml!A2:A5"},
        {{spill_at(1, 1, "A1:A0")}, "Invalid spill range xl/worksheets/sheet1.xml!A1:A0"},
        {{spill_at(1, 5, "E1:D1")}, "Invalid spill range xl/worksheets/sheet1.xml!E1:D1"},
        {{spill_at(1, 1, "A1")}, ""},
        {{spill_at(1, 5, "E1:E4"), formula_at(4, 5), formula_at(2, 5)}, ""},
        {{spill_at(1, 3, "C1:C2")}, "Spill resize target xl/worksheets/sheet1.xml!C1 is not an array anchor"},
        {{spill_at(1, 4, "D1:D2"), spill_at(1, 3, "C1:C2")},
         "Spill resize target xl/worksheets/sheet1.xml!C1 is not an array anchor"},
        // The later of two resizes for one cell is the one tested.
        {{spill_at(1, 1, "A2:A3"), spill_at(1, 1, "A1:A3")}, ""},
        {{spill_at(1, 1, "A1:A3"), spill_at(1, 1, "A2:A3")}, "Invalid spill range xl/worksheets/sheet1.xml!A2:A3"},
        {{style_at(1, 2), formula_at(4, 1)},
         "Cached-value target xl/worksheets/sheet1.xml!A4 has no source formula or array range"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(hazards(xml, cases[i].patches, true), cases[i].error) << i;
}

TEST(PreflightHazardsTest, CursorErrorsAreRejections) {
    EXPECT_EQ(hazards(ws("<row r=\"x\"/>"), {formula_at(1, 1)}, true), "invalid worksheet row reference");
    EXPECT_EQ(hazards("\xEF\xBB\xBF" + ws("<row r=\"1\"><c r=\"A1\"><f>1</f></c></row>"), {formula_at(1, 1)}, true), "");
}

TEST(WithPartTest, ReaddressesOnlyRejections) {
    auto r = tx::with_part(PatchError::rejected("", "m"), "xl/worksheets/sheet2.xml");
    ASSERT_NE(r.rejected_case(), nullptr);
    EXPECT_EQ(r.rejected_case()->location, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(r.to_string(), "m");
    auto m = tx::with_part(PatchError::merged_cell("s", "B2"), "p");
    ASSERT_NE(std::get_if<err::MergedCell>(&m.kind), nullptr);
    EXPECT_EQ(std::get<err::MergedCell>(m.kind).sheet, "s");
}

// The order a driver runs the checks in: declared writes, then each sheet's
// hazards in part-name order (errors addressed to the part), then the final
// inventory; the first failure ends the transaction.
std::string run_checks(const tx::PatchPlan& plan, const std::map<std::string, std::string>& sheets,
                       const std::vector<PackagePart>& entries, const pelkxl_package::admission::PackageLimits& limits) {
    if (auto r = tx::validate_declared_writes(plan); !r) return "declared: " + r.error().to_string();
    for (const auto& [part, patches] : plan.sheet_patches) {
        auto r = tx::preflight_hazards(part, sheets.at(part), patches, true);
        if (!r) {
            const auto e = tx::with_part(r.error(), part);
            return "hazards " + (e.rejected_case() ? e.rejected_case()->location : std::string()) + ": " + e.to_string();
        }
    }
    if (auto r = tx::validate_final_inventory(entries, {}, plan.part_additions, plan.part_removals, limits); !r)
        return "inventory: " + r.error().to_string();
    return "ok";
}

TEST(TransactionOrderTest, FirstFailingCheckDecides) {
    const std::map<std::string, std::string> sheets{
        {"xl/worksheets/sheet1.xml", ws("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
        {"xl/worksheets/sheet2.xml", ws("<row r=\"1\"><c r=\"A1\"><f>1</f></c></row>")},
    };
    const std::vector<PackagePart> entries{{"xl/worksheets/sheet1.xml", 10, 10}, {"xl/worksheets/sheet2.xml", 10, 10}};
    pelkxl_package::admission::PackageLimits limits;
    limits.max_entries = 2;

    tx::PatchPlan plan;
    plan.sheet_patches["xl/worksheets/sheet2.xml"] = {formula_at(1, 1)};
    plan.sheet_patches["xl/worksheets/sheet1.xml"] = {formula_at(1, 1)};
    plan.part_additions["xl/extra.xml"] = bytes("x");
    plan.part_removals.insert("xl/extra.xml");
    EXPECT_EQ(run_checks(plan, sheets, entries, limits),
              "declared: Package part 'xl/extra.xml': conflicting writes declared by part additions and part removals");
    plan.part_removals.clear();
    EXPECT_EQ(run_checks(plan, sheets, entries, limits),
              "hazards xl/worksheets/sheet1.xml: Cached-value target xl/worksheets/sheet1.xml!A1 has no source "
              "formula or array range");
    plan.sheet_patches.erase("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(run_checks(plan, sheets, entries, limits).starts_with("inventory: ")) << run_checks(plan, sheets, entries, limits);
    plan.part_additions.clear();
    EXPECT_EQ(run_checks(plan, sheets, entries, limits), "ok");
}

TEST(FinalInventoryTest, GuardsTheWrittenPackage) {
    const std::vector<PackagePart> entries{{"[Content_Types].xml", 100, 50},
                                           {"xl/workbook.xml", 200, 80},
                                           {"xl/worksheets/sheet1.xml", 300, 90},
                                           {"xl/old.xml", 10, 10}};
    pelkxl_package::admission::PackageLimits limits;
    std::map<std::string, base::Bytes> rewritten{{"xl/worksheets/sheet1.xml", bytes("12345")},
                                                 {"xl/old.xml", bytes("x")},
                                                 {"xl/absent.xml", bytes("x")}};
    std::map<std::string, base::Bytes> additions{{"xl/new.xml", bytes("abc")}};
    std::set<std::string> removals{"xl/old.xml"};
    EXPECT_TRUE(tx::validate_final_inventory(entries, rewritten, additions, removals, limits));

    // Only 4 entries may be written: the removed one is gone, the added one counts,
    // the rewritten part that is not an entry is not added.
    limits.max_entries = 4;
    EXPECT_TRUE(tx::validate_final_inventory(entries, rewritten, additions, removals, limits));
    limits.max_entries = 3;
    auto e = tx::validate_final_inventory(entries, rewritten, additions, removals, limits);
    ASSERT_FALSE(e);
    ASSERT_NE(std::get_if<err::Package>(&e.error().kind), nullptr);

    // Sizes of rewritten and added parts are their byte lengths.
    limits = {};
    limits.max_entry_bytes = 200;
    // sheet1 is listed with 300 bytes but written with 5.
    EXPECT_TRUE(tx::validate_final_inventory(entries, rewritten, additions, removals, limits));
    EXPECT_FALSE(tx::validate_final_inventory(entries, {}, additions, removals, limits));
    std::vector<PackagePart> small{{"xl/worksheets/sheet1.xml", 300, 90}};
    additions["xl/big.xml"] = base::Bytes(201, 'x');
    e = tx::validate_final_inventory(small, rewritten, additions, removals, limits);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), std::get<err::Package>(e.error().kind).error.to_string());

    // The part-name grammar runs after the size limits.
    std::vector<PackagePart> bad{{"xl/a..b/", 1, 1}, {"xl//x.xml", 1, 1}};
    EXPECT_FALSE(tx::validate_final_inventory(bad, {}, {}, {}, {}));
}

}  // namespace
