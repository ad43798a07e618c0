// Reading request documents: the top-level order, option readers, nested members.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelk/members.hpp"
#include "pelk/request.hpp"
#include "test_util.hpp"

using namespace pelk::request;
using pelk_test::doc;
using pelk_test::expect_accepted;
using pelk_test::expect_refusals;
using pelk_test::read;

TEST(RequestDocument, TopLevelRefusalsInReadingOrder) {
    const std::string head = R"("contract_version":"v1","document_kind":"request")";
    expect_refusals({
        {R"([1])", "request must be an object", ""},
        {R"("v1")", "request must be an object", ""},
        {R"({})", "contract_version must be \"v1\"", "contract_version"},
        {R"({"contract_version":"v2","document_kind":"x"})", "contract_version must be \"v1\"", "contract_version"},
        {R"({"contract_version":1})", "contract_version must be \"v1\"", "contract_version"},
        {R"({"contract_version":"v1"})", "document_kind must be \"request\"", "document_kind"},
        {R"({"contract_version":"v1","document_kind":"receipt","verb":1})", "document_kind must be \"request\"",
         "document_kind"},
        {"{" + head + R"(,"request_id":"-abc"})", "request_id is not a valid identifier", "request_id"},
        {"{" + head + R"(,"request_id":""})", "request_id is not a valid identifier", "request_id"},
        {"{" + head + R"(,"request_id":7})", "request_id is not a valid identifier", "request_id"},
        {"{" + head + R"(,"request_id":"a b"})", "request_id is not a valid identifier", "request_id"},
        {"{" + head + R"(,"request_id":"ok","verb":"print"})",
         "verb must be one of render, recalc, convert, edit, create-document, extract, rasterize, observe, transact, "
         "diff",
         "verb"},
        {"{" + head + "}",
         "verb must be one of render, recalc, convert, edit, create-document, extract, rasterize, observe, transact, "
         "diff",
         "verb"},
        {"{" + head + R"(,"verb":"render"})", "inputs must be a non-empty array", "inputs"},
        {"{" + head + R"(,"verb":"render","inputs":[]})", "inputs must be a non-empty array", "inputs"},
        {"{" + head + R"(,"verb":"render","inputs":{}})", "inputs must be a non-empty array", "inputs"},
        {"{" + head + R"(,"verb":"create-document"})", "create-document takes no input; inputs must be an empty array",
         "inputs"},
        {"{" + head + R"(,"verb":"create-document","inputs":[{"path":"a"}]})",
         "create-document takes no input; inputs must be an empty array", "inputs"},
        {"{" + head + R"(,"verb":"render","inputs":["a.docx"]})", "inputs[] must be an object", "inputs[]"},
        {"{" + head + R"(,"verb":"render","inputs":[{"format":"docx"}]})", "input path is required", "inputs[].path"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":""}]})", "inputs[].path must be a non-empty string",
         "inputs[].path"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a","format":"docm"}]})", "unknown input format docm",
         "inputs[].format"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a","format":"DOCX"}]})", "unknown input format DOCX",
         "inputs[].format"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a","sha256":")" + std::string(64, 'A') + R"("}]})",
         "input sha256 must be 64 lower-case hex digits", "inputs[].sha256"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a","sha256":")" + std::string(63, 'a') + R"("}]})",
         "input sha256 must be 64 lower-case hex digits", "inputs[].sha256"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a","zeta":1,"beta":2}]})", "unknown field inputs[].beta",
         "inputs[].beta"},
        // The first bad entry wins.
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a"},{"path":"b","x":1},{"nopath":1}]})",
         "unknown field inputs[].x", "inputs[].x"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a"}]})", "output_dir is required", "output_dir"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a"}],"output_dir":""})",
         "output_dir must be a non-empty string", "output_dir"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a"}],"output_dir":"o"})", "options is required", "options"},
        {"{" + head + R"(,"verb":"render","inputs":[{"path":"a"}],"output_dir":"o","options":[]})",
         "options must be an object", "options"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("determinism":[])"),
         "determinism must be an object", "determinism"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("limits":{})"), "limits must not be empty", "limits"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("limits":{"timeout_ms":0})"),
         "limits.timeout_ms must be an integer in 1..=4503599627370495", "limits.timeout_ms"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("limits":{"max_pages":4503599627370496})"),
         "limits.max_pages must be an integer in 1..=4503599627370495", "limits.max_pages"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("limits":{"max_pages":1,"wall":1})"),
         "unknown field limits.wall", "limits.wall"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("durability":"fsync")"),
         "durability must be synced or none", "durability"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("durability":null)"),
         "durability must be synced or none", "durability"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("report_path":"")"),
         "report_path must be a non-empty string", "report_path"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("receipt_path":null,"report_path":"r")"),
         "receipt_path must be a non-empty string", "receipt_path"},
        // Unknown top-level members: the first in key-byte order, after every known member was read.
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("zz":1,"Zz":2,"receipt_path":null)"),
         "receipt_path must be a non-empty string", "receipt_path"},
        {doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("zz":1,"Zz":2)"), "unknown field Zz", "Zz"},
    });
}

