#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "pelk/convert_variant.hpp"
#include "pelk/package_parts.hpp"

namespace {

namespace cv = pelk::exec::convert_variant;
namespace zip = base::zip;
using namespace pelk_test;
using Kind = pelkrender_contract::engine::EngineError::Kind;

// ---- bookkeeping readers ----

TEST(PackageParts, ContentTypesReader) {
    // Byte-order mark removed and reported.
    const std::string types = types_xml("<Default Extension=\"XML\" ContentType=\"application/xml\"/>"
                                        "<Override PartName=\"/XL/Workbook.xml\" ContentType=\"main\"/>"
                                        "<Override PartName=\"xl/workbook.xml\" ContentType=\"second\"/>"
                                        "<Default Extension=\"xml\" ContentType=\"later\"/>"
                                        "<Default ContentType=\"no extension\"/><Override PartName=\"/a.bin\"/>");
    const base::Bytes pkg = zip_of({{"[content_types].XML", "\xEF\xBB\xBF" + types}});
    auto archive = zip::Archive::open(pkg);
    ASSERT_TRUE(archive);
    auto text = cv::read_part_text(*archive, "[Content_Types].xml");
    ASSERT_TRUE(text && *text);
    EXPECT_TRUE((*text)->bom_removed);
    EXPECT_EQ((*text)->text, types);
    auto absent = cv::read_part_text(*archive, "_rels/.rels");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);

    auto table = cv::read_content_types((*text)->text);
    ASSERT_TRUE(table) << table.error().to_string();
    EXPECT_EQ(table->elements.size(), 6u);
    EXPECT_EQ(table->prefix, "");
    EXPECT_EQ(types.substr(table->root_end), "</Types>");
    EXPECT_EQ(cv::content_type_of(*table, "xl/workbook.xml"), "main");  // first override wins
    EXPECT_EQ(cv::content_type_of(*table, "xl/styles.xml"), "application/xml");
    EXPECT_EQ(cv::content_type_of(*table, "a.bin"), std::nullopt);
    EXPECT_EQ(cv::content_type_of(*table, "xl/noextension"), std::nullopt);
    EXPECT_EQ(cv::content_type_of(*table, "xl.d/name"), std::nullopt);
    const auto& first = table->elements.front();
    EXPECT_EQ(types.substr(first.start, first.end - first.start), "<Default Extension=\"XML\" ContentType=\"application/xml\"/>");
}

TEST(PackageParts, PrefixAndRootFailures) {
    auto prefixed = cv::read_content_types(types_xml("<ct:Default Extension=\"x\" ContentType=\"a&amp;b\"></ct:Default>", "ct"));
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->prefix, "ct:");
    EXPECT_EQ(prefixed->defaults.at("x"), "a&b");
    EXPECT_EQ(prefixed->elements[0].qualified_name, "ct:Default");
    auto mixed = cv::read_content_types(types_xml("<Default Extension=\"x\" ContentType=\"a\"/>", "ct"));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->prefix, "");

    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases{
        {"<Types/>", "invalid XML in [Content_Types].xml: missing or unclosed root element"},
        {"<?xml version=\"1.0\"?>", "invalid XML in [Content_Types].xml: missing or unclosed root element"},
        {"<Types><Default>", "invalid XML in [Content_Types].xml: "},
        {"<Types></Type>", "invalid XML in [Content_Types].xml: "},
        // What the pull reader lets through: a second root, an element left open.
        {"<Types></Types><x><Default Extension=\"a\" ContentType=\"b\"/>",
         "invalid XML in [Content_Types].xml: more than one root element"},
        {"<a/><Types></Types>", "invalid XML in [Content_Types].xml: more than one root element"},
        {"<Types><Default Extension=\"a\" ContentType=\"b\">", "invalid XML in [Content_Types].xml: "},
    };
    for (const Case& c : cases) {
        auto r = cv::read_content_types(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), Kind::InvalidInput);
        EXPECT_TRUE(r.error().message().starts_with(c.message)) << r.error().message();
    }
}

