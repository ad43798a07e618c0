// The serialised request and its identity.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelk/request.hpp"
#include "pelkrender_agent/digest.hpp"
#include "test_util.hpp"

using namespace pelk::request;
using pelk_test::doc;
using pelk_test::read;
using pelkrender_agent::digest::canonical_json;

namespace {

struct Golden {
    std::string text;      // request document
    std::string canonical; // canonical text of request_json
    std::string identity;
};

}  // namespace

TEST(RequestJson, GoldenTextsAndIdentities) {
    const std::vector<Golden> cases = {
        {doc("render", R"({"to":"png","dpi":300,"scale_to_x":-1,"scale_to_y":20,"comments":"balloons",)"
                       R"("docx_render":{"numeral_format":"arabic_indic"},"pages":{"first":2},"repair":false})",
             R"([{"path":"a.docx","format":"docx"},{"path":"b.docx","sha256":")" + std::string(64, '0') + R"("}])",
             R"("request_id":"r1","durability":"synced","limits":{"max_pages":9},"receipt_path":"c.json",)"
             R"("determinism":{"locale":"de-DE","clock":{"instant":"2024-06-30T10:00:00.5Z","timezone":"UTC"}})"),
         R"({"contract_version":"v1","determinism":{"clock":{"instant":"2024-06-30T10:00:00.5Z","timezone":"UTC"},)"
         R"("locale":"de-DE"},"document_kind":"request","durability":"synced","inputs":[{"format":"docx","path":"a.docx"},)"
         R"({"path":"b.docx","sha256":"0000000000000000000000000000000000000000000000000000000000000000"}],)"
         R"("limits":{"max_pages":9},"options":{"comments":"balloons","docx_render":{"numeral_format":"arabic_indic"},)"
         R"("dpi":300.0,"pages":{"first":2},"repair":false,"scale_to_x":-1,"scale_to_y":20,"to":"png"},)"
         R"("output_dir":"out","receipt_path":"c.json","request_id":"r1","verb":"render"})",
         "sha256:8514be0e1579ccc3313931a961b24363ad5ae7257224ac5326af7e45b95c4c7f"},
        {doc("edit",
             R"({"output_stem":"e","edits":[{"op":"replace-text","find":"a\"b","replace":"","scope":"all-text","embedded":true,)"
             R"("embedded_unsupported":"refuse"},{"op":"replace-bookmark-content","name":"B","fragment":{"path":"f.docx"}},)"
             R"({"op":"remove-bookmark-content","name":"C"}]})"),
         R"({"contract_version":"v1","document_kind":"request","inputs":[{"path":"in.docx"}],"options":{"edits":)"
         R"([{"embedded":true,"embedded_unsupported":"refuse","find":"a\"b","op":"replace-text","replace":"","scope":"all-text"},)"
         R"({"fragment":{"path":"f.docx"},"name":"B","op":"replace-bookmark-content"},{"name":"C","op":"remove-bookmark-content"}],)"
         R"("output_stem":"e"},"output_dir":"out","verb":"edit"})",
         "sha256:4a9caa08d409fb97e9f817a35a2b37ccb075ffbcc65ed07bbf88a64291ee4791"},
        {doc("transact", R"({"ops":[{"op":"set","value":5.0,"n":5}],"session":{"id":"s"}})"),
         R"({"contract_version":"v1","document_kind":"request","inputs":[{"path":"in.docx"}],)"
         R"("options":{"ops":[{"n":5,"op":"set","value":5.0}],"session":{"id":"s"}},"output_dir":"out","verb":"transact"})",
         "sha256:e2c1e281d9c13da23936586209d76d576a508a3a648d8997e2793887e3439d36"},
        {doc("rasterize", R"({"clip":{"x":0,"y":1,"width":2,"height":3},"colorspace":"gray","stdout":true,"alpha":true})",
             R"([{"path":"a.pdf"}])", R"("receipt_path":"c","determinism":{"font_dirs":[],"random_seed":7,"system_fonts":false})"),
         R"({"contract_version":"v1","determinism":{"font_dirs":[],"random_seed":7,"system_fonts":false},"document_kind":"request",)"
         R"("inputs":[{"path":"a.pdf"}],"options":{"alpha":true,"clip":{"height":3,"width":2,"x":0,"y":1},)"
         R"("colorspace":"gray","stdout":true},"output_dir":"out","receipt_path":"c","verb":"rasterize"})",
         "sha256:3cf807cedc6121329cfade1c7a3d9a6d58e0261184780d29807d882895cacffa"},
        {doc("recalc", R"({"iterative":{"enabled":true,"max_change":0.001,"max_iterations":100},"editing_language":"double_byte"})",
             R"([{"path":"a.xlsx"}])",
             R"("determinism":{"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"Europe/Berlin"},"random_seed":0})"),
         R"({"contract_version":"v1","determinism":{"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"Europe/Berlin"},)"
         R"("random_seed":0},"document_kind":"request","inputs":[{"path":"a.xlsx"}],"options":{"editing_language":"double_byte",)"
         R"("iterative":{"enabled":true,"max_change":0.001,"max_iterations":100}},"output_dir":"out","verb":"recalc"})",
         "sha256:4aae07b1a2fec14834c73a0ef1c8caf7a5af7e0d729889cd883c564778dfef2a"},
    };
    for (const Golden& g : cases) {
        auto r = read(g.text);
        ASSERT_TRUE(r.has_value()) << g.text << "\n" << r.error().message;
        const std::string text = canonical_json(request_json(*r));
        EXPECT_EQ(text, g.canonical);
        EXPECT_EQ(request_canonical_text(*r), text);
        EXPECT_EQ(request_identity(*r), g.identity) << text;
        // The serialised request reads back to the same request.
        auto again = Request::from_json(request_json(*r));
        ASSERT_TRUE(again.has_value()) << again.error().message;
        EXPECT_EQ(canonical_json(request_json(*again)), text);
    }
}

TEST(RequestJson, OptionsJsonOfEngineAndAgentVerbs) {
    auto r = read(doc("extract", R"({"what":["chunks","text"],"pages":{"last":4}})", R"([{"path":"a.pdf"}])"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(canonical_json(options_json(*r)), R"({"pages":{"last":4},"what":["chunks","text"]})");
    auto o = read(doc("observe", R"({"visual":{"z":1,"a":[1,2.5]}})", R"([{"path":"a.docx"}])"));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(canonical_json(options_json(*o)), R"({"visual":{"a":[1,2.5],"z":1}})");
    // A copy of the request shares nothing that can change.
    Request copy = *o;
    EXPECT_EQ(canonical_json(request_json(copy)), canonical_json(request_json(*o)));
}