TEST(RequestDocument, AcceptedDocumentsKeepTheirMembers) {
    auto r = read(doc("render", R"({"to":"png","dpi":2400,"pages":{"last":3}})",
                      R"([{"path":"a.docx","format":"docx","sha256":")" + std::string(64, 'f') + R"("}])",
                      R"("request_id":"run-1/part.2_x","durability":"none","limits":{"timeout_ms":5},)"
                      R"("report_path":"r.json","receipt_path":"c.json")"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->request_id, "run-1/part.2_x");
    EXPECT_EQ(r->verb, Verb::Render);
    ASSERT_EQ(r->inputs.size(), 1u);
    EXPECT_EQ(r->inputs[0].format, Format::Docx);
    EXPECT_EQ(r->inputs[0].sha256, std::string(64, 'f'));
    EXPECT_EQ(r->options.dpi, 2400.0);
    EXPECT_EQ(r->options.pages, (PageRange{std::nullopt, 3}));
    EXPECT_EQ(r->durability, Durability::None);
    EXPECT_EQ(r->limits.timeout_ms, 5u);
    EXPECT_EQ(r->report_path, "r.json");

    auto c = read(R"({"contract_version":"v1","document_kind":"request","verb":"create-document","inputs":[],)"
                  R"("output_dir":"o","options":{"to":"xlsx","output_stem":"book"}})");
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_TRUE(c->inputs.empty());
    EXPECT_EQ(c->options.to, "xlsx");
}

TEST(RequestOptions, RefusalsByVerb) {
    expect_refusals({
        // output_stem, every engine verb
        {doc("render", R"({"to":"pdf","output_stem":null})"), "options.output_stem must be a non-empty string",
         "options.output_stem"},
        {doc("render", R"({"to":"pdf","output_stem":"a/b"})"), "options.output_stem must not contain directory separators",
         "options.output_stem"},
        {doc("recalc", R"({"output_stem":"a\\b"})"), "options.output_stem must not contain directory separators",
         "options.output_stem"},
        {doc("render", R"({"to":"pdf","output_stem":"a\u0000b"})"),
         "options.output_stem must not contain directory separators", "options.output_stem"},
        // render
        {doc("render", R"({})"), "options.to must be one of pdf, png, svg, jpeg, tiff, bmp", "options.to"},
        {doc("render", R"({"to":"docx"})"), "options.to must be one of pdf, png, svg, jpeg, tiff, bmp", "options.to"},
        {doc("render", R"({"to":"pdf","comments":"margin"})"), "options.comments must be annotations, balloons, or none",
         "options.comments"},
        {doc("render", R"({"to":"pdf","comments":null})"), "options.comments must be annotations, balloons, or none",
         "options.comments"},
        {doc("render", R"({"to":"pdf","sheets":[]})"), "options.sheets must be a non-empty array of unique sheet names",
         "options.sheets"},
        {doc("render", R"({"to":"pdf","sheets":["A","A"]})"),
         "options.sheets must be a non-empty array of unique sheet names", "options.sheets"},
        {doc("render", R"({"to":"pdf","sheets":["A",""]})"),
         "options.sheets must be a non-empty array of unique sheet names", "options.sheets"},
        {doc("render", R"({"to":"pdf","repair":1})"), "options.repair must be a boolean", "options.repair"},
        {doc("render", R"({"to":"pdf","pages":{}})"), "options.pages needs first or last", "options.pages"},
        {doc("render", R"({"to":"pdf","pages":{"first":0}})"), "options.pages.first must be an integer in 1..=4294967295",
         "options.pages.first"},
        {doc("render", R"({"to":"pdf","pages":{"last":4294967296}})"),
         "options.pages.last must be an integer in 1..=4294967295", "options.pages.last"},
        {doc("render", R"({"to":"pdf","pages":{"first":2.0}})"),
         "options.pages.first must be an integer in 1..=4294967295", "options.pages.first"},
        {doc("render", R"({"to":"pdf","pages":{"first":1,"step":2}})"), "unknown field options.pages.step",
         "options.pages.step"},
        {doc("render", R"({"to":"pdf","pages":3})"), "options.pages must be an object", "options.pages"},
        {doc("render", R"({"to":"png","dpi":0})"), "options.dpi must be a number in (0, 2400]", "options.dpi"},
        {doc("render", R"({"to":"png","dpi":2400.5})"), "options.dpi must be a number in (0, 2400]", "options.dpi"},
        {doc("render", R"({"to":"png","dpi":"300"})"), "options.dpi must be a number in (0, 2400]", "options.dpi"},
        {doc("render", R"({"to":"png","scale_to":0})"), "options.scale_to must be an integer in 1..=4294967295",
         "options.scale_to"},
        {doc("render", R"({"to":"png","scale_to_x":-2})"), "options.scale_to_x must be a positive integer or -1",
         "options.scale_to_x"},
        {doc("render", R"({"to":"png","scale_to_x":0})"), "options.scale_to_x must be a positive integer or -1",
         "options.scale_to_x"},
        {doc("render", R"({"to":"png","scale_to_x":1.0})"), "options.scale_to_x must be a positive integer or -1",
         "options.scale_to_x"},
        {doc("render", R"({"to":"png","scale_to_x":1,"scale_to_y":4294967296})"),
         "options.scale_to_y must be a positive integer or -1", "options.scale_to_y"},
        {doc("render", R"({"to":"pdf","range":"a1"})"), "options.range must be an A1 cell or range", "options.range"},
        // A member of another verb is unknown here; the first unknown in key-byte order is named.
        {doc("render", R"({"to":"png","foo":1})"), "unknown field options.foo", "options.foo"},
        {doc("render", R"({"to":"png","zeta":1,"alpha":true})"), "unknown field options.alpha", "options.alpha"},
        {doc("rasterize", R"({"repair":true})", R"([{"path":"a.pdf"}])"), "unknown field options.repair",
         "options.repair"},
        // recalc
        {doc("recalc", R"({"iterative":{}})"), "options.iterative.enabled is required", "options.iterative.enabled"},
        {doc("recalc", R"({"iterative":{"enabled":"yes"}})"), "options.iterative.enabled must be a boolean",
         "options.iterative.enabled"},
        {doc("recalc", R"({"iterative":{"enabled":true,"max_iterations":32768}})"),
         "options.iterative.max_iterations must be an integer in 1..=32767", "options.iterative.max_iterations"},
        {doc("recalc", R"({"iterative":{"enabled":true,"max_change":0}})"),
         "options.iterative.max_change must be a positive number", "options.iterative.max_change"},
        {doc("recalc", R"({"iterative":{"enabled":true,"other":0}})"), "unknown field options.iterative.other",
         "options.iterative.other"},
        {doc("recalc", R"({"editing_language":"latin"})"), "options.editing_language must be double_byte or single_byte",
         "options.editing_language"},
        // convert
        {doc("convert", R"({})"), "options.to must be docx, xlsx, xlsm, xltx, xltm, pptx, odt, or csv", "options.to"},
        {doc("convert", R"({"to":"pdf"})"), "options.to must be docx, xlsx, xlsm, xltx, xltm, pptx, odt, or csv",
         "options.to"},
        {doc("convert", R"({"to":"xlsx","sheet":"S"})"), "options.sheet is only valid with to=csv", "options.sheet"},
        {doc("convert", R"({"to":"csv","sheet":""})"), "options.sheet must be a non-empty string", "options.sheet"},
        // edit
        {doc("edit", R"({})"), "options.edits is required", "options.edits"},
        {doc("edit", R"({"edits":[]})"), "edits must be a non-empty array", "options.edits"},
        {doc("edit", R"({"edits":{}})"), "edits must be a non-empty array", "options.edits"},
        // create-document
        {doc("create-document", R"({"to":"odt"})", "[]"), "options.to must be one of docx, xlsx, pptx, pdf",
         "options.to"},
        // extract
        {doc("extract", R"({})"), "options.what must be a unique non-empty subset of text, structure, markdown, chunks, barcodes",
         "options.what"},
        {doc("extract", R"({"what":[]})"),
         "options.what must be a unique non-empty subset of text, structure, markdown, chunks, barcodes", "options.what"},
        {doc("extract", R"({"what":["text","text"]})"),
         "options.what must be a unique non-empty subset of text, structure, markdown, chunks, barcodes", "options.what"},
        {doc("extract", R"({"what":["text",1]})"),
         "options.what must be a unique non-empty subset of text, structure, markdown, chunks, barcodes", "options.what"},
        {doc("extract", R"({"what":["ocr"]})"),
         "options.what must be a unique non-empty subset of text, structure, markdown, chunks, barcodes", "options.what"},
        // rasterize
        {doc("rasterize", R"({"colorspace":"cmyk"})", R"([{"path":"a.pdf"}])"), "options.colorspace must be gray or rgb",
         "options.colorspace"},
        {doc("rasterize", R"({"clip":{"x":0,"y":0,"width":0,"height":1}})", R"([{"path":"a.pdf"}])"),
         "options.clip.width must be an integer in 1..=4294967295", "options.clip.width"},
        {doc("rasterize", R"({"clip":{"x":0,"y":0,"width":1}})", R"([{"path":"a.pdf"}])"),
         "options.clip.height is required", "options.clip"},
        {doc("rasterize", R"({"clip":{"y":0,"width":1,"height":1}})", R"([{"path":"a.pdf"}])"),
         "options.clip.x is required", "options.clip"},
        {doc("rasterize", R"({"clip":{"x":0,"y":0,"width":1,"height":1,"z":0}})", R"([{"path":"a.pdf"}])"),
         "unknown field options.clip.z", "options.clip.z"},
        // agent verbs
        {doc("observe", R"([])"), "options must be an object", "options"},
        {doc("transact", R"({"ops":[{"op":"set","value":{"formula":"="}}]})",
             R"([{"path":"a.xlsx","sha256":")" + std::string(64, '0') + R"("}])"),
         "a formula value needs formula text after its optional leading '='", "options.ops[].value.formula"},
        {doc("transact", R"({"ops":[[{"formula":""}]]})",
             R"([{"path":"a.xlsx","sha256":")" + std::string(64, '0') + R"("}])"),
         "a formula value needs formula text after its optional leading '='", "options.ops[].value.formula"},
    });
}

TEST(RequestOptions, AcceptedValues) {
    expect_accepted({
        doc("render", R"({"to":"png","scale_to_x":-1,"scale_to_y":4294967295})"),
        doc("render", R"({"to":"png","dpi":0.5})"),
        doc("render", R"({"to":"pdf","range":"$A$1:XFD1048576","sheets":["S 1","s 1"]})"),
        doc("render", R"({"to":"pdf","comments":"balloons"})"),
        doc("render", R"({"to":"pdf","pages":{"first":5,"last":2}})"),
        doc("recalc", R"({"iterative":{"enabled":false,"max_change":1e-3},"editing_language":"single_byte"})",
            R"([{"path":"a.xlsx"}])", R"("determinism":{"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"UTC"},"random_seed":0})"),
        doc("convert", R"({"to":"csv","sheet":"Data"})", R"([{"path":"a.xlsx"}])"),
        doc("extract", R"({"what":["markdown","barcodes"]})", R"([{"path":"a.pdf"}])"),
        doc("transact", R"({"ops":[{"value":{"formula":"=A1"}},{"formula":"=","other":1}]})",
            R"([{"path":"a.xlsx","sha256":")" + std::string(64, '0') + R"("}])"),
        doc("observe", R"({"ops":{"formula":"x"}})", R"([{"path":"a.xlsx"}])"),
    });
}

