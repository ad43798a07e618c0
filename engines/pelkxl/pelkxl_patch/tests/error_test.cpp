#include <gtest/gtest.h>

#include "pelkxl_patch/error.hpp"

namespace {

using pelkxl_patch::PatchError;
using pelkxl_patch::SpillKind;

TEST(PatchErrorTest, DisplayTexts) {
    const struct {
        PatchError error;
        std::string text;
    } cases[] = {
        {PatchError::unknown_sheet("Sheet9"), "Unknown sheet for patch: 'Sheet9'"},
        {PatchError::invalid_cell_reference("x!A0"), "Invalid cell reference 'x!A0'"},
        {PatchError::invalid_cell_position("xl/worksheets/sheet1.xml", 0, 3),
         "Invalid cell reference 'xl/worksheets/sheet1.xml!R0C3'"},
        {PatchError::part_message("xl/a.xml", "conflicting writes declared by part additions and part removals"),
         "Package part 'xl/a.xml': conflicting writes declared by part additions and part removals"},
        {PatchError::xml("worksheet", "bad tag"), "worksheet XML: bad tag"},
        {PatchError::rejected("", "some refusal"), "some refusal"},
        {PatchError::rejected("xl/worksheets/sheet1.xml", "some refusal"), "some refusal"},
        {PatchError::formula_range("s.xml", "C7", SpillKind::DataTable),
         "Cell s.xml!C7 is inside a data table formula range, which a bounded edit cannot rewrite cell by cell"},
        {PatchError::formula_range("s.xml", "C7", SpillKind::Array),
         "Cell s.xml!C7 is inside a array formula range, which a bounded edit cannot rewrite cell by cell"},
        {PatchError::merged_cell("s.xml", "B2"),
         "Cell s.xml!B2 is covered by a merged range without being its anchor, so a bounded edit there would not be "
         "readable"},
        {PatchError::zip("reading", base::zip::Error::not_found()),
         "ZIP reading error: " + base::zip::Error::not_found().to_string()},
        {PatchError::io("writing", std::make_error_code(std::errc::no_space_on_device)),
         "I/O writing error: " + std::make_error_code(std::errc::no_space_on_device).message()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(PatchErrorTest, SpillKindNames) {
    EXPECT_EQ(pelkxl_patch::error::display(SpillKind::Shared), "shared");
    EXPECT_EQ(pelkxl_patch::error::display(SpillKind::Array), "array");
    EXPECT_EQ(pelkxl_patch::error::display(SpillKind::DataTable), "data table");
}

TEST(PatchErrorTest, PackageErrorDisplaysUnchanged) {
    auto package = pelkxl_package::PackageError::invalid_zip_directory();
    const auto e = PatchError::package(package);
    EXPECT_EQ(e.to_string(), package.to_string());
    ASSERT_TRUE(std::holds_alternative<pelkxl_patch::error::Package>(e.kind));
}

}  // namespace
