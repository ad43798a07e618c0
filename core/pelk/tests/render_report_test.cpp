// The render report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>

#include "pelk/render_report.hpp"
#include "pelkrender_agent/digest.hpp"
#include "test_util.hpp"

using namespace pelk::exec::report;
using pelk::exec::input::LoadedInput;
using pelk::request::Format;
using pelkrender_adapters::engine::FontSubstitution;
using pelkrender_adapters::engine::PixelSize;
using pelkrender_adapters::engine::Record;
using pelkrender_adapters::engine::Severity;
using pelkrender_adapters::engine::Warning;
using pelkrender_agent::digest::canonical_json;

namespace {

LoadedInput loaded(const char* path, Format f, char digit) {
    LoadedInput in;
    in.path = path;
    in.format = f;
    in.sha256 = std::string(64, digit);
    return in;
}

std::string without_build(std::string text) {
    const auto core = pelk::identity::core();
    text = std::regex_replace(text, std::regex(core.commit), "<commit>");
    return std::regex_replace(text, std::regex("\"version\":\"" + core.version + "\""), "\"version\":\"<v>\"");
}

}  // namespace

TEST(RenderReport, TwoInputsToPng) {
    auto r = pelk_test::read(pelk_test::doc("render", R"({"to":"png","docx_render":{"numeral_format":"context"}})",
                                            R"([{"path":"/in/a.docx"},{"path":"/in/b.xlsx"}])"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const LoadedInput inputs[] = {loaded("/in/a.docx", Format::Docx, 'a'), loaded("/in/b.xlsx", Format::Xlsx, 'b')};
    std::vector<ReportOutput> outputs(2);
    outputs[0].path = "a-1.png";
    outputs[0].sha256 = std::string(64, 'c');
    outputs[0].pages = {ReportPage{std::nullopt, "a-1.png", 595.5, 842, PixelSize{1240, 1754}, 1}};
    outputs[0].omissions = {{"p1", "effect", "glow", 1, Severity::Info},
                            {"p2", "effect", "shadow", std::nullopt, Severity::Error},
                            {"p3", "chart", "3d", std::nullopt, Severity::Error}};
    outputs[0].font_substitutions = {FontSubstitution{3, "Aptos", "Carlito", "metric-compatible"}};
    outputs[0].format = "png";
    outputs[0].source = 0;
    outputs[0].page_count = 1;
    outputs[1].path = "b-1.png";
    outputs[1].sha256 = std::string(64, 'd');
    outputs[1].pages = {ReportPage{"Sheet 1", "b-1.png", std::numeric_limits<double>::infinity(), 100, std::nullopt, 1}};
    outputs[1].approximations = {{"A1", "font", "fallback", std::nullopt, Severity::Warning}};
    outputs[1].warnings = {Warning{"unreadable-part", "xl/x.xml", "xl/x.xml"}, Warning{"w", "m", std::nullopt}};
    outputs[1].format = "png";
    outputs[1].source = 1;
    outputs[1].page_count = 1;
    const nlohmann::json report = render_report_json(*r, inputs, outputs);
    EXPECT_EQ(without_build(canonical_json(report)),
              R"({"contract_version":"v1","document_kind":"render-report","docx_render":{"numeral_format":"context"},)"
              R"("generator":{"commit":"<commit>","name":"pelk","version":"<v>"},)"
              R"("inputs":[{"format":"docx","path":"/in/a.docx","sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},)"
              R"({"format":"xlsx","path":"/in/b.xlsx","sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}],)"
              R"("outputs":[{"approximations":[],"font_substitutions":[{"occurrences":3,"reason":"metric-compatible",)"
              R"("requested":"Aptos","used":"Carlito"}],"format":"png","omissions":[{"kind":"effect","locator":"p1","page":1,)"
              R"("reason":"glow","severity":"info"},{"kind":"effect","locator":"p2","reason":"shadow","severity":"error"},)"
              R"({"kind":"chart","locator":"p3","reason":"3d","severity":"error"}],"page_count":1,"pages":[{"file":"out/a-1.png",)"
              R"("number":1,"pixel_size":{"height":1754,"width":1240},"size_pt":{"height":842.0,"width":595.5}}],)"
              R"("path":"out/a-1.png","sha256":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","source":"/in/a.docx",)"
              R"("warnings":[]},{"approximations":[{"kind":"font","locator":"A1","reason":"fallback","severity":"warning"}],)"
              R"("font_substitutions":[],"format":"png","omissions":[],"page_count":1,"pages":[{"file":"out/b-1.png","number":1,)"
              R"("sheet":"Sheet 1","size_pt":{"height":100.0,"width":null}}],"path":"out/b-1.png",)"
              R"("sha256":"dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd","source":"/in/b.xlsx",)"
              R"("warnings":[{"code":"unreadable-part","locator":"xl/x.xml","message":"xl/x.xml"},{"code":"w","message":"m"}]}],)"
              R"("summary":{"approximations":{"error":0,"info":0,"total":1,"warning":1},"font_substitutions":1,)"
              R"("omissions":{"error":2,"info":1,"total":3,"warning":0},"outputs":2,"pages":2,"warnings":2},"verb":"render"})");
}