TEST(RequestOptions, NegativeZeroAndWidths) {
    // -0 is a non-negative integer for the integer rule; 1..= refuses it.
    auto r = read(doc("render", R"({"to":"pdf","pages":{"first":-0}})"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().argument, "options.pages.first");
    // Integers past 64 bits are refused by every integer rule.
    auto big = read(doc("render", R"({"to":"png","scale_to":18446744073709551616})"));
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message, "options.scale_to must be an integer in 1..=4294967295");
    auto seed = read(doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("determinism":{"random_seed":9007199254740992})"));
    ASSERT_FALSE(seed.has_value());
    EXPECT_EQ(seed.error().message, "determinism.random_seed must be an integer in 0..=9007199254740991");
}

TEST(RequestOptions, WhatKeepsItsOrder) {
    auto r = read(doc("extract", R"({"what":["markdown","barcodes"]})", R"([{"path":"a.pdf"}])"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r->options.what, (std::vector<ExtractKind>{ExtractKind::Markdown, ExtractKind::Barcodes}));
}

TEST(RequestOptions, DocxRenderModes) {
    expect_refusals({
        {doc("render", R"({"to":"pdf","docx_render":{}})"), "options.docx_render needs at least one mode",
         "options.docx_render"},
        {doc("render", R"({"to":"pdf","docx_render":{"numeral_format":"roman"}})"),
         "options.docx_render.numeral_format must be one of european, arabic_indic, eastern_arabic_indic, context",
         "options.docx_render.numeral_format"},
        {doc("render", R"({"to":"pdf","docx_render":{"dml_rendering_mode":""}})"),
         "options.docx_render.dml_rendering_mode must be one of drawing_ml, vml", "options.docx_render.dml_rendering_mode"},
        {doc("render", R"({"to":"pdf","docx_render":{"metafile_rendering_mode":3}})"),
         "options.docx_render.metafile_rendering_mode must be one of vector, vector_with_raster_fallback, raster",
         "options.docx_render.metafile_rendering_mode"},
        // Modes are read in their order before unknown members are refused.
        {doc("render", R"({"to":"pdf","docx_render":{"aaa":1,"ink_rendering_mode":"pen"}})"),
         "options.docx_render.ink_rendering_mode must be one of ink_ml, fallback_picture",
         "options.docx_render.ink_rendering_mode"},
        {doc("render", R"({"to":"pdf","docx_render":{"aaa":1,"ink_rendering_mode":"ink_ml"}})"),
         "unknown field options.docx_render.aaa", "options.docx_render.aaa"},
    });
    auto r = read(doc("render", R"({"to":"svg","docx_render":{"svg_text_output_mode":"paths","emf_plus_dual_rendering_mode":"emf"}})"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    DocxRenderModes want;
    want.svg_text_output_mode = SvgTextOutputMode::Paths;
    want.emf_plus_dual_rendering_mode = EmfPlusDualRenderingMode::Emf;
    EXPECT_EQ(*r->options.docx_render, want);
    EXPECT_FALSE(want == DocxRenderModes{});
}

TEST(RequestDeterminism, Refusals) {
    auto det = [](const std::string& d) { return doc("render", R"({"to":"pdf"})", R"([{"path":"a"}])", R"("determinism":)" + d); };
    expect_refusals({
        {det(R"({"font_dirs":"a"})"), "determinism.font_dirs must be an array of paths", "determinism.font_dirs"},
        {det(R"({"font_dirs":["a",""]})"), "determinism.font_dirs must be an array of paths", "determinism.font_dirs"},
        {det(R"({"system_fonts":0})"), "determinism.system_fonts must be a boolean", "determinism.system_fonts"},
        {det(R"({"locale":"EN"})"), "determinism.locale must be a BCP 47 tag", "determinism.locale"},
        {det(R"({"locale":"en-"})"), "determinism.locale must be a BCP 47 tag", "determinism.locale"},
        {det(R"({"locale":"en-a"})"), "determinism.locale must be a BCP 47 tag", "determinism.locale"},
        {det(R"({"clock":"now"})"), "determinism.clock must be an object", "determinism.clock"},
        {det(R"({"clock":{"instant":"","timezone":"UTC"}})"), "determinism.clock.instant must be a non-empty string",
         "determinism.clock.instant"},
        {det(R"({"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"UTC","dst":true}})"),
         "unknown field determinism.clock.dst", "determinism.clock.dst"},
        {det(R"({"clock":{"timezone":"UTC"}})"), "determinism.clock.instant must be a UTC timestamp ending in Z",
         "determinism.clock.instant"},
        {det(R"({"clock":{"instant":"2023-02-29T00:00:00Z","timezone":"UTC"}})"),
         "determinism.clock.instant must be a UTC timestamp ending in Z", "determinism.clock.instant"},
        {det(R"({"clock":{"instant":"2024-01-01T00:00:00+01:00","timezone":"UTC"}})"),
         "determinism.clock.instant must be a UTC timestamp ending in Z", "determinism.clock.instant"},
        {det(R"({"clock":{"instant":"2024-01-01T00:00:00Z"}})"),
         "determinism.clock.timezone must be UTC or an IANA zone", "determinism.clock.timezone"},
        {det(R"({"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"CET"}})"),
         "determinism.clock.timezone must be UTC or an IANA zone", "determinism.clock.timezone"},
        {det(R"({"clock":{"instant":"2024-01-01T00:00:00Z","timezone":"Europe//Berlin"}})"),
         "determinism.clock.timezone must be UTC or an IANA zone", "determinism.clock.timezone"},
        {det(R"({"random_seed":-1})"), "determinism.random_seed must be an integer in 0..=9007199254740991",
         "determinism.random_seed"},
        {det(R"({"random_seed":1.5})"), "determinism.random_seed must be an integer in 0..=9007199254740991",
         "determinism.random_seed"},
        {det(R"({"seed":1})"), "unknown field determinism.seed", "determinism.seed"},
        // Unknown members are refused after every known one.
        {det(R"({"aaa":1,"locale":"x"})"), "determinism.locale must be a BCP 47 tag", "determinism.locale"},
    });
    auto r = read(det(R"({"font_dirs":[],"locale":"zh-Hant-TW","system_fonts":false,)"
                      R"("clock":{"instant":"2024-06-30T10:00:00.5Z","timezone":"America/Argentina/Buenos_Aires"},)"
                      R"("random_seed":9007199254740991})"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->determinism.font_dirs, std::vector<std::string>{});
    EXPECT_EQ(r->determinism.random_seed, 9007199254740991u);
    EXPECT_EQ(r->determinism.clock->instant, "2024-06-30T10:00:00.5Z");
}

TEST(RequestEdits, EntryRefusals) {
    auto edit = [](const std::string& e) { return doc("edit", R"({"edits":[)" + e + "]}"); };
    const std::string op = R"("op":"replace-text","find":"a","replace":"")";
    expect_refusals({
        {edit(R"("text")"), "options.edits[] must be an object", "options.edits[]"},
        {edit(R"([1])"), "options.edits[] must be an object", "options.edits[]"},
        {edit(R"({})"), "options.edits[].op must be replace-text, replace-bookmark-content, or remove-bookmark-content",
         "options.edits[].op"},
        {edit(R"({"op":"delete"})"),
         "options.edits[].op must be replace-text, replace-bookmark-content, or remove-bookmark-content",
         "options.edits[].op"},
        {edit(R"({"op":"replace-text"})"), "options.edits[].find is required", "options.edits[].find"},
        {edit(R"({"op":"replace-text","find":""})"), "options.edits[].find must be a non-empty string",
         "options.edits[].find"},
        {edit(R"({"op":"replace-text","find":"a"})"), "options.edits[].replace must be a string",
         "options.edits[].replace"},
        {edit(R"({"op":"replace-text","find":"a","replace":null})"), "options.edits[].replace must be a string",
         "options.edits[].replace"},
        {edit("{" + op + R"(,"scope":"footnotes"})"), "options.edits[].scope is not a supported edit scope",
         "options.edits[].scope"},
        {edit("{" + op + R"(,"scope":""})"), "options.edits[].scope must be a non-empty string", "options.edits[].scope"},
        {edit("{" + op + R"(,"occurrence":"last"})"), "options.edits[].occurrence must be all or first",
         "options.edits[].occurrence"},
        {edit("{" + op + R"(,"revisions":"yes"})"), "options.edits[].revisions must be a boolean",
         "options.edits[].revisions"},
        {edit("{" + op + R"(,"embedded":false})"), "options.edits[].embedded requires scope all-text",
         "options.edits[].embedded"},
        {edit("{" + op + R"(,"scope":"body","embedded":true})"), "options.edits[].embedded requires scope all-text",
         "options.edits[].embedded"},
        {edit("{" + op + R"(,"embedded_unsupported":"skip"})"), "options.edits[].embedded_unsupported must be refuse",
         "options.edits[].embedded_unsupported"},
        {edit("{" + op + R"(,"scope":"all-text","embedded":false,"embedded_unsupported":"refuse"})"),
         "options.edits[].embedded_unsupported requires scope all-text and embedded true",
         "options.edits[].embedded_unsupported"},
        {edit("{" + op + R"(,"whole_word":1})"), "options.edits[].whole_word must be a boolean",
         "options.edits[].whole_word"},
        {edit("{" + op + R"(,"zeta":1,"alpha":2})"), "unknown field options.edits[].alpha", "options.edits[].alpha"},
        {edit(R"({"op":"replace-bookmark-content","text":"t"})"), "options.edits[].name is required",
         "options.edits[].name"},
        {edit(R"({"op":"replace-bookmark-content","name":"","text":"t"})"),
         "options.edits[].name must be a non-empty string", "options.edits[].name"},
        {edit(R"({"op":"replace-bookmark-content","name":"1st","text":"t"})"),
         "options.edits[].name must match ^[A-Za-z_][A-Za-z0-9_]*$ and be at most 40 characters",
         "options.edits[].name"},
        {edit(R"({"op":"replace-bookmark-content","name":"a-b","text":"t"})"),
         "options.edits[].name must match ^[A-Za-z_][A-Za-z0-9_]*$ and be at most 40 characters",
         "options.edits[].name"},
        {edit(R"({"op":"replace-bookmark-content","name":")" + std::string(41, 'b') + R"(","text":"t"})"),
         "options.edits[].name must match ^[A-Za-z_][A-Za-z0-9_]*$ and be at most 40 characters",
         "options.edits[].name"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","text":1})"), "options.edits[].text must be a string",
         "options.edits[].text"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":"f.docx"})"),
         "options.edits[].fragment must be an object", "options.edits[].fragment"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{}})"),
         "options.edits[].fragment.path is required", "options.edits[].fragment.path"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{"path":""}})"),
         "options.edits[].fragment.path must be a non-empty string", "options.edits[].fragment.path"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{"path":"f","sha256":""}})"),
         "options.edits[].fragment.sha256 must be a non-empty string", "options.edits[].fragment.sha256"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{"path":"f","sha256":")" +
              std::string(64, 'E') + R"("}})"),
         "options.edits[].fragment.sha256 must be 64 lower-case hex digits", "options.edits[].fragment.sha256"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{"path":"f","sha256":")" +
              std::string(63, 'e') + R"("}})"),
         "options.edits[].fragment.sha256 must be 64 lower-case hex digits", "options.edits[].fragment.sha256"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","fragment":{"path":"f","mode":1}})"),
         "unknown field options.edits[].fragment.mode", "options.edits[].fragment.mode"},
        // The unknown member is named before the exactly-one rule applies.
        {edit(R"({"op":"replace-bookmark-content","name":"b","text":"","fragment":{"path":"f"},"x":1})"),
         "unknown field options.edits[].x", "options.edits[].x"},
        {edit(R"({"op":"replace-bookmark-content","name":"b","text":"","fragment":{"path":"f"}})"),
         "options.edits[] needs exactly one of text or fragment", "options.edits[].text"},
        {edit(R"({"op":"replace-bookmark-content","name":"b"})"), "options.edits[] needs exactly one of text or fragment",
         "options.edits[].text"},
        {edit(R"({"op":"remove-bookmark-content","name":"b","remove_bookmark":"no"})"),
         "options.edits[].remove_bookmark must be a boolean", "options.edits[].remove_bookmark"},
        {edit(R"({"op":"remove-bookmark-content","name":"b","text":"x"})"), "unknown field options.edits[].text",
         "options.edits[].text"},
        // The second of three entries is the bad one; the third is never read.
        {edit("{" + op + R"(},{"op":"replace-text","find":"b"},{"op":"bogus"})"),
         "options.edits[].replace must be a string", "options.edits[].replace"},
    });
}

