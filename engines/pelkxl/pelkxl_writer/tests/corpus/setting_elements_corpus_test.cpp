// Models built by hand for workbooks that Excel wrote give Excel's own
// setting, validation and conditional-format elements, compared after
// xmllint --c14n (attribute order and empty-element forms aside). Known
// differences are listed with each case and checked as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "base/zip.hpp"
#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/cell_image_types.hpp"
#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"
#include "pelkxl_writer/emit/tables_xml.hpp"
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

// The text of one part of a package (empty, with a failure, when missing).
std::string part_text(const fs::path& package, const std::string& name) {
    auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(package)));
    if (!archive) return ADD_FAILURE() << "unreadable package", std::string();
    auto index = archive->find(name);
    if (!index) return ADD_FAILURE() << "no part " << name, std::string();
    auto part = archive->read(*index, 64u << 20);
    if (!part) return ADD_FAILURE() << "unreadable part " << name, std::string();
    return std::string(part->begin(), part->end());
}

// Ours against Excel's text with the known differences applied (counted).
void compare(const test_support::peer::TempDir& dir, const std::string& ours, std::string excel,
             const std::function<std::string(std::string)>& known, int& with_differences) {
    if (known) {
        excel = known(std::move(excel));
        ++with_differences;
    }
    EXPECT_EQ(c14n(dir, "ours.xml", ours), c14n(dir, "excel.xml", excel));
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
        const std::string excel = element(part_text(path, "xl/worksheets/sheet1.xml"), c.tag);
        ASSERT_FALSE(excel.empty());
        compare(dir, c.ours(), excel, c.known, with_differences);
        ++compared;
    }
    std::printf("setting elements compared with Excel's: %d (%d with listed differences)\n", compared, with_differences);
    EXPECT_GE(compared, 12);
}

namespace {

namespace wb = pelkxl_writer::model::workbook;
namespace cl = pelkxl_writer::model::cell;

// Every occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// We write the default totalsRowCount="0" beside totalsRowShown="0" (and
// totalsRowShown="1" beside a totals row); Excel leaves the defaults out.
std::string with_table_defaults(std::string excel) {
    if (excel.find("totalsRowCount=\"1\"") != std::string::npos)
        return replaced(std::move(excel), "totalsRowCount=\"1\"", "totalsRowCount=\"1\" totalsRowShown=\"1\"");
    return replaced(std::move(excel), "totalsRowShown=\"0\"", "totalsRowCount=\"0\" totalsRowShown=\"0\"");
}

mw::Table column_table(std::string ref, std::vector<std::string> names) {
    mw::Table t{.name = "Table1", .ref = std::move(ref), .auto_filter = true, .style_name = "TableStyleMedium9",
                .show_row_stripes = true};
    for (auto& n : names) t.columns.push_back({.name = std::move(n)});
    return t;
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("Column" + std::to_string(i));
    return out;
}

mw::Table totals_table(bool formula) {
    mw::Table t = column_table("B3:K6", numbered(10));
    t.totals_row = true;
    t.auto_filter_ref = "B3:K5";
    t.columns[0].totals_row_label = "Total";
    const char* functions[] = {"average", "count", "countNums", "max", "min", "sum", "stdDev", "var"};
    for (int i = 0; i < 8; ++i) t.columns[2 + i].totals_row_function = functions[i];
    if (formula) {
        t.columns[9].data_dxf_id = 0;
        t.columns[9].calculated_column_formula = mw::TableColumnFormula{.text = "SUM(Table1[[#This Row],[Column1]:[Column3]])"};
    }
    return t;
}

// Both namespaces are always declared on the metadata part; Excel declares
// only the one it uses.
std::string with_both_metadata_namespaces(std::string excel) {
    const std::string xlrd = " xmlns:xlrd=\"http://schemas.microsoft.com/office/spreadsheetml/2017/richdata\"";
    const std::string xda = " xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\"";
    const std::string main = "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    std::string both = main;
    both += xlrd;
    both += xda;
    excel = replaced(std::move(excel), main + xlrd, main);
    excel = replaced(std::move(excel), main + xda, main);
    return replaced(std::move(excel), main, both);
}

// The dynamic-array block extension is written in upper case (the same
// identifier; Excel writes it in lower case).
std::string with_upper_case_dynamic_array_extension(std::string excel) {
    return replaced(with_both_metadata_namespaces(std::move(excel)), "{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}",
                    "{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}");
}

// Run properties are a schema choice in any order; ours writes the colour
// before the size, Excel the size first.
std::string with_colour_before_size(std::string excel) {
    return replaced(std::move(excel), "<sz val=\"8\"/><color indexed=\"81\"/>", "<color indexed=\"81\"/><sz val=\"8\"/>");
}

// A table without a style writes no tableStyleInfo; Excel keeps one without a
// name, holding only the show flags, which draw nothing without a style.
std::string without_unnamed_style_info(std::string excel) {
    const auto at = excel.find("<tableStyleInfo ");
    if (at != std::string::npos) excel.erase(at, excel.find("/>", at) + 2 - at);
    return with_table_defaults(std::move(excel));
}

// Notes in Excel's default look: 8pt Tahoma, family 2, colour indexed 81.
std::string notes(const std::vector<std::pair<std::string, std::string>>& cells,
                  const std::vector<std::string>& author_of_cell = {}, double size = 8, std::string font = "Tahoma",
                  std::int32_t family = 2) {
    wb::CommentAuthors authors;
    mw::Worksheet s("Sheet1");
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const mw::CommentRunFont f{.color = mw::CommentRunColor{.indexed = 81}, .size = size, .font_name = font, .family = family};
        s.comments[cells[i].first] = {.runs = std::vector<mw::CommentRun>{{cells[i].second, f}},
                                      .author_id = authors.intern(author_of_cell.empty() ? "John" : author_of_cell[i])};
    }
    return pelkxl_writer::emit::comments_xml::emit(s, authors);
}

