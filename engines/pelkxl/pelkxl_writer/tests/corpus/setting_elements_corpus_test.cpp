// Models built by hand for workbooks that Excel wrote give Excel's own
// setting, validation and conditional-format elements, compared after
// xmllint --c14n (attribute order and empty-element forms aside). Known
// differences are listed with each case and checked as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/zip.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::conditional;
namespace ss = pelkxl_writer::parse::sheet_setup;
namespace pb = pelkxl_writer::parse::page_breaks;

namespace {

// The first element named `tag` in the text, start to end.
std::string element(const std::string& xml, const std::string& tag) {
    const auto start = xml.find("<" + tag);
    if (start == std::string::npos) return {};
    const auto open_end = xml.find('>', start);
    if (open_end == std::string::npos) return {};
    if (xml[open_end - 1] == '/') return xml.substr(start, open_end + 1 - start);
    const auto end = xml.find("</" + tag + ">", open_end);
    if (end == std::string::npos) return {};
    return xml.substr(start, end + tag.size() + 3 - start);
}

std::string c14n(const test_support::peer::TempDir& dir, const std::string& name, const std::string& xml) {
    const fs::path p = dir.path() / name;
    test_support::peer::write_file(p, xml);
    const auto r = test_support::peer::run("xmllint --c14n '" + p.string() + "' 2>&1");
    return r.status == 0 ? r.out : "xmllint failed: " + r.out;
}

struct Case {
    const char* file;
    const char* tag;
    std::function<std::string()> ours;
    // Excel's element with the known differences applied, or empty when the
    // two agree as they stand.
    std::function<std::string(std::string)> known;
};

std::string cond(std::vector<mc::ConditionalFormat> formats) {
    mw::Worksheet s("Sheet1");
    s.conditional_formats = std::move(formats);
    std::string out;
    pelkxl_writer::emit::conditional_formats::emit(out, s);
    return out;
}

std::string validations(std::vector<mw::DataValidation> list) {
    mw::Worksheet s("Sheet1");
    s.data_validations = std::move(list);
    std::string out;
    pelkxl_writer::emit::data_validations::emit(out, s);
    return out;
}

mc::ConditionalRule cell_is(mc::CellIsOperator op, std::string f1, std::optional<std::string> f2, std::uint32_t dxf,
                            bool stop = false) {
    return {.kind = mc::CellIs{std::move(f1), std::move(f2), op}, .dxf_id = dxf, .stop_if_true = stop};
}

// We always write the operator; Excel leaves out the default "between".
std::string with_between(std::string excel) {
    for (std::size_t at = 0; (at = excel.find("<dataValidation type=\"list\"", at)) != std::string::npos;)
        excel.insert(at += 27, " operator=\"between\"");
    return excel;
}

}  // namespace