TEST(PackageParts, ScanOffsetsAtAnyDepth) {
    const std::string text = "<r><a x=\"1\"><b/><a y='&lt;'>t</a></a><c><a/></c></r>";
    auto scan = cv::scan_elements(text, "a");
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->elements.size(), 3u);
    auto slice = [&](const cv::ScannedElement& e) { return text.substr(e.start, e.end - e.start); };
    EXPECT_EQ(slice(scan->elements[0]), "<a x=\"1\"><b/><a y='&lt;'>t</a></a>");
    EXPECT_EQ(slice(scan->elements[1]), "<a y='&lt;'>t</a>");
    EXPECT_EQ(scan->elements[1].attributes, (std::vector<cv::ScannedAttribute>{{"y", "<"}}));
    EXPECT_EQ(slice(scan->elements[2]), "<a/>");
    EXPECT_EQ(text.substr(scan->root_end), "</r>");
}

TEST(PackageParts, RelationshipsReader) {
    const std::string text = rels_xml(
        rel("a", "T1", "media\\image1.png") + rel("b", "T2", "xl/media/image1.png") + rel("c", "T3", "/XL/Other.xml") +
        rel("d", "T4", "https://x/", " TargetMode=\"external\"") + rel("e", "T5", "#bookmark") +
        rel("f", "T6", "../docProps/app.xml#frag") + "<Relationship Id=\"g\" Target=\"x.xml\"/>");
    auto set = cv::read_relationships("xl/_rels/workbook.xml.rels", text);
    ASSERT_TRUE(set && *set);
    EXPECT_EQ((*set)->source, "xl/workbook.xml");
    const auto& r = (*set)->relationships;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].target, "xl/media/image1.png");
    EXPECT_EQ(r[1].target, "xl/media/image1.png");  // from the root, folder not doubled
    EXPECT_EQ(r[2].target, "xl/other.xml");
    EXPECT_TRUE(r[3].external);
    EXPECT_EQ(r[3].target, std::nullopt);
    EXPECT_EQ(r[4].target, std::nullopt);
    EXPECT_EQ(r[5].target, "docprops/app.xml");
    EXPECT_EQ(r[6].type, "");
    EXPECT_EQ(r[6].target, "xl/x.xml");
    EXPECT_EQ(text.substr(r[0].start, r[0].end - r[0].start), rel("a", "T1", "media\\image1.png"));

    auto package = cv::read_relationships("_RELS/.RELS", rels_xml(rel("a", "T", "word/document.xml")));
    ASSERT_TRUE(package && *package);
    EXPECT_EQ((*package)->source, std::nullopt);
    EXPECT_EQ((*package)->relationships[0].target, "word/document.xml");

    auto none = cv::read_relationships("xl/workbook.xml", text);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto bad = cv::read_relationships("xl/_rels/workbook.xml.rels", "<Relationships>");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("invalid XML in xl/_rels/workbook.xml.rels: ")) << bad.error().message();
}

TEST(PackageParts, SmallHelpers) {
    EXPECT_EQ(cv::escape_attribute("a&<>\"'b"), "a&amp;&lt;&gt;&quot;'b");
    EXPECT_EQ(cv::last_segment_lower("http://X/Y/VbaProject"), "vbaproject");
    EXPECT_EQ(cv::last_segment_lower("NoSlash"), "noslash");
    EXPECT_EQ(cv::normalize_part_name("//XL/Ab.XML"), "xl/ab.xml");
}

