// The rules that tie request members together, in their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "pelk/request.hpp"
#include "test_util.hpp"

using namespace pelk::request;
using pelk_test::doc;
using pelk_test::expect_accepted;
using pelk_test::expect_refusals;
using pelk_test::read;

namespace {
const std::string kSha = std::string(64, 'a');
std::string in(const std::string& format) { return R"([{"path":"x","format":")" + format + R"("}])"; }
const std::string kClock = R"("determinism":{"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"UTC"},"random_seed":1})";
}  // namespace

TEST(RequestRules, CrossMemberRulesInOrder) {
    expect_refusals({
        // 1
        {doc("observe", "{}", in("docx"), R"("durability":"synced")"),
         "durability applies to render, recalc, convert, edit, create-document, extract, and rasterize", "durability"},
        // 1 before 3 (two inputs for observe)
        {doc("observe", "{}", R"([{"path":"a"},{"path":"b"}])", R"("durability":"none")"),
         "durability applies to render, recalc, convert, edit, create-document, extract, and rasterize", "durability"},
        // 2
        {doc("render", R"({"to":"pdf","comments":"none"})", in("xlsx")), "comments applies to DOCX render only",
         "options.comments"},
        // 3
        {doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b"}]})", R"([{"path":"a"},{"path":"b"}])"),
         "edit takes exactly one input", "inputs"},
        {doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b"}]})", in("docx"), R"("report_path":"r")"),
         "edit writes no render report", "report_path"},
        {doc("create-document", R"({"to":"docx"})", "[]", R"("report_path":"r")"),
         "create-document writes no render report", "report_path"},
        {doc("observe", "{}", R"([{"path":"a"},{"path":"b"}])"), "observe takes exactly one input", "inputs"},
        {doc("transact", "{}", R"([{"path":"a"},{"path":"b"}])"), "transact takes exactly one input", "inputs"},
        {doc("transact", R"({"ops":[]})", in("docx")), "transact requires inputs[0].sha256", "inputs[].sha256"},
        {doc("diff", "{}", R"([{"path":"a"},{"path":"b"},{"path":"c"}])"), "diff takes a base and a candidate input",
         "inputs"},
        {doc("diff", "{}", R"([{"path":"a"}])"), "diff takes a base and a candidate input", "inputs"},
        // 4
        {doc("render", R"({"to":"pdf","docx_render":{"numeral_format":"context"}})", in("pptx")),
         "docx_render requires DOCX inputs", "options.docx_render"},
        {doc("render", R"({"to":"pdf","docx_render":{"svg_text_output_mode":"text"}})", in("pptx")),
         "svg_text_output_mode requires svg output", "options.docx_render.svg_text_output_mode"},
        // 5
        {doc("extract", R"({"what":["text"],"multi":true})", in("pdf")), "multi applies to barcode extraction only",
         "options.multi"},
        {doc("extract", R"({"what":["text"],"dpi":300})", in("pdf")),
         "extract takes dpi only when barcodes are requested; raster scale options are unavailable", "options.dpi"},
        {doc("render", R"({"to":"pdf","dpi":300})", in("docx")),
         "dpi and scale_to apply to png, jpeg, tiff, or bmp output only", "options.dpi"},
        {doc("render", R"({"to":"svg","scale_to_x":5,"scale_to_y":5})", in("docx")),
         "dpi and scale_to apply to png, jpeg, tiff, or bmp output only", "options.scale_to"},
        {doc("render", R"({"to":"png","scale_to_y":5})", in("docx")), "scale_to_x and scale_to_y must be given together",
         "options.scale_to_y"},
        {doc("rasterize", R"({"scale_to_x":5})", in("pdf")), "scale_to_x and scale_to_y must be given together",
         "options.scale_to_x"},
        {doc("render", R"({"to":"tiff","scale_to":5,"scale_to_x":5,"scale_to_y":-1})", in("docx")),
         "scale_to excludes scale_to_x and scale_to_y", "options.scale_to"},
        // 6
        {doc("recalc", "{}", in("xlsx"), R"("report_path":"r")"), "recalc writes no render report", "report_path"},
        {doc("recalc", "{}", in("xlsx")),
         "recalc requires determinism.clock (--clock) and determinism.random_seed (--seed)", "determinism.clock"},
        {doc("recalc", "{}", in("xlsx"), R"("determinism":{"random_seed":1})"),
         "recalc requires determinism.clock (--clock)", "determinism.clock"},
        {doc("recalc", "{}", in("xlsx"), R"("determinism":{"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"UTC"}})"),
         "recalc requires determinism.random_seed (--seed)", "determinism.random_seed"},
        {doc("extract", R"({"what":["text"]})", in("pdf"), R"("report_path":"r")"), "extract writes no render report",
         "report_path"},
        // 7
        {doc("rasterize", R"({"stdout":true,"output_stem":"p"})", in("pdf")), "stdout excludes output_stem and single_file",
         "options.stdout"},
        {doc("rasterize", R"({"stdout":true,"single_file":true})", in("pdf"), R"("receipt_path":"c")"),
         "stdout excludes output_stem and single_file", "options.stdout"},
        // 9
        {doc("convert", R"({"to":"csv"})", in("pdf")), "convert cannot take a pdf input here", "inputs[].format"},
        {doc("convert", R"({"to":"xlsm"})", in("xls")), "convert cannot take a xls input here", "inputs[].format"},
        {doc("extract", R"({"what":["barcodes","text"]})", in("png")), "extract cannot take a png input here",
         "inputs[].format"},
        {doc("extract", R"({"what":["structure"]})", in("doc")), "extract cannot take a doc input here", "inputs[].format"},
        {doc("render", R"({"to":"pdf"})", in("rtf")), "render cannot take a rtf input here", "inputs[].format"},
        {doc("recalc", "{}", in("xls"), kClock), "recalc cannot take a xls input here", "inputs[].format"},
        {doc("rasterize", "{}", in("png")), "rasterize cannot take a png input here", "inputs[].format"},
        {doc("observe", "{}", in("pdf")), "observe cannot take a pdf input here", "inputs[].format"},
        {doc("diff", "{}", R"([{"path":"a","format":"pdf"},{"path":"b","format":"csv"}])"),
         "diff cannot take a csv input here", "inputs[].format"},
        // 10, after every other rule has passed
        {doc("rasterize", R"({"stdout":true})", in("pdf")),
         "stdout output needs receipt_path: standard output carries the PNG streams", "receipt_path"},
    });
}