TEST(RequestEdits, AcceptedEntries) {
    auto r = read(doc("edit",
                      R"({"edits":[{"op":"replace-text","find":"a","replace":"","scope":"all-text","embedded":true,)"
                      R"("embedded_unsupported":"refuse","occurrence":"first","whole_word":true,"match_case":false},)"
                      R"({"op":"replace-bookmark-content","name":")" + std::string(40, 'B') + R"(","text":""},)"
                      R"({"op":"replace-bookmark-content","name":"_x9","fragment":{"path":"f.docx","sha256":")" +
                          std::string(64, 'c') + R"("}},)"
                      R"({"op":"remove-bookmark-content","name":"b","remove_bookmark":true}]})"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const auto& e = *r->options.edits;
    ASSERT_EQ(e.size(), 4u);
    const auto& t = std::get<ReplaceText>(e[0].op);
    EXPECT_EQ(t.replace, "");
    EXPECT_EQ(t.scope, EditScope::AllText);
    EXPECT_EQ(t.embedded_unsupported, EmbeddedUnsupported::Refuse);
    EXPECT_EQ(t.occurrence, Occurrence::First);
    EXPECT_FALSE(t.revisions.has_value());  // no defaults filled in
    EXPECT_EQ(std::get<ReplaceBookmarkContent>(e[1].op).text, "");
    EXPECT_EQ(std::get<ReplaceBookmarkContent>(e[2].op).fragment->sha256, std::string(64, 'c'));
    EXPECT_EQ(std::get<RemoveBookmarkContent>(e[3].op).remove_bookmark, true);
}

