// Macro-enabled and template packages retyped to their plain family open in
// LibreOffice (it converts each to PDF), and every entry the retyping did not
// edit keeps its stored bytes. Inputs: the corpus workbooks with macros and
// templates LibreOffice itself writes from corpus documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelk/dispatch.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
namespace dispatch = pelk::exec::dispatch;
namespace zip = base::zip;

struct Made {
    std::string name;    // input file name
    std::string family;  // plain extension
};

TEST(VariantPeer, RetypedPackagesOpenInLibreOffice) {
    if (!peer::executable("/usr/bin/soffice")) GTEST_SKIP() << "no LibreOffice";
    const fs::path corpus = fs::absolute(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    peer::TempDir dir("pelk_variant_peer");
    ASSERT_TRUE(dir.ok());
    const fs::path in = dir.path() / "in", out = dir.path() / "out", pdf = dir.path() / "pdf";
    fs::create_directories(in), fs::create_directories(out), fs::create_directories(pdf);

    // A profile of its own, so that other LibreOffice runs do not lock it.
    const std::string soffice = "timeout 300 soffice -env:UserInstallation=file://" + (dir.path() / "profile").string() +
                                " --headless";
    std::vector<Made> inputs;
    for (const auto& e : fs::directory_iterator(corpus / "spreadsheets-mixed"))
        if (e.path().extension() == ".xlsm") {
            fs::copy_file(e.path(), in / e.path().filename());
            inputs.push_back({e.path().filename().string(), "xlsx"});
        }
    std::ranges::sort(inputs, {}, &Made::name);
    // Templates and a macro-enabled document written by LibreOffice.
    const std::string docx = (corpus / "docx" / "blk-containing-table.docx").string();
    const std::string pptx = (corpus / "pptx" / "cht-axis-props.pptx").string();
    const std::string make = "cd '" + in.string() + "' && " + soffice + " --convert-to 'dotx:MS Word 2007 XML Template' '" +
                             docx + "' >/dev/null 2>&1 && " + soffice + " --convert-to 'docm:MS Word 2007 XML VBA' '" + docx +
                             "' >/dev/null 2>&1 && " + soffice + " --convert-to "
                             "'potx:Impress MS PowerPoint 2007 XML Template' '" + pptx + "' >/dev/null 2>&1";
    ASSERT_EQ(peer::run(make).status, 0);
    for (const char* made : {"blk-containing-table.dotx", "blk-containing-table.docm", "cht-axis-props.potx"})
        ASSERT_TRUE(fs::exists(in / made)) << made;
    inputs.push_back({"blk-containing-table.dotx", "docx"});
    inputs.push_back({"blk-containing-table.docm", "docx"});
    inputs.push_back({"cht-axis-props.potx", "pptx"});

    // The engine hands the retyped package back.
    dispatch::UseEngines use(dispatch::LinkedEngines{
        [](const dispatch::ConversionRequest& r, dispatch::Format) -> dispatch::Result {
            return dispatch::Conversion{base::Bytes(r.input_bytes.begin(), r.input_bytes.end()), {}, {}, {}, {}};
        },
        [](const dispatch::ConversionRequest& r, dispatch::Format) -> dispatch::Result {
            return dispatch::Conversion{base::Bytes(r.input_bytes.begin(), r.input_bytes.end()), {}, {}, {}, {}};
        },
        {}});
    std::string list;
    for (const Made& m : inputs) {
        const std::string text = peer::read_file(in / m.name);
        const base::Bytes bytes(text.begin(), text.end());
        dispatch::ConversionRequest request;
        request.input_path = m.name;
        request.input_bytes = bytes;
        request.target = m.family;
        request.input_format = *pelkrender_contract::request::parse(m.family);
        auto converted = dispatch::dispatch_conversion(request);
        ASSERT_TRUE(converted) << m.name << ": " << converted.error().to_string();
        ASSERT_FALSE(converted->warnings.empty()) << m.name;
        EXPECT_EQ(converted->warnings.front().code, "ooxml-variant-retyped") << m.name;

        // Untouched entries keep their stored bytes, in the same order.
        auto before = zip::Archive::open(bytes);
        auto after = zip::Archive::open(converted->bytes);
        ASSERT_TRUE(before && after) << m.name;
        std::size_t copied = 0, last = 0;
        for (const zip::Entry& e : after->entries()) {
            const std::string lower = [&] {
                std::string s = e.name;
                for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return s;
            }();
            if (lower == "[content_types].xml" || lower.ends_with(".rels")) continue;
            auto i = before->find(e.name);
            ASSERT_TRUE(i) << m.name << " " << e.name;
            EXPECT_GE(*i, last) << m.name << " " << e.name;
            last = *i;
            EXPECT_EQ(*before->read_raw(*i), *after->read_raw(e.index)) << m.name << " " << e.name;
            ++copied;
        }
        EXPECT_GT(copied, 0u) << m.name;
        const fs::path plain = out / (fs::path(m.name).stem().string() + "_" + fs::path(m.name).extension().string().substr(1) +
                                      "." + m.family);
        peer::write_file(plain, std::string(base::as_text(converted->bytes)));
        list += " '" + plain.string() + "'";
    }
    ASSERT_EQ(peer::run(soffice + " --convert-to pdf --outdir '" + pdf.string() + "'" + list + " >/dev/null 2>&1").status, 0);
    for (const Made& m : inputs) {
        const fs::path made = pdf / (fs::path(m.name).stem().string() + "_" + fs::path(m.name).extension().string().substr(1) + ".pdf");
        ASSERT_TRUE(fs::exists(made)) << made;
        EXPECT_GT(fs::file_size(made), 500u) << made;
    }
}

}  // namespace