TEST(ConvertVariant, TextEdited) {
    struct Case {
        std::vector<cv::Text::Edit> edits;
        std::string want;
    };
    const std::vector<Case> cases{
        {{}, "0123456789"},
        {{{2, 4, ""}, {6, 7, "X"}}, "0145X789"},
        {{{6, 7, "X"}, {2, 4, ""}}, "0145X789"},           // any order
        {{{10, 10, "<end>"}, {0, 0, "<start>"}}, "<start>0123456789<end>"},
        {{{1, 8, ""}, {3, 5, "nested"}}, "089"},            // inside a replaced range
        {{{3, 12, "bad"}}, "0123456789"},                   // past the end
    };
    for (const Case& c : cases) EXPECT_EQ(cv::Text::edited("0123456789", c.edits), c.want);
}

TEST(ConvertVariant, Classification) {
    using C = cv::DropClass;
    const std::vector<std::pair<std::string, std::optional<C>>> types{
        {"application/vnd.ms-office.vbaProject", C::Macro},
        {"APPLICATION/VND.MS-OFFICE.VBAPROJECTSIGNATURE", C::Macro},
        {"application/vnd.ms-word.vbaData+xml", C::Macro},
        {"application/vnd.ms-word.vbaData+xml2", std::nullopt},
        {"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml", C::Signature},
        {"application/xml", std::nullopt},
    };
    for (const auto& [t, want] : types) EXPECT_EQ(cv::classify_content_type(t), want) << t;
    const std::vector<std::pair<std::string, std::optional<C>>> rels{
        {"http://schemas.microsoft.com/office/2006/relationships/vbaProject", C::Macro},
        {"http://schemas.microsoft.com/office/2006/relationships/wordVbaData", C::Macro},
        {"x/vbaProjectSignatureAgile", C::Macro},
        {"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin", C::Signature},
        {"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature", std::nullopt},
        {"vbaproject", C::Macro},
    };
    for (const auto& [t, want] : rels) EXPECT_EQ(cv::classify_relationship_type(t), want) << t;
}

// ---- planning and writing ----

struct Retyped {
    std::expected<cv::PlainPackage, pelkrender_contract::engine::EngineError> result;
    base::Bytes input;
};

const cv::Variant& variant_of(std::string_view ext) {
    for (const cv::Variant& v : cv::kVariants)
        if (v.extension == ext) return v;
    static cv::Variant none{};
    return none;
}

// Plans and writes; an empty plan is reported as an internal error "no plan".
Retyped retype(std::vector<Member> members, std::string_view ext, std::string main_part, std::string_view comment = {}) {
    Retyped out{std::unexpected(pelkrender_contract::engine::EngineError::internal("no plan")), zip_of(members, comment)};
    auto archive = zip::Archive::open(out.input);
    EXPECT_TRUE(archive);
    auto types = cv::read_content_types((*cv::read_part_text(*archive, "[Content_Types].xml"))->text);
    auto rels = cv::read_relationships("_rels/.rels", (*cv::read_part_text(*archive, "_rels/.rels"))->text);
    EXPECT_TRUE(types && rels && *rels);
    auto plan = cv::plan_variant_conversion(*archive, *types, **rels, main_part, variant_of(ext));
    if (!plan) {
        out.result = std::unexpected(plan.error());
        return out;
    }
    if (*plan) out.result = cv::write_plain_package(**plan);
    return out;
}

std::vector<std::string> codes(const std::vector<cv::Warning>& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(w.code);
    return out;
}

// Every entry of `output` other than the edited ones has the stored bytes,
// method and CRC of the input entry of that name.
void expect_raw_copies(base::ByteView input, base::ByteView output, const std::vector<std::string>& edited) {
    auto in = zip::Archive::open(input);
    auto out = zip::Archive::open(output);
    ASSERT_TRUE(in && out);
    for (const zip::Entry& e : out->entries()) {
        if (std::ranges::find(edited, e.name) != edited.end()) continue;
        auto i = in->find(e.name);
        ASSERT_TRUE(i) << e.name;
        EXPECT_EQ(*in->read_raw(*i), *out->read_raw(e.index)) << e.name;
        EXPECT_EQ(in->entry(*i).crc32(), e.crc32());
        EXPECT_EQ(in->entry(*i).method_code(), e.method_code());
    }
}

