#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "pelk/dispatch.hpp"

namespace {

namespace dispatch = pelk::exec::dispatch;
namespace zip = base::zip;
using namespace pelk_test;
using dispatch::ConversionRequest;
using dispatch::Conversion;
using dispatch::Format;
using pelkrender_contract::engine::EngineError;
using Kind = EngineError::Kind;

// Records every engine call: "engine input->target".
struct FakeEngines {
    std::vector<std::string> calls;
    std::vector<base::Bytes> inputs;
    std::function<dispatch::Result(const ConversionRequest&, Format)> answer;

    dispatch::LinkedEngines table(bool odt_reader = true) {
        auto record = [this](std::string engine) {
            return [this, engine](const ConversionRequest& r, Format target) -> dispatch::Result {
                calls.push_back(engine + " " + std::string(pelkrender_contract::request::name(r.input_format)) + "->" +
                                std::string(pelkrender_contract::request::name(target)));
                inputs.emplace_back(r.input_bytes.begin(), r.input_bytes.end());
                if (answer) return answer(r, target);
                Conversion c;
                c.bytes.assign(r.input_bytes.begin(), r.input_bytes.end());
                c.warnings.push_back({engine + "-warning", "from " + engine, std::nullopt});
                return c;
            };
        };
        dispatch::LinkedEngines t{record("spreadsheet"), record("document"), {}};
        if (odt_reader)
            t.odt_reader = [](base::ByteView odt) -> std::expected<void, EngineError> {
                if (odt.size() < 2 || odt[0] != 'P') return std::unexpected(EngineError::invalid_input("not an ODT package"));
                return {};
            };
        return t;
    }
};

ConversionRequest request(base::ByteView bytes, Format input, std::string target) {
    ConversionRequest r;
    r.input_path = "in";
    r.input_bytes = bytes;
    r.target = std::move(target);
    r.input_format = input;
    return r;
}

std::vector<std::string> warning_codes(const Conversion& c) {
    std::vector<std::string> out;
    for (const auto& w : c.warnings) out.push_back(w.code);
    return out;
}

TEST(ConvertLinked, PairsAndRefusals) {
    FakeEngines fake;
    dispatch::UseEngines use(fake.table());
    const base::Bytes bytes{'x'};
    struct Case {
        Format input;
        std::string target;
        std::string call;  // empty: refused
    };
    const std::vector<Case> cases{
        {Format::Xlsx, "xlsx", "spreadsheet xlsx->xlsx"}, {Format::Ods, "xlsx", "spreadsheet ods->xlsx"},
        {Format::Xls, "xlsx", "spreadsheet xls->xlsx"},   {Format::Xlsb, "xlsx", "spreadsheet xlsb->xlsx"},
        {Format::Csv, "xlsx", "spreadsheet csv->xlsx"},   {Format::Tsv, "xlsx", "spreadsheet tsv->xlsx"},
        {Format::Xlsx, "csv", "spreadsheet xlsx->csv"},   {Format::Tsv, "csv", "spreadsheet tsv->csv"},
        {Format::Xlsb, "csv", "spreadsheet xlsb->csv"},   {Format::Csv, "csv", ""},
        {Format::Csv, "tsv", ""},                         {Format::Docx, "docx", "document docx->docx"},
        {Format::Odt, "docx", "document odt->docx"},      {Format::Doc, "docx", "document doc->docx"},
        {Format::Pptx, "pptx", "document pptx->pptx"},    {Format::Odp, "pptx", "document odp->pptx"},
        {Format::Ppt, "pptx", "document ppt->pptx"},      {Format::Docx, "odt", ""},
        {Format::Docx, "pdf", ""},                        {Format::Xlsx, "xlsm", ""},
        {Format::Pdf, "xlsx", ""},                        {Format::Xlsx, "", ""},
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        auto r = dispatch::convert_with_linked_engines(request(bytes, c.input, c.target));
        const std::string pair = std::string(pelkrender_contract::request::name(c.input)) + "->" + c.target;
        if (c.call.empty()) {
            ASSERT_FALSE(r) << pair;
            EXPECT_EQ(r.error(), EngineError::unsupported("convert " + std::string(pelkrender_contract::request::name(c.input)) +
                                                          " to " + c.target + " is not implemented by the linked engines"));
            EXPECT_TRUE(fake.calls.empty()) << pair;
        } else {
            ASSERT_TRUE(r) << pair;
            EXPECT_EQ(fake.calls, std::vector<std::string>{c.call});
        }
    }
    // A source name the engines do not know.
    auto xlsm = dispatch::convert_linked(request(bytes, Format::Xlsx, "xlsx"), "xlsm", Format::Xlsx);
    ASSERT_FALSE(xlsm);
    EXPECT_EQ(xlsm.error().message(), "convert xlsm to xlsx is not implemented by the linked engines");
}

TEST(ConvertLinked, EnginesAbsentUntilLinked) {
    const base::Bytes bytes{'x'};
    for (auto [input, target] : {std::pair{Format::Xlsx, "csv"}, {Format::Docx, "docx"}, {Format::Odt, "odt"}}) {
        auto r = dispatch::convert_with_linked_engines(request(bytes, input, target));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::Unsupported);
    }
}