// Our comments come in byte-wise order of the reference text (C7 before D1);
// Excel writes them in row order. Excel's list is put in our order.
std::string in_reference_text_order(std::string excel) {
    const auto first = excel.find("<comment ref="), end = excel.find("</commentList>");
    std::map<std::string, std::string> by_ref;
    for (std::size_t at = first; at < end;) {
        const std::size_t close = excel.find("</comment>", at) + 10;
        const std::size_t q = excel.find('"', at) + 1;
        by_ref[excel.substr(q, excel.find('"', q) - q)] = excel.substr(at, close - at);
        at = close;
    }
    std::string list;
    for (const auto& [ref, comment] : by_ref) list += comment;
    return with_colour_before_size(excel.substr(0, first) + list + excel.substr(end));
}

wb::Workbook one_cell_workbook(cl::WriteCell cell) {
    wb::Workbook w;
    w.sheets.emplace_back("Sheet1");
    w.sheets[0].set_cell(0, 4, std::move(cell));
    EXPECT_TRUE(w.compact_rich_values());
    const auto c = w.compact_checkboxes();
    EXPECT_TRUE(c);
    EXPECT_TRUE(w.compact_dynamic_array_formulas(c.value_or(0)));
    return w;
}

wb::Workbook picture_workbook() {
    return one_cell_workbook({.value = cl::Box<cl::RichValueImage>(cl::RichValueImage{.bytes = {1}, .extension = "png"})});
}

struct PartCase {
    const char* file;
    const char* part;
    std::function<std::string()> ours;
    std::function<std::string(std::string)> known;
};

}  // namespace