TEST(RequestMembers, ReaderRecordsNamesAndRefusesTheFirstUnknown) {
    auto value = nlohmann::json::parse(R"({"b":1,"a":"x","c":null,"Z":true,"n":5.0})");
    auto m = Members::open("options", value);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->path_of("a"), "options.a");
    EXPECT_EQ(*m->non_empty_string("a"), std::optional<std::string>("x"));
    EXPECT_EQ(m->non_empty_string("c").error(), UsageError::member("options.c", "must be a non-empty string"));
    EXPECT_EQ(m->integer("n", 0, 10).error().message, "options.n must be an integer in 0..=10");  // 5.0 is no integer
    EXPECT_EQ(*m->integer("b", 0, 10), std::optional<std::uint64_t>(1));
    EXPECT_FALSE(m->member("absent"));  // asked, absent: allowed
    auto rest = std::move(*m).deny_unknown();
    ASSERT_FALSE(rest.has_value());
    EXPECT_EQ(rest.error(), (UsageError{"unknown field options.Z", "options.Z"}));

    auto top = Members::open("", value);
    EXPECT_EQ(top->error("a", "is bad"), (UsageError{"a is bad", "a"}));
    EXPECT_EQ(Members::open("inputs[]", nlohmann::json(3)).error(), (UsageError{"inputs[] must be an object", "inputs[]"}));
}