TEST(ConvertVariant, XlsmBecomesXlsx) {
    auto r = retype(xlsm_members(), "xlsm", "xl/workbook.xml", "archive comment");
    ASSERT_TRUE(r.result) << r.result.error().to_string();
    const base::Bytes& out = r.result->bytes;
    EXPECT_EQ(entry_names(out), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                                          "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"}));
    EXPECT_EQ(member_text(out, "[Content_Types].xml"),
              types_xml(kRelsDefault + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsxType +
                        "\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kSheetType + "\"/>"));
    EXPECT_EQ(member_text(out, "xl/_rels/workbook.xml.rels"), rels_xml(rel("rId1", kWorksheetRel, "worksheets/sheet1.xml")));
    ASSERT_EQ(r.result->warnings.size(), 2u);
    EXPECT_EQ(r.result->warnings[0],
              (cv::Warning{"ooxml-variant-retyped",
                           "converted a .xlsm package to a plain .xlsx package: its main part xl/workbook.xml is retyped as " +
                               kXlsxType,
                           "xl/workbook.xml"}));
    EXPECT_EQ(r.result->warnings[1], (cv::Warning{"macro-part-dropped",
                                                  "dropped xl/vbaProject.bin: it is part of the macro project",
                                                  "xl/vbaProject.bin"}));
    expect_raw_copies(r.input, out, {"[Content_Types].xml", "xl/_rels/workbook.xml.rels"});
    auto archive = zip::Archive::open(out);
    EXPECT_EQ(base::to_string(archive->comment()), "archive comment");
}

TEST(ConvertVariant, TemplateRetypedOnlyAndDefaultTypedMain) {
    const std::string xltx_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
    std::vector<Member> m{
        {"[Content_Types].xml",
         types_xml("<ct:Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<ct:Default Extension=\"xml\" ContentType=\"" + xltx_type + "\"/>", "ct")},
        {"_rels/.rels", rels_xml(rel("rId1", kOfficeDocument, "/xl/Book&amp;1.xml"))},
        {"xl/Book&1.xml", "<workbook/>"},
    };
    auto r = retype(m, "xltx", "xl/book&1.xml");
    ASSERT_TRUE(r.result) << r.result.error().to_string();
    EXPECT_EQ(codes(r.result->warnings), (std::vector<std::string>{"ooxml-variant-retyped"}));
    EXPECT_EQ(member_text(r.result->bytes, "[Content_Types].xml"),
              types_xml("<ct:Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<ct:Default Extension=\"xml\" ContentType=\"" + xltx_type +
                        "\"/><ct:Override PartName=\"/xl/Book&amp;1.xml\" ContentType=\"" + kXlsxType + "\"/>", "ct"));
    expect_raw_copies(r.input, r.result->bytes, {"[Content_Types].xml"});
}