TEST(ConvertLinked, OdtRepack) {
    FakeEngines fake;
    dispatch::UseEngines use(fake.table());
    const std::string mime = "application/vnd.oasis.opendocument.text";
    const base::Bytes odt = zip_of({{"content.xml", "<office:document-content/>"},
                                    {"Pictures\\", "", zip::Method::Stored},
                                    {"META-INF/", "", zip::Method::Stored},
                                    {"styles.xml", "<s/>", zip::Method::Stored},
                                    {"mimetype", mime, zip::Method::Deflated}});
    auto r = dispatch::convert_with_linked_engines(request(odt, Format::Odt, "odt"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->warnings.empty() && r->omissions.empty());
    auto out = zip::Archive::open(r->bytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(entry_names(r->bytes),
              (std::vector<std::string>{"mimetype", "content.xml", "Pictures\\/", "META-INF/", "styles.xml"}));
    EXPECT_EQ(out->entry(0).method(), zip::Method::Stored);
    EXPECT_EQ(out->entry(2).method(), zip::Method::Stored);
    EXPECT_EQ(out->entry(2).unix_mode().value_or(0) & 07777, 0755u);
    EXPECT_EQ(out->entry(4).method(), zip::Method::Deflated);
    EXPECT_EQ(member_text(r->bytes, "mimetype"), mime);
    EXPECT_EQ(member_text(r->bytes, "styles.xml"), "<s/>");
    for (const auto& e : out->entries()) EXPECT_EQ(e.modified(), zip::DosDateTime::epoch());
    // The same input gives the same bytes.
    EXPECT_EQ(dispatch::convert_with_linked_engines(request(odt, Format::Odt, "odt"))->bytes, r->bytes);

    auto missing = dispatch::convert_with_linked_engines(request(zip_of({{"content.xml", "x"}}), Format::Odt, "odt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), Kind::InvalidInput);
    const base::Bytes junk{'n', 'o'};
    auto unread = dispatch::convert_with_linked_engines(request(junk, Format::Odt, "odt"));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), EngineError::invalid_input("not an ODT package"));
}

// ---- route 1: macro-enabled and template targets ----

TEST(DispatchConversion, VariantTargets) {
    FakeEngines fake;
    dispatch::UseEngines use(fake.table());
    const base::Bytes xlsm = zip_of(xlsm_members());
    auto ok = dispatch::dispatch_conversion(request(xlsm, Format::Xlsx, "xlsm"));
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"spreadsheet xlsx->xlsx"});
    EXPECT_EQ(ok->bytes, xlsm);

    auto plain_members = xlsm_members();
    plain_members[0].text = types_xml(kRelsDefault + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsxType + "\"/>");
    const base::Bytes xlsx = zip_of(plain_members);
    fake.calls.clear();
    auto refused = dispatch::dispatch_conversion(request(xlsx, Format::Xlsx, "xlsm"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineError::unsupported("convert xlsx to xlsm needs a workbook whose main part is " +
                                                        kXlsmType + ", but this one holds " + kXlsxType));
    EXPECT_TRUE(fake.calls.empty());

    // The engine changed the macro project.
    auto changed_members = xlsm_members();
    changed_members.back().text[5] = '#';
    const base::Bytes changed = zip_of(changed_members);
    fake.answer = [&](const ConversionRequest&, Format) -> dispatch::Result { return Conversion{changed, {}, {}, {}, {}}; };
    auto lost = dispatch::dispatch_conversion(request(xlsm, Format::Xlsx, "xlsm"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), EngineError::internal("convert to xlsm lost the macro project part xl/vbaProject.bin"));
    // The engine wrote a plain workbook.
    fake.answer = [&](const ConversionRequest&, Format) -> dispatch::Result { return Conversion{xlsx, {}, {}, {}, {}}; };
    auto lost_type = dispatch::dispatch_conversion(request(xlsm, Format::Xlsx, "xlsm"));
    ASSERT_FALSE(lost_type);
    EXPECT_EQ(lost_type.error(), EngineError::internal("convert to xlsm lost the main content type " + kXlsmType));
    // Not a package: the conversion runs first, then the content type is missed.
    const base::Bytes xls{0xD0, 0xCF, 0x11, 0xE0};
    auto unread = dispatch::dispatch_conversion(request(xls, Format::Xls, "xltx"));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), EngineError::invalid_input("the main part content type of the package cannot be read"));
    fake.answer = [](const ConversionRequest&, Format) -> dispatch::Result {
        return std::unexpected(EngineError::invalid_input("engine says no"));
    };
    auto first = dispatch::dispatch_conversion(request(xls, Format::Xls, "xltx"));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "engine says no");
}