TEST(SettingElementsCorpus, ModelsGiveExcelsElements) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus/xlsx-excel");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (test_support::peer::run("xmllint --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no xmllint";
    using O = mc::CellIsOperator;
    const std::vector<Case> cases = {
        {"cond_format01.xlsx", "conditionalFormatting", [] { return cond({{"A1", {cell_is(O::GreaterThan, "5", {}, 0)}}}); }, {}},
        {"cond_format03.xlsx", "conditionalFormatting",
         [] { return cond({{"A1", {cell_is(O::Between, "2", "6", 1), cell_is(O::GreaterThan, "1", {}, 0)}}}); }, {}},
        {"cond_format07.xlsx", "conditionalFormatting",
         [] { return cond({{"A1:J10", {cell_is(O::GreaterThanOrEqual, "50", {}, 1), cell_is(O::LessThan, "50", {}, 0)}}}); }, {}},
        {"cond_format15.xlsx", "conditionalFormatting",
         [] { return cond({{"A1", {cell_is(O::LessThan, "5", {}, 0, true), cell_is(O::GreaterThan, "20", {}, 1, true)}}}); }, {}},
        {"data_validation01.xlsx", "dataValidations",
         [] {
             return validations({{.sqref = "C2", .validation_type = mw::DataValidationType::List, .formula1 = "\"Foo,Bar,Baz\"",
                                  .allow_blank = true, .show_input_message = true, .show_error_message = true}});
         },
         with_between},
        {"data_validation02.xlsx", "dataValidations",
         [] {
             return validations({{.sqref = "C2", .validation_type = mw::DataValidationType::List, .formula1 = "\"Foo,Bar,Baz\"",
                                  .allow_blank = true, .show_input_message = true, .show_error_message = true,
                                  .prompt_title = "This is the input title", .prompt = "This is the input message"}});
         },
         with_between},
        {"data_validation07.xlsx", "dataValidations",
         [] {
             return validations({{.sqref = "C2", .validation_type = mw::DataValidationType::List,
                                  .formula1 = "\"coffee,caf\xC3\xA9\"", .allow_blank = true, .show_input_message = true,
                                  .show_error_message = true}});
         },
         with_between},
        {"page_breaks01.xlsx", "rowBreaks",
         [] { return pb::emit_row_breaks({.breaks = {{.id = 1, .max = 16383, .manual = true}}, .count = 1, .manual_break_count = 1}); },
         {}},
        {"page_breaks05.xlsx", "colBreaks",
         [] {
             mw::PageBreaks b{.count = 3, .manual_break_count = 3};
             for (std::uint32_t id : {1u, 3u, 8u}) b.breaks.push_back({.id = id, .max = 1048575, .manual = true});
             return pb::emit_col_breaks(b);
         },
         {}},
        {"print_options01.xlsx", "printOptions", [] { return ss::emit_print_options({.grid_lines = true}); }, {}},
        {"print_options01.xlsx", "pageMargins",
         [] {
             return ss::emit_page_margins({.left = 0.70866141732283472, .right = 0.70866141732283472,
                                           .top = 0.74803149606299213, .bottom = 0.74803149606299213,
                                           .header = 0.31496062992125984, .footer = 0.31496062992125984});
         },
         // Excel writes 17 significant digits; we write the shortest text that reads back the same.
         [](std::string excel) {
             for (auto [from, to] : {std::pair<std::string, std::string>{"0.70866141732283472", "0.7086614173228347"},
                                     {"0.74803149606299213", "0.7480314960629921"},
                                     {"0.31496062992125984", "0.31496062992125984"}})
                 for (std::size_t at = 0; (at = excel.find(from, at)) != std::string::npos; at += to.size())
                     excel.replace(at, from.size(), to);
             return excel;
         }},
        {"top_left_cell01.xlsx", "sheetViews", [] { return ss::emit_sheet_views({.tab_selected = true, .top_left_cell = "A16"}); }, {}},
        {"top_left_cell02.xlsx", "sheetViews", [] { return ss::emit_sheet_views({.tab_selected = true, .top_left_cell = "G16"}); }, {}},
        {"protect02.xlsx", "sheetProtection", [] { return ss::emit_sheet_protection({.sheet = true, .objects = true, .scenarios = true}); }, {}},
        {"protect03.xlsx", "sheetProtection",
         [] { return ss::emit_sheet_protection({.password = "83AF", .sheet = true, .objects = true, .scenarios = true}); }, {}},
    };
    test_support::peer::TempDir dir("pelkxl_writer_corpus");
    int compared = 0, with_differences = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.tag);
        const fs::path path = root / c.file;
        if (!fs::exists(path)) continue;
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(path)));
        ASSERT_TRUE(archive);
        auto index = archive->find("xl/worksheets/sheet1.xml");
        ASSERT_TRUE(index);
        auto part = archive->read(*index, 64u << 20);
        ASSERT_TRUE(part);
        std::string excel = element(std::string(part->begin(), part->end()), c.tag);
        ASSERT_FALSE(excel.empty());
        if (c.known) {
            excel = c.known(excel);
            ++with_differences;
        }
        EXPECT_EQ(c14n(dir, "ours.xml", c.ours()), c14n(dir, "excel.xml", excel));
        ++compared;
    }
    std::printf("setting elements compared with Excel's: %d (%d with listed differences)\n", compared, with_differences);
    EXPECT_GE(compared, 12);
}