TEST(ConvertVariant, SignedDocmLosesItsSignature) {
    const std::string docm = "application/vnd.ms-word.document.macroEnabled.main+xml";
    const std::string sig = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/";
    std::vector<Member> m{
        {"[Content_Types].xml",
         types_xml(kRelsDefault +
                   "<Default Extension=\"sigs\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-origin\"/>"
                   "<Override PartName=\"/word/document.xml\" ContentType=\"" + docm + "\"/>"
                   "<Override PartName=\"/_xmlsignatures/sig1.xml\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml\"/>"
                   "<Override PartName=\"/_xmlsignatures/cert.cer\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-certificate\"/>")},
        {"_rels/.rels", rels_xml(rel("rId1", kOfficeDocument, "word/document.xml") + rel("rId2", sig + "origin", "_xmlsignatures/origin.sigs"))},
        {"word/document.xml", "<document/>"},
        {"_xmlsignatures/origin.sigs", ""},
        {"_xmlsignatures/_rels/origin.sigs.rels", rels_xml(rel("rId1", sig + "signature", "sig1.xml"))},
        {"_xmlsignatures/sig1.xml", "<Signature/>"},
        {"_xmlsignatures/_rels/sig1.xml.rels", rels_xml(rel("rId1", sig + "certificate", "cert.cer"))},
        {"_xmlsignatures/cert.cer", "cert"},
    };
    auto r = retype(m, "docm", "word/document.xml");
    ASSERT_TRUE(r.result) << r.result.error().to_string();
    EXPECT_EQ(entry_names(r.result->bytes),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
    EXPECT_EQ(codes(r.result->warnings),
              (std::vector<std::string>{"ooxml-variant-retyped", "signature-part-dropped", "signature-part-dropped",
                                        "signature-part-dropped"}));
    EXPECT_EQ(member_text(r.result->bytes, "_rels/.rels"), rels_xml(rel("rId1", kOfficeDocument, "word/document.xml")));
    EXPECT_EQ(member_text(r.result->bytes, "[Content_Types].xml"),
              types_xml(kRelsDefault + "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"));
}

std::vector<Member> pptm_with_ui(const std::string& ui) {
    return {
        {"[Content_Types].xml",
         types_xml(kRelsDefault + "<Override PartName=\"/ppt/presentation.xml\" "
                                  "ContentType=\"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml\"/>")},
        {"_rels/.rels", rels_xml(rel("rId1", kOfficeDocument, "ppt/presentation.xml") +
                                 rel("rId2", "http://schemas.microsoft.com/office/2007/relationships/ui/extensibility",
                                     "customUI/customUI14.xml"))},
        {"ppt/presentation.xml", "<presentation/>"},
        {"customUI/customUI14.xml", ui},
    };
}

TEST(ConvertVariant, CustomUiWithCallbacksDropped) {
    struct Case {
        std::string ui;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"<customUI><ribbon><tab id=\"t\"><button id=\"b\" onAction=\"Go\"/></tab></ribbon></customUI>", true},
        {"<mso:customUI xmlns:mso=\"u\"><mso:ribbon mso:getVisible=\"V\"/></mso:customUI>", true},
        {"<customUI loadImage=\"L\"/>", true},
        {"<customUI><button id=\"b\" label=\"x\" one=\"1\" getter=\"2\" on=\"3\"/></customUI>", false},
        {"<customUI><button onAction=\"Go\"></customUI>", false},  // unreadable: left alone
    };
    for (const Case& c : cases) {
        auto r = retype(pptm_with_ui(c.ui), "pptm", "ppt/presentation.xml");
        ASSERT_TRUE(r.result) << r.result.error().to_string();
        const auto names = entry_names(r.result->bytes);
        EXPECT_EQ(std::ranges::find(names, "customUI/customUI14.xml") == names.end(), c.dropped) << c.ui;
        if (c.dropped) {
            EXPECT_EQ(codes(r.result->warnings), (std::vector<std::string>{"ooxml-variant-retyped", "customui-part-dropped"}));
            EXPECT_EQ(member_text(r.result->bytes, "_rels/.rels"), rels_xml(rel("rId1", kOfficeDocument, "ppt/presentation.xml")));
        }
    }
    // A template without macros keeps a custom UI part with callbacks.
    auto potx = pptm_with_ui("<customUI onLoad=\"x\"/>");
    potx[0].text = types_xml(kRelsDefault + "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                                            "vnd.openxmlformats-officedocument.presentationml.template.main+xml\"/>");
    auto r = retype(potx, "potx", "ppt/presentation.xml");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(entry_names(r.result->bytes).size(), 4u);
}