TEST(RenderReport, StandardOutputConvertAndInputPositions) {
    auto r = pelk_test::read(pelk_test::doc("convert", R"({"to":"xlsx"})", R"([{"path":"a.xls"},{"path":"b.ods"}])"));
    ASSERT_TRUE(r.has_value());
    const LoadedInput inputs[] = {loaded("a.xls", Format::Xls, '1'), loaded("b.ods", Format::Ods, '2')};
    std::vector<ReportOutput> outputs(3);
    outputs[0].path = "-";
    outputs[0].source = 1;
    outputs[0].format = "xlsx";
    outputs[1].path = "/abs/x.xlsx";
    outputs[1].source = 1;
    outputs[2].path = "n\xff.xlsx";
    outputs[2].source = 1;
    const nlohmann::json report = render_report_json(*r, inputs, outputs);
    ASSERT_EQ(report["inputs"].size(), 1u);  // only inputs that outputs come from, once
    EXPECT_EQ(report["inputs"][0]["path"], "b.ods");
    EXPECT_EQ(report["outputs"][0]["path"], "-");
    EXPECT_EQ(report["outputs"][1]["path"], "/abs/x.xlsx");  // an absolute name replaces the directory
    EXPECT_EQ(report["outputs"][2]["path"], "out/n\xEF\xBF\xBD.xlsx");
    EXPECT_EQ(report["outputs"][0]["page_count"], 0);
    EXPECT_EQ(report["outputs"][0]["pages"], nlohmann::json::array());
    EXPECT_FALSE(report.contains("docx_render"));
    EXPECT_EQ(report["verb"], "convert");
}

TEST(RenderReport, SeverityCountsAndModes) {
    const Record a[] = {{"l", "k", "r", std::nullopt, Severity::Info}, {"l", "k", "r", std::nullopt, Severity::Error}};
    const Record b[] = {{"l", "k", "r", std::nullopt, Severity::Error}};
    const std::span<const Record> lists[] = {a, {}, b};
    EXPECT_EQ(canonical_json(severity_counts(lists)), R"({"error":2,"info":1,"total":3,"warning":0})");
    pelk::request::DocxRenderModes modes;
    EXPECT_EQ(canonical_json(pelk::request::docx_render_json(modes)), "{}");
    modes.dml_3d_effects_rendering_mode = pelk::request::Dml3dEffectsRenderingMode::Advanced;
    modes.ink_rendering_mode = pelk::request::InkRenderingMode::FallbackPicture;
    EXPECT_EQ(canonical_json(pelk::request::docx_render_json(modes)),
              R"({"dml_3d_effects_rendering_mode":"advanced","ink_rendering_mode":"fallback_picture"})");
}