TEST(RequestRules, AcceptedCombinations) {
    expect_accepted({
        doc("convert", R"({"to":"csv"})", in("xlsb")),
        doc("convert", R"({"to":"xltm"})", in("xlsx")),
        doc("extract", R"({"what":["barcodes"],"multi":true,"dpi":300})", in("png")),
        doc("extract", R"({"what":["chunks","markdown"]})", in("ppt")),
        doc("render", R"({"to":"pdf","comments":"annotations"})", in("docx")),
        doc("render", R"({"to":"pdf","comments":"annotations"})", R"([{"path":"undeclared"}])"),
        doc("render", R"({"to":"svg","docx_render":{"svg_text_output_mode":"text"}})", in("docx")),
        doc("render", R"({"to":"jpeg","dpi":96,"scale_to":100})", in("pptx")),
        doc("rasterize", R"({"stdout":true,"single_file":false,"alpha":true,"clip":{"x":0,"y":0,"width":1,"height":1}})",
            in("pdf"), R"("receipt_path":"c")"),
        doc("transact", R"({"session":{"id":"s"}})", in("docx")),
        doc("transact", "{}", R"([{"path":"a","sha256":")" + kSha + R"("}])"),
        doc("diff", "{}", R"([{"path":"a","format":"pdf"},{"path":"b","format":"pdf"}])"),
        doc("recalc", "{}", in("xlsb"), kClock),
        doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b","scope":"slides"}]})", in("pptx")),
        // Edit formats are checked by the scope rules and the driver, not by rule 9.
        doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b"}]})", in("xlsx")),
    });
}