TEST(ConvertVariant, DependentsOfTheMacroProject) {
    auto members = xlsm_members();
    members.push_back({"xl/_rels/vbaProject.bin.rels",
                       rels_xml(rel("rId1", "http://schemas.microsoft.com/office/2006/relationships/wordVbaData", "vbaData.xml") +
                                rel("rId2", kImageRel, "media/only.png") + rel("rId3", kImageRel, "media/shared.png") +
                                rel("rId4", kImageRel, "workbook.xml"))});
    members.push_back({"xl/media/only.png", "png1"});
    members.push_back({"xl/media/_rels/only.png.rels", rels_xml(rel("rId1", kImageRel, "../deep.png"))});
    members.push_back({"xl/deep.png", "png3"});
    members.push_back({"xl/media/shared.png", "png2"});
    members.push_back({"xl/worksheets/_rels/sheet1.xml.rels", rels_xml(rel("rId1", kImageRel, "../media/shared.png"))});
    auto r = retype(members, "xlsm", "xl/workbook.xml");
    ASSERT_TRUE(r.result) << r.result.error().to_string();
    EXPECT_EQ(entry_names(r.result->bytes),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/worksheets/sheet1.xml", "xl/media/shared.png",
                                        "xl/worksheets/_rels/sheet1.xml.rels"}));
    std::vector<std::string> located;
    for (const auto& w : r.result->warnings) located.push_back(w.code + " " + w.locator.value_or("-"));
    EXPECT_EQ(located, (std::vector<std::string>{"ooxml-variant-retyped xl/workbook.xml",
                                                 "dependent-part-dropped xl/deep.png",
                                                 "dependent-part-dropped xl/media/only.png",
                                                 "macro-part-dropped xl/vbaProject.bin"}));
}

TEST(ConvertVariant, Refusals) {
    const std::string macro_sheet = "application/vnd.ms-excel.macrosheet+xml";
    auto with_sheet_type = xlsm_members();
    with_sheet_type[0].text = types_xml(kRelsDefault + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsmType +
                                        "\"/><Override PartName=\"/xl/macrosheets/sheet1.xml\" ContentType=\"" + macro_sheet + "\"/>");
    with_sheet_type.push_back({"xl/macrosheets/sheet1.xml", "<xm/>"});
    auto with_sheet_rel = xlsm_members();
    with_sheet_rel[3].text = rels_xml(rel("rId9", "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet", "x.xml",
                                          " TargetMode=\"External\""));
    auto xltx = with_sheet_type;
    xltx[0].text = types_xml(kRelsDefault +
                             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml\"/>"
                             "<Override PartName=\"/xl/macrosheets/sheet1.xml\" ContentType=\"" + macro_sheet + "\"/>");
    auto main_dropped = xlsm_members();
    main_dropped[3].text = rels_xml(rel("rId2", kVbaRel, "workbook.xml"));
    auto types_dropped = xlsm_members();
    types_dropped[1].text = rels_xml(rel("rId1", kOfficeDocument, "xl/workbook.xml") + rel("rId2", kVbaRel, "/[Content_Types].xml"));
    auto bad_rels = xlsm_members();
    bad_rels.push_back({"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships>"});
    auto non_utf8 = xlsm_members();
    non_utf8.push_back({"bad\xFFname.xml", ""});

    struct Case {
        std::string what;
        std::vector<Member> members;
        std::string ext;
        Kind kind;
        std::string message;
    };
    const std::string excel4 =
        "the workbook has an Excel 4.0 macro sheet, which a plain xlsx cannot carry; it is not converted";
    const std::vector<Case> cases{
        {"macro sheet typed", with_sheet_type, "xlsm", Kind::Unsupported, excel4},
        {"macro sheet relationship, external", with_sheet_rel, "xlsm", Kind::Unsupported, excel4},
        {"macro sheet in a template", xltx, "xltx", Kind::Unsupported, excel4},
        {"main part dropped", main_dropped, "xlsm", Kind::InvalidInput,
         "the package's xl/workbook.xml would be dropped with the macro project"},
        {"content types dropped", types_dropped, "xlsm", Kind::InvalidInput,
         "the package's [Content_Types].xml would be dropped with the macro project"},
        {"malformed relationships part", bad_rels, "xlsm", Kind::InvalidInput,
         "invalid XML in xl/worksheets/_rels/sheet1.xml.rels: "},
        {"non-UTF-8 entry name", non_utf8, "xlsm", Kind::InvalidInput, "non-UTF-8 ZIP entry name"},
    };
    for (const Case& c : cases) {
        auto r = retype(c.members, c.ext, "xl/workbook.xml");
        ASSERT_FALSE(r.result) << c.what;
        EXPECT_EQ(r.result.error().kind(), c.kind) << c.what;
        EXPECT_TRUE(r.result.error().message().starts_with(c.message)) << c.what << ": " << r.result.error().message();
    }
    // The main part not in the package: nothing to do.
    auto r = retype(xlsm_members(), "xlsm", "xl/missing.xml");
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error().message(), "no plan");
}