TEST(RequestUsageError, DisplayAndDebugForms) {
    UsageError e{"options.dpi must be a number in (0, 2400]", "options.dpi"};
    EXPECT_EQ(e.to_string(), "options.dpi must be a number in (0, 2400]");
    EXPECT_EQ(e.debug_text(),
              "UsageError { message: \"options.dpi must be a number in (0, 2400]\", argument: \"options.dpi\" }");
}

TEST(RequestTextRules, Tables) {
    for (const char* ok : {"en", "en-US", "zh-Hant-TW", "sl-rozaj-biske", "es-419", "abc-Abcdefgh"})
        EXPECT_TRUE(is_bcp47_tag(ok)) << ok;
    for (const char* bad : {"", "EN", "e", "engl", "en-", "-en", "en--US", "en-a", "en-abcdefghi", "en_US", "én"})
        EXPECT_FALSE(is_bcp47_tag(bad)) << bad;
    for (const char* ok : {"A1", "$A$1", "XFD1048576", "$A$1:XFD1048576", "A1:B2", "AB$12", "A1234567"})
        EXPECT_TRUE(is_a1_reference(ok)) << ok;
    for (const char* bad : {"", "a1", "Sheet1!A1", "A1:B2:C3", "A12345678", "A1:", ":A1", "ABCD1", "A", "1", "$$A1", "A1 "})
        EXPECT_FALSE(is_a1_reference(bad)) << bad;
    for (const char* ok : {"a", "9", "run-1/part.2_x", "A.b"}) EXPECT_TRUE(is_request_id(ok)) << ok;
    for (const char* bad : {"", "-abc", ".a", "_a", "a b", "a+b", "é"}) EXPECT_FALSE(is_request_id(bad)) << bad;
    for (const char* ok : {"UTC", "Europe/Berlin", "Etc/GMT+5", "America/Argentina/Buenos_Aires", "Etc/GMT-14"})
        EXPECT_TRUE(is_timezone(ok)) << ok;
    for (const char* bad : {"", "utc", "CET", "Europe/", "/Berlin", "Europe//Berlin", "Europe/Ber lin", "1a/b", "Etc/GMT*5"})
        EXPECT_FALSE(is_timezone(bad)) << bad;
}

TEST(RequestJsonReader, RefusesBadTextAndDeepNesting) {
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1}x", "\"\xff\"", "{'a':1}", "nul"}) {
        auto r = parse_document(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_TRUE(r.error().message.starts_with("request is not valid JSON: ")) << r.error().message;
        EXPECT_EQ(r.error().argument, "");
    }
    const std::string ok_depth = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_document(ok_depth).has_value());
    // Far deeper than the limit: refused at the limit, quickly, without building the tree.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    auto r = parse_document(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "request is not valid JSON: nesting deeper than 128 levels");
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "{\"a\":";
    nested += "1" + std::string(200, '}');
    auto objects = parse_document(nested);
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().message, "request is not valid JSON: nesting deeper than 128 levels");
    // Numbers keep their kind.
    auto n = parse_document(R"([5, 5.0, -5, 18446744073709551616])");
    ASSERT_TRUE(n.has_value());
    EXPECT_TRUE((*n)[0].is_number_unsigned());
    EXPECT_TRUE((*n)[1].is_number_float());
    EXPECT_TRUE((*n)[2].is_number_integer());
    EXPECT_TRUE((*n)[3].is_number_float());
}