// ---- route 2: same-format conversion of a variant ----

TEST(DispatchConversion, SameFormatRetypesFirst) {
    FakeEngines fake;
    dispatch::UseEngines use(fake.table());
    const base::Bytes xlsm = zip_of(xlsm_members());
    auto r = dispatch::dispatch_conversion(request(xlsm, Format::Xlsx, "xlsx"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(warning_codes(*r),
              (std::vector<std::string>{"ooxml-variant-retyped", "macro-part-dropped", "spreadsheet-warning"}));
    ASSERT_EQ(fake.inputs.size(), 1u);
    EXPECT_EQ(entry_names(fake.inputs[0]).size(), 5u);  // the engine saw the plain package

    // A plain package goes to the engine as it is; so does a docx target of an xlsm.
    fake.inputs.clear();
    auto plain_members = xlsm_members();
    plain_members[0].text = types_xml(kRelsDefault + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsxType + "\"/>");
    const base::Bytes xlsx = zip_of(plain_members);
    auto same = dispatch::dispatch_conversion(request(xlsx, Format::Xlsx, "xlsx"));
    ASSERT_TRUE(same);
    EXPECT_EQ(fake.inputs.at(0), xlsx);
    EXPECT_EQ(warning_codes(*same), std::vector<std::string>{"spreadsheet-warning"});

    // A refused retyping is the conversion's failure.
    auto sheet_members = xlsm_members();
    sheet_members[3].text = rels_xml(rel("rId1", "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet", "m.xml"));
    auto refused = dispatch::dispatch_conversion(request(zip_of(sheet_members), Format::Xlsx, "xlsx"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Unsupported);
    // A package the admission refuses goes to the engine as it is.
    auto dup = xlsm_members();
    dup.push_back({"XL/Workbook.xml", "<workbook/>"});
    const base::Bytes dup_bytes = zip_of(dup);
    fake.inputs.clear();
    auto passed = dispatch::dispatch_conversion(request(dup_bytes, Format::Xlsx, "xlsx"));
    ASSERT_TRUE(passed);
    EXPECT_EQ(fake.inputs.at(0), dup_bytes);
}

// ---- route 3: xlsx to csv ----

TEST(DispatchConversion, FormulaScan) {
    struct Case {
        std::string sheet;
        bool formulas;
    };
    const std::vector<Case> cases{
        {"<worksheet><c><v>1</v></c></worksheet>", false},
        {"<worksheet><c><f>A1</f></c></worksheet>", true},
        {"<worksheet><c><f t=\"shared\"/></c></worksheet>", true},
        {"<worksheet><c><f/></c></worksheet>", true},
        {"<x:worksheet><x:c><x:f>1</x:f></x:c></x:worksheet>", true},
        {"<worksheet></f><fx/><af/><f:g/></worksheet>", false},
        {"\xEF\xBB\xBF \r\n\t<worksheet><f\n/></worksheet>", true},
        {"not xml <f>", false},
        {std::string("\xFF\xFE<\0w\0", 6), true},
        {std::string("<\0", 2), true},
        {std::string("\0", 1), true},
        {"<a<f>", true},
        {std::string(70000, ' ') + "<f>", true},                     // white space across a chunk
        {"<worksheet>" + std::string(65536 - 13, 'x') + "<f/>", true},  // the name across a chunk
        {"<worksheet>" + std::string(65536 - 12, 'x') + "<f/>", true},
    };
    for (const Case& c : cases) {
        const base::Bytes pkg = zip_of({{"xl/", "", zip::Method::Stored}, {"xl/worksheets/sheet1.xml", c.sheet}});
        EXPECT_EQ(dispatch::may_hold_formulas(pkg), c.formulas) << c.sheet.substr(0, 40);
    }
    const base::Bytes junk{'P', 'K'};
    EXPECT_TRUE(dispatch::may_hold_formulas(junk));
}

TEST(DispatchConversion, XlsxToCsv) {
    FakeEngines fake;
    dispatch::UseEngines use(fake.table());
    const base::Bytes none = zip_of(xlsm_members("<worksheet><c><v>1</v></c></worksheet>"));
    auto single = dispatch::dispatch_conversion(request(none, Format::Xlsx, "csv"));
    ASSERT_TRUE(single);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"spreadsheet xlsx->csv"});

    fake.calls.clear();
    fake.inputs.clear();
    const base::Bytes with = zip_of(xlsm_members("<worksheet><c><f>1+1</f></c></worksheet>"));
    fake.answer = [](const ConversionRequest& r, Format target) -> dispatch::Result {
        Conversion c;
        c.bytes = {target == Format::Xlsx ? base::Byte('C') : base::Byte('E')};
        const std::string step = target == Format::Xlsx ? "calc" : "export";
        c.warnings.push_back({step, r.target, std::nullopt});
        c.omissions.push_back({step, "k", "r", std::nullopt});
        c.font_substitutions.push_back({std::nullopt, step, "u", "r"});
        c.approximations.push_back({step, "k", "r", 1});
        return c;
    };
    auto twice = dispatch::dispatch_conversion(request(with, Format::Xlsx, "csv"));
    ASSERT_TRUE(twice) << twice.error().to_string();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"spreadsheet xlsx->xlsx", "spreadsheet xlsx->csv"}));
    EXPECT_EQ(fake.inputs.at(1), base::Bytes{'C'});
    EXPECT_EQ(twice->bytes, base::Bytes{'E'});
    EXPECT_EQ(warning_codes(*twice), (std::vector<std::string>{"calc", "export"}));
    EXPECT_EQ(twice->omissions.at(0).locator, "calc");
    EXPECT_EQ(twice->approximations.at(1).locator, "export");
    EXPECT_EQ(twice->font_substitutions.at(0).requested, "calc");

    // Over the cell budget: the stored values, with a warning last.
    fake.calls.clear();
    fake.answer = [](const ConversionRequest&, Format target) -> dispatch::Result {
        if (target == Format::Xlsx) return std::unexpected(EngineError::cell_limit());
        Conversion c;
        c.warnings.push_back({"export", "", std::nullopt});
        return c;
    };
    auto skipped = dispatch::dispatch_conversion(request(with, Format::Xlsx, "csv"));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"spreadsheet xlsx->xlsx", "spreadsheet xlsx->csv"}));
    EXPECT_EQ(warning_codes(*skipped), (std::vector<std::string>{"export", "calculation-skipped"}));
    EXPECT_EQ(skipped->warnings.back().message,
              "the workbook exceeds the calculation budget, so its formulas were not calculated: the csv holds the values "
              "the file stores, and a formula cell with no stored value is empty");
    // Other calculation errors end the conversion.
    fake.answer = [](const ConversionRequest&, Format) -> dispatch::Result { return std::unexpected(EngineError::page_limit()); };
    auto failed = dispatch::dispatch_conversion(request(with, Format::Xlsx, "csv"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::PageLimit);
}

TEST(DispatchConversion, ReadMemberAndUnreadablePackage) {
    const base::Bytes pkg = zip_of({{"a.bin", "abc"}});
    auto archive = zip::Archive::open(pkg);
    ASSERT_TRUE(archive);
    EXPECT_EQ(dispatch::read_member(*archive, "a.bin"), base::Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(dispatch::read_member(*archive, "A.bin"), std::nullopt);
    EXPECT_EQ(dispatch::convert_unreadable_package("xlsm", zip::Error{zip::ErrorKind::Io, "bad end"}),
              EngineError::internal("convert to xlsm: unreadable package: bad end"));
}

}  // namespace