TEST(RequestRules, EditScopes) {
    auto edit = [](const std::string& e, const std::string& format) {
        return doc("edit", R"({"edits":[)" + e + "]}", in(format));
    };
    expect_refusals({
        {edit(R"({"op":"remove-bookmark-content","name":"b"})", "pptx"),
         "bookmark content operations apply to DOCX input only", "options.edits[].op"},
        {edit(R"({"op":"replace-text","find":"a","replace":"b","revisions":true})", "docx"),
         "revisions requires DOCX or PPTX with scope all-text and embedded true", "options.edits[].revisions"},
        {edit(R"({"op":"replace-text","find":"a","replace":"b","revisions":true,"scope":"all-text"})", "pptx"),
         "revisions requires DOCX or PPTX with scope all-text and embedded true", "options.edits[].revisions"},
        {edit(R"({"op":"replace-text","find":"a","replace":"b","scope":"slides"})", "docx"),
         "scope does not apply to input format", "options.edits[].scope"},
        {edit(R"({"op":"replace-text","find":"a","replace":"b","scope":"body+headers"})", "pptx"),
         "scope does not apply to input format", "options.edits[].scope"},
        // Edits in order: the first offending one is reported.
        {edit(R"({"op":"replace-text","find":"a","replace":"b","scope":"body"},)"
              R"({"op":"replace-text","find":"a","replace":"b","scope":"slides+notes"},)"
              R"({"op":"remove-bookmark-content","name":"b"})",
              "docx"),
         "scope does not apply to input format", "options.edits[].scope"},
    });
    expect_accepted({
        edit(R"({"op":"replace-text","find":"a","replace":"b","revisions":true,"scope":"all-text","embedded":true})",
             "docx"),
        edit(R"({"op":"replace-text","find":"a","replace":"b","revisions":true,"scope":"all-text","embedded":true})",
             "pptx"),
        edit(R"({"op":"replace-bookmark-content","name":"b","text":"x"})", "docx"),
        // Unknown family: the scope rules wait for the detected format.
        edit(R"({"op":"remove-bookmark-content","name":"b"})", "xlsx"),
    });
    // Applied again with the detected family.
    auto r = read(doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b","scope":"body"}]})",
                      R"([{"path":"a"}])"));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(check_edit_scopes(*r, EditFamily::Docx).has_value());
    EXPECT_EQ(check_edit_scopes(*r, EditFamily::Pptx).error().message, "scope does not apply to input format");
    EXPECT_TRUE(check_edit_scopes(*r, EditFamily::Other).has_value());
}

TEST(RequestRules, FormatTables) {
    auto has = [](std::span<const Format> list, Format f) { return std::find(list.begin(), list.end(), f) != list.end(); };
    EXPECT_TRUE(verb_input_formats(Verb::CreateDocument).empty());
    EXPECT_EQ(verb_input_formats(Verb::Render).size(), 15u);
    EXPECT_FALSE(has(verb_input_formats(Verb::Render), Format::Rtf));
    EXPECT_FALSE(has(verb_input_formats(Verb::Render), Format::Png));
    EXPECT_EQ(verb_input_formats(Verb::Convert).size(), 12u);
    EXPECT_TRUE(convert_input_formats("").empty());
    EXPECT_TRUE(convert_input_formats("pdf").empty());
    EXPECT_TRUE(has(convert_input_formats("odt"), Format::Docx));
    EXPECT_FALSE(has(convert_input_formats("csv"), Format::Csv));
    std::vector<ExtractKind> none;
    EXPECT_EQ(extract_input_formats(none).size(), 10u);
    std::vector<ExtractKind> barcodes{ExtractKind::Barcodes};
    EXPECT_TRUE(has(extract_input_formats(barcodes), Format::Jpeg));
    std::vector<ExtractKind> chunks{ExtractKind::Chunks, ExtractKind::Structure};
    EXPECT_FALSE(has(extract_input_formats(chunks), Format::Doc));
}
