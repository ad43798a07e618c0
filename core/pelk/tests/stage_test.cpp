#include <gtest/gtest.h>

#include "pelk/stage.hpp"

namespace {

using namespace pelk::exec::stage;

StagedFile file(std::string name, std::string format) {
    StagedFile f;
    f.name = std::move(name);
    f.format = std::move(format);
    return f;
}

TEST(Stage, DeliveredOutputsInProductionOrder) {
    std::vector<StagedInput> staged(3);
    staged[0].files = {file("a-1.png", "png"), file("a-2.png", "png")};
    staged[2].files = {file("b\xFF.pdf", "pdf")};
    const std::vector<StagedFile> extra{file("report.json", "json")};
    const auto out = delivered_outputs(staged, extra, "out/dir");
    const std::vector<std::pair<std::string, std::string>> want{
        {"out/dir/a-1.png", "png"}, {"out/dir/a-2.png", "png"}, {"out/dir/b\xEF\xBF\xBD.pdf", "pdf"},
        {"out/dir/report.json", "json"}};
    EXPECT_EQ(out, want);
    EXPECT_TRUE(delivered_outputs({}, {}, "out").empty());
}

TEST(Stage, RenderRecordsSkipInputsWithout) {
    std::vector<StagedInput> staged(3);
    staged[0].report_output.emplace().path = "first.pdf";
    staged[2].report_output.emplace().path = "third.pdf";
    const auto records = render_records(staged);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], &*staged[0].report_output);
    EXPECT_EQ(records[1]->path, "third.pdf");
}

}  // namespace