TEST(ConvertVariant, MacroReferencesKept) {
    auto members = xlsm_members();
    const std::vector<std::string> naming{"<a:hlinkClick action=\"ppaction://macro?name=M\"/>", "MACROBUTTON Go",
                                          "<x fmlaMacro=\"M\"/>", "<c macroName=\"M\"/>", "<sp macro=\"M\"/>"};
    for (int i = 0; i < 40; ++i)
        members.push_back({"xl/drawings/d" + std::to_string(100 + i) + (i % 2 ? ".xml" : ".VML"), naming[i % naming.size()]});
    members.push_back({"xl/drawings/quiet1.xml", "<sp macro=\"\"/>"});
    members.push_back({"xl/drawings/quiet2.txt", "MACROBUTTON"});
    members.push_back({"xl/drawings/quiet3.xml", "<sp amacro=\"M\"/>"});
    auto r = retype(members, "xlsm", "xl/workbook.xml");
    ASSERT_TRUE(r.result) << r.result.error().to_string();
    const auto& w = r.result->warnings;
    ASSERT_EQ(w.size(), 2u + 33u);
    EXPECT_EQ(w[2], (cv::Warning{"macro-reference-kept",
                                 "xl/drawings/d100.VML still names a macro, which is not in the plain package",
                                 "xl/drawings/d100.VML"}));
    EXPECT_EQ(w[33].locator, "xl/drawings/d131.xml");
    EXPECT_EQ(w[34], (cv::Warning{"macro-reference-kept", "8 more parts still name a macro, which is not in the plain package",
                                  std::nullopt}));
    // Templates without macros are not scanned.
    auto plain = xlsm_members("<sp macro=\"M\"/>");
    plain[0].text = types_xml(kRelsDefault + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                                             "vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml\"/>");
    plain.pop_back();
    plain[3].text = rels_xml(rel("rId1", kWorksheetRel, "worksheets/sheet1.xml"));
    auto t = retype(plain, "xltx", "xl/workbook.xml");
    ASSERT_TRUE(t.result) << t.result.error().to_string();
    EXPECT_EQ(codes(t.result->warnings), (std::vector<std::string>{"ooxml-variant-retyped"}));
}

}  // namespace

#include "pelk/detect.hpp"

namespace {

TEST(PackageParts, AttributeValues) {
    base::xml_pull::Reader reader(std::string_view("<r bad x:Type=\"a&amp;b\" Target=\"&undefined;\" Type=\"second\"/>"));
    auto ev = reader.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(pelk::detect::attribute_value(*ev, "Type"), "a&b");  // prefix dropped, first wins
    EXPECT_EQ(pelk::detect::attribute_value(*ev, "Target"), std::nullopt);
    EXPECT_EQ(pelk::detect::attribute_value(*ev, "Mode"), std::nullopt);
    const auto pairs = pelk::exec::convert_variant::scan_attributes(*ev);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].local_name, "Target");
    EXPECT_EQ(pairs[1].value, "");  // undecodable value: empty
}

}  // namespace