TEST(SidePartsCorpus, ModelsGiveExcelsParts) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus/xlsx-excel");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (test_support::peer::run("xmllint --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no xmllint";
    namespace ri = pelkxl_writer::emit::cell_image_rich_values;
    const auto table = [](mw::Table t, std::size_t index = 0) {
        return [t = std::move(t), index] { return pelkxl_writer::emit::tables_xml::emit(t, index); };
    };
    const std::vector<PartCase> cases = {
        {"table01.xlsx", "xl/tables/table1.xml", table(column_table("C3:F13", numbered(4))), with_table_defaults},
        {"table02.xlsx", "xl/tables/table5.xml", table(column_table("C16:H23", numbered(6)), 4),
         [](std::string excel) { return with_table_defaults(replaced(std::move(excel), "Table5", "Table1")); }},
        {"table07.xlsx", "xl/tables/table1.xml",
         table([] {
             auto t = column_table("C3:F13", numbered(4));
             t.header_row = false;
             t.auto_filter = false;
             return t;
         }()),
         with_table_defaults},
        {"table08.xlsx", "xl/tables/table1.xml",
         table([] {
             auto t = column_table("C3:F14", numbered(4));
             t.totals_row = true;
             t.auto_filter_ref = "C3:F13";
             t.columns[0].totals_row_label = "Total";
             t.columns[3].totals_row_function = "count";
             return t;
         }()),
         with_table_defaults},
        {"table09.xlsx", "xl/tables/table1.xml", table(totals_table(false)), with_table_defaults},
        {"table10.xlsx", "xl/tables/table1.xml", table(totals_table(true)), with_table_defaults},
        {"table18.xlsx", "xl/tables/table1.xml", table(column_table("C3:F13", {"Column1", "Column2", "Column3", "Column\n4"})),
         with_table_defaults},
        {"table19.xlsx", "xl/tables/table1.xml", table(column_table("C3:F13", {"Column1", "Column2", "Column3", " Column4 "})),
         with_table_defaults},
        {"table23.xlsx", "xl/tables/table1.xml",
         table([] {
             auto t = column_table("B3:F9", {"Column1", "Column'", "Column#", "Column[", "Column]"});
             t.totals_row = true;
             t.auto_filter_ref = "B3:F8";
             t.columns[0].totals_row_label = "Total";
             for (int i = 1; i < 5; ++i) t.columns[i].totals_row_function = "sum";
             return t;
         }()),
         with_table_defaults},
        {"table25.xlsx", "xl/tables/table1.xml",
         table([] {
             auto t = column_table("C3:F13", numbered(4));
             t.style_name.reset();
             return t;
         }()),
         without_unnamed_style_info},
        {"comment01.xlsx", "xl/comments1.xml",
         [] {
             wb::CommentAuthors authors;
             mw::Worksheet s("Sheet1");
             s.comments["B2"] = {.runs = std::vector<mw::CommentRun>{{"Some text",
                                                                      mw::CommentRunFont{.color = mw::CommentRunColor{.indexed = 81},
                                                                                         .size = 8,
                                                                                         .font_name = "Tahoma",
                                                                                         .family = 2}}},
                                 .author_id = authors.intern("John")};
             return pelkxl_writer::emit::comments_xml::emit(s, authors);
         },
         with_colour_before_size},
        {"comment03.xlsx", "xl/comments1.xml", [] { return notes({{"A1", "Some text"}, {"XFD1048576", "Some text"}}); },
         with_colour_before_size},
        {"comment09.xlsx", "xl/comments1.xml",
         [] { return notes({{"A1", "Some text"}, {"A2", "Some text"}, {"A3", "Some text"}}, {"John", "Perl", "John"}); },
         with_colour_before_size},
        {"comment13.xlsx", "xl/comments1.xml", [] { return notes({{"B2", "Some text"}}, {}, 10, "Courier", 3); },
         [](std::string excel) {
             return replaced(std::move(excel), "<sz val=\"10\"/><color indexed=\"81\"/>", "<color indexed=\"81\"/><sz val=\"10\"/>");
         }},
        {"comment16.xlsx", "xl/comments1.xml",
         [] {
             return notes({{"A1", "Some text"}, {"D1", "Some text"}, {"C7", "Some text"}, {"E10", "Some text"}, {"G14", "Some text"}});
         },
         in_reference_text_order},
        {"embed_image01.xlsx", "xl/metadata.xml", [] { return pelkxl_writer::emit::cell_image_metadata::emit(picture_workbook()); },
         with_both_metadata_namespaces},
        {"embed_image01.xlsx", "xl/richData/rdrichvalue.xml", [] { return ri::rich_value_data(picture_workbook()); }, {}},
        {"embed_image01.xlsx", "xl/richData/rdrichvaluestructure.xml", [] { return ri::rich_value_structures(picture_workbook()); },
         {}},
        {"embed_image01.xlsx", "xl/richData/richValueRel.xml", [] { return ri::rich_value_rels(picture_workbook()); }, {}},
        {"embed_image01.xlsx", "xl/richData/_rels/richValueRel.xml.rels",
         [] { return ri::rich_value_rel_relationships(picture_workbook(), 1); }, {}},
        {"embed_image01.xlsx", "xl/richData/rdRichValueTypes.xml",
         [] { return pelkxl_writer::emit::cell_image_types::emit(picture_workbook()); }, {}},
        {"dynamic_array01.xlsx", "xl/metadata.xml",
         [] {
             return pelkxl_writer::emit::cell_image_metadata::emit(
                 one_cell_workbook({.value = cl::Number{0}, .dynamic_array_index = 1}));
         },
         with_upper_case_dynamic_array_extension},
    };
    test_support::peer::TempDir dir("pelkxl_writer_corpus");
    int compared = 0, with_differences = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.part);
        const fs::path path = root / c.file;
        if (!fs::exists(path)) continue;
        const std::string excel = part_text(path, c.part);
        ASSERT_FALSE(excel.empty());
        compare(dir, c.ours(), excel, c.known, with_differences);
        ++compared;
    }
    std::printf("side parts compared with Excel's: %d (%d with listed differences)\n", compared, with_differences);
    EXPECT_GE(compared, 19);
}
