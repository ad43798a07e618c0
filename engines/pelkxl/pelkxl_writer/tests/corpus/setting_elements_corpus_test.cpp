// Models built by hand for workbooks that Excel wrote give Excel's own
// setting, validation and conditional-format elements, compared after
// xmllint --c14n (attribute order and empty-element forms aside). Known
// differences are listed with each case and checked as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/cell_image_types.hpp"
#include "pelkxl_writer/emit/charts.hpp"
#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"
#include "pelkxl_writer/emit/tables_xml.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/doc_props.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"
#include "pelkxl_writer/emit/workbook_xml.hpp"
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

// The list's elements (from `open` up to and including `close`, the first
// attribute being the reference) put in byte-wise order of their reference.
std::string in_reference_order(std::string xml, const std::string& open, const std::string& close,
                               const std::string& list_end) {
    const auto first = xml.find(open), end = xml.find(list_end);
    std::map<std::string, std::string> by_ref;
    for (std::size_t at = first; at < end;) {
        const std::size_t stop = xml.find(close, at) + close.size();
        const std::size_t q = xml.find('"', at) + 1;
        by_ref[xml.substr(q, xml.find('"', q) - q)] = xml.substr(at, stop - at);
        at = stop;
    }
    std::string list;
    for (const auto& [ref, item] : by_ref) list += item;
    return xml.substr(0, first) + list + xml.substr(end);
}

// Our comments come in byte-wise order of the reference text (C7 before D1);
// Excel writes them in row order. Excel's list is put in our order.
std::string in_reference_text_order(std::string excel) {
    return with_colour_before_size(in_reference_order(std::move(excel), "<comment ref=", "</comment>", "</commentList>"));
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

namespace {

namespace ch = pelkxl_writer::model::chart;

// Excel's chart part in the form our writer gives, the differences listed:
// (1) Excel writes <c:lang>, <c:autoTitleDeleted> and <c:printSettings>, which
// the writer never writes; (2) Excel writes an empty <c:layout/> (automatic
// layout), the model holds only manual layouts; (3) Excel quotes a sheet name
// in a formula only when it must, the writer always quotes it.
std::string excel_chart_form(std::string excel) {
    const auto erase = [&](const std::string& open, const std::string& close) {
        for (std::size_t at; (at = excel.find(open)) != std::string::npos;) {
            const std::size_t end = excel.find(close, at);
            excel.erase(at, end + close.size() - at);
        }
    };
    erase("<c:lang ", "/>");
    erase("<c:autoTitleDeleted ", "/>");
    erase("<c:printSettings>", "</c:printSettings>");
    for (std::size_t at; (at = excel.find("<c:layout/>")) != std::string::npos;) excel.erase(at, 11);
    for (std::size_t at = 0; (at = excel.find("<c:f>Sheet1!", at)) != std::string::npos; at += 6)
        excel.replace(at, 12, "<c:f>'Sheet1'!");
    return excel;
}

// Excel's legend text properties hold a paragraph with rtl="0" and an
// end-of-paragraph run; the model's legend text is runs only.
std::string without_legend_text(std::string excel) {
    excel = excel_chart_form(std::move(excel));
    const auto at = excel.find("<c:legendPos val=\"r\"/><c:txPr>");
    if (at != std::string::npos) excel.erase(at + 22, excel.find("</c:txPr>", at) + 9 - (at + 22));
    return excel;
}

const std::vector<double> kA{1, 2, 3, 4, 5}, kB{2, 4, 6, 8, 10}, kC{3, 6, 9, 12, 15};

ch::NumCache num_cache(const std::vector<double>& values, std::string format = "General") {
    ch::NumCache c;
    c.format_code = std::move(format);
    c.point_count = std::uint32_t(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) c.points.push_back({std::uint32_t(i), values[i], std::nullopt});
    return c;
}

ch::Series value_series(std::uint32_t index, std::string range, const std::vector<double>& values) {
    ch::Series s;
    s.index = s.order = index;
    s.values = ch::Reference{"Sheet1", std::move(range)};
    s.value_cache = num_cache(values);
    return s;
}

ch::Series cat_series(std::uint32_t index, std::string cats, const std::vector<double>& cat_values, std::string range,
                      const std::vector<double>& values, std::string cat_format = "General") {
    ch::Series s = value_series(index, std::move(range), values);
    s.categories = ch::Reference{"Sheet1", std::move(cats)};
    s.category_cache = num_cache(cat_values, std::move(cat_format));
    return s;
}

ch::Series no_marker(ch::Series s) {
    s.marker = ch::Marker{};
    return s;
}

// The axes Excel gives a new chart.
ch::CategoryAxis excel_cat(std::uint32_t id, std::uint32_t cross, bool number_format = false,
                           ch::AxisPosition position = ch::AxisPosition::Bottom) {
    ch::CategoryAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    a.base.position = position;
    if (number_format) {
        a.base.number_format = "General";
        a.base.number_format_linked = true;
    }
    a.base.tick_label_position = ch::TickLabelPosition::NextTo;
    a.base.crosses = ch::CrossesAutoZero{};
    a.base.auto_labels = true;
    a.label_alignment = "ctr";
    a.label_offset = 100;
    return a;
}

ch::ValueAxis excel_val(std::uint32_t id, std::uint32_t cross, ch::AxisPosition position = ch::AxisPosition::Left,
                        bool gridlines = true, ch::CrossBetween between = ch::CrossBetween::Between) {
    ch::ValueAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    a.base.position = position;
    a.base.major_gridlines = gridlines;
    a.base.number_format = "General";
    a.base.number_format_linked = true;
    a.base.tick_label_position = ch::TickLabelPosition::NextTo;
    a.base.crosses = ch::CrossesAutoZero{};
    a.base.cross_between = between;
    return a;
}

ch::Chart excel_chart(ch::ChartKind kind, std::vector<ch::Series> series) {
    ch::Chart c(kind, pelkxl_writer::model::image::TwoCellAnchor{});
    c.gap_width.reset();
    c.hole_size.reset();
    c.display_blanks_as.reset();
    c.series = std::move(series);
    return c;
}

// A chart of the kind with Excel's two axes.
ch::Chart with_axes(ch::Chart c, std::uint32_t cat, std::uint32_t val, bool cat_format = false) {
    c.category_axis = excel_cat(cat, val, cat_format);
    c.value_axis = excel_val(val, cat);
    return c;
}

std::vector<ch::Series> three_columns() {
    return {value_series(0, "A1:A5", kA), value_series(1, "B1:B5", kB), value_series(2, "C1:C5", kC)};
}
std::vector<ch::Series> two_with_categories() {
    return {cat_series(0, "A1:A5", kA, "B1:B5", kB), cat_series(1, "A1:A5", kA, "C1:C5", kC)};
}

ch::Chart line_with_categories() {
    std::vector<ch::Series> s;
    for (auto& x : two_with_categories()) s.push_back(no_marker(x));
    auto c = with_axes(excel_chart(ch::ChartKind::Line, std::move(s)), 0, 0, true);
    c.markers = true;
    return c;
}

ch::Chart ids(ch::Chart c, std::uint32_t cat, std::uint32_t val) {
    ch::axis_base(*c.category_axis).axis_id = ch::axis_base(*c.value_axis).cross_axis_id = cat;
    ch::axis_base(*c.value_axis).axis_id = ch::axis_base(*c.category_axis).cross_axis_id = val;
    return c;
}

// The model's date axis has no label offset (a date axis writes none); Excel
// writes the default 100.
std::string without_date_label_offset(std::string excel) {
    excel = excel_chart_form(std::move(excel));
    const auto axis = excel.find("<c:dateAx>");
    const auto at = excel.find("<c:lblOffset val=\"100\"/>", axis);
    if (axis != std::string::npos && at < excel.find("</c:dateAx>", axis)) excel.erase(at, 24);
    return excel;
}

// Excel writes 17 significant digits; the writer the shortest digits that
// read back as the same double.
std::string with_shortest_layout(std::string excel) {
    excel = excel_chart_form(std::move(excel));
    for (const auto& [excel_digits, shortest] :
         {std::pair{"0.26436351706036748", "0.2643635170603675"}, {"0.73970734908136482", "0.7397073490813648"}}) {
        const auto at = excel.find(excel_digits);
        if (at != std::string::npos) excel.replace(at, std::strlen(excel_digits), shortest);
    }
    return excel;
}

struct ChartCase {
    const char* file;
    std::function<ch::Chart()> model;
    std::function<std::string(std::string)> known = excel_chart_form;
};

}  // namespace

TEST(ChartPartsCorpus, ModelsGiveExcelsChartParts) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus/xlsx-excel");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (test_support::peer::run("xmllint --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no xmllint";
    using K = ch::ChartKind;
    const std::vector<ChartCase> cases = {
        {"chart_bar01.xlsx",
         [] {
             auto c = excel_chart(K::Bar, {cat_series(0, "A1:A5", kA, "B1:B5", kB), cat_series(1, "A1:A5", kA, "C1:C5", kC)});
             c.bar_direction = true;
             c.category_axis = excel_cat(64052224, 64055552, true, ch::AxisPosition::Left);
             c.value_axis = excel_val(64055552, 64052224, ch::AxisPosition::Bottom);
             return c;
         }},
        {"chart_column01.xlsx", [] { return with_axes(excel_chart(K::Bar, three_columns()), 43424000, 43434368); }},
        {"chart_area01.xlsx",
         [] {
             auto c = excel_chart(K::Area, {cat_series(0, "A1:A5", kA, "B1:B5", {8, 7, 6, 8, 10}),
                                            cat_series(1, "A1:A5", kA, "C1:C5", kC)});
             c = with_axes(std::move(c), 43407616, 43433984, true);
             std::get<ch::ValueAxis>(*c.value_axis).base.cross_between = ch::CrossBetween::MidCat;
             return c;
         }},
        {"chart_line01.xlsx",
         [] {
             std::vector<ch::Series> s;
             for (auto& x : three_columns()) s.push_back(no_marker(x));
             auto c = with_axes(excel_chart(K::Line, std::move(s)), 43408000, 43434368);
             c.markers = true;
             return c;
         }},
        {"chart_pie01.xlsx",
         [] {
             auto c = excel_chart(K::Pie, {cat_series(0, "A1:A3", {2, 4, 6}, "B1:B3", {60, 30, 10})});
             c.vary_colors = true;
             c.first_slice_angle = 0;
             return c;
         },
         without_legend_text},
        {"chart_doughnut01.xlsx",
         [] {
             auto c = excel_chart(K::Doughnut, {cat_series(0, "A1:A3", {2, 4, 6}, "B1:B3", {60, 30, 10})});
             c.vary_colors = true;
             c.first_slice_angle = 0;
             c.hole_size = 50;
             return c;
         },
         without_legend_text},
        {"chart_points01.xlsx",
         [] {
             auto s = value_series(0, "A1:A6", {2, 5, 4, 1, 7, 4});
             s.points = {{.index = 0, .shape = ch::ShapeProperties{.fill_rgb = "FF0000"}}};
             auto c = excel_chart(K::Pie, {s});
             c.vary_colors = true;
             c.first_slice_angle = 0;
             return c;
         },
         without_legend_text},
        {"chart_scatter01.xlsx",
         [] {
             std::vector<ch::Series> series;
             for (auto s : two_with_categories()) {
                 s.x_values = s.categories;
                 s.x_cache = s.category_cache;
                 s.categories.reset();
                 s.category_cache.reset();
                 s.shape = ch::ShapeProperties{.line_width = 28575, .no_line = true};
                 series.push_back(s);
             }
             auto c = excel_chart(K::Scatter, series);
             c.scatter_style = ch::ScatterStyle::LineMarker;
             c.category_axis = excel_val(40262272, 40260352, ch::AxisPosition::Bottom, false, ch::CrossBetween::MidCat);
             c.value_axis = excel_val(40260352, 40262272, ch::AxisPosition::Left, true, ch::CrossBetween::MidCat);
             return c;
         }},
        {"chart_radar01.xlsx",
         [] {
             std::vector<ch::Series> s;
             for (auto& x : three_columns()) s.push_back(no_marker(x));
             auto c = with_axes(excel_chart(K::Radar, std::move(s)), 56801152, 56802688);
             c.radar_style = ch::RadarStyle::Marker;
             std::get<ch::CategoryAxis>(*c.category_axis).base.major_gridlines = true;
             std::get<ch::ValueAxis>(*c.value_axis).base.major_tick_mark = ch::TickMark::Cross;
             return c;
         }},
        {"chart_stock01.xlsx",
         [] {
             const std::vector<double> dates{39083, 39084, 39085, 39086, 39087};
             std::vector<ch::Series> series{
                 cat_series(0, "A1:A5", dates, "B1:B5", {27.2, 25.03, 19.05, 20.34, 18.5}, "dd/mm/yyyy"),
                 cat_series(1, "A1:A5", dates, "C1:C5", {23.49, 19.55, 15.12, 17.84, 16.34}, "dd/mm/yyyy"),
                 cat_series(2, "A1:A5", dates, "D1:D5", {25.45, 23.05, 17.32, 20.45, 17.34}, "dd/mm/yyyy")};
             for (auto& s : series) {
                 s.shape = ch::ShapeProperties{.line_width = 28575, .no_line = true};
                 s.marker = ch::Marker{};
             }
             series[2].marker = ch::Marker{.symbol = ch::MarkerSymbol::Dot, .size = 3};
             auto c = excel_chart(K::Stock, series);
             c.high_low_lines = ch::ShapedElement{};
             ch::DateAxis d;
             d.base = excel_cat(40522880, 40524416).base;
             d.base.number_format = "dd/mm/yyyy";
             d.base.number_format_linked = true;
             c.category_axis = d;
             c.value_axis = excel_val(40524416, 40522880);
             return c;
         },
         without_date_label_offset},
        {"chart_legend01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 54461952, 54463872);
             c.legend.reset();
             return c;
         }},
        {"chart_gridlines01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 67390848, 68472192);
             std::get<ch::CategoryAxis>(*c.category_axis).base.major_gridlines = true;
             std::get<ch::ValueAxis>(*c.value_axis).base.major_gridlines = false;
             return c;
         }},
        {"chart_data_labels01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 45848832, 47718784);
             c.series[0].data_labels = ch::DataLabels{};
             c.series[0].data_labels->show_value = true;
             c.series[1].data_labels = ch::DataLabels{};
             c.series[1].data_labels->position = "inBase";
             c.series[1].data_labels->show_value = true;
             return c;
         }},
        {"chart_errorbars01.xlsx",
         [] {
             auto c = ids(line_with_categories(), 63386752, 63388288);
             c.series[0].error_bars = {ch::ErrorBars{.direction = ch::ErrorDirection::Y, .bar_type = ch::ErrorBarType::Both,
                                                    .value_type = ch::ErrorValueType::StdErr}};
             return c;
         }},
        {"chart_drop_lines01.xlsx",
         [] {
             auto c = ids(line_with_categories(), 48034944, 48036864);
             c.drop_lines = ch::ShapedElement{};
             return c;
         }},
        {"chart_high_low_lines01.xlsx",
         [] {
             auto c = ids(line_with_categories(), 49018368, 49019904);
             c.high_low_lines = ch::ShapedElement{};
             return c;
         }},
        {"chart_up_down_bars01.xlsx",
         [] {
             auto c = ids(line_with_categories(), 46808448, 49289856);
             c.up_down_bars = ch::UpDownBars{.up_bars = ch::ShapedElement{}, .down_bars = ch::ShapedElement{}, .gap_width = 150};
             return c;
         }},
        {"chart_crossing01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 43812352, 43814272);
             auto& cat = std::get<ch::CategoryAxis>(*c.category_axis);
             cat.base.position = ch::AxisPosition::Top;
             cat.base.crosses = ch::CrossesMax{};
             return c;
         }},
        {"chart_layout01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 69198592, 69200128);
             c.plot_area_layout = ch::ManualLayout{.x = 0.13171062992125984, .y = 0.26436351706036748,
                                                   .w = 0.73970734908136482, .h = 0.5713732137649461,
                                                   .target = ch::LayoutTarget::Inner, .x_mode = false, .y_mode = false};
             return c;
         },
         with_shortest_layout},
        {"chart_title01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, {value_series(0, "A1:A5", kA)}), 46165376, 54462720);
             c.series[0].text = ch::Literal{"Foo"};
             return c;
         }},
        {"chart_display_units02.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, {value_series(0, "A1:A5", {1e7, 2e7, 3e7, 2e7, 1e7})}), 56159232, 61364096);
             std::get<ch::ValueAxis>(*c.value_axis).display_units = ch::DisplayUnits{.built_in_unit = "hundreds"};
             return c;
         }},
        {"chart_table01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, three_columns()), 61355520, 61357056);
             c.data_table = ch::DataTable{.show_horizontal_border = true, .show_vertical_border = true, .show_outline = true};
             return c;
         }},
        {"chart_gap01.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, two_with_categories()), 45438848, 45470464, true);
             c.gap_width = 157;
             c.overlap = 5;
             return c;
         }},
        {"chart_date01.xlsx",
         [] {
             std::vector<double> dates;
             for (int i = 0; i < 10; ++i) dates.push_back(41275 + i);
             auto c = excel_chart(K::Line, {no_marker(cat_series(0, "A1:A10", dates, "B1:B10",
                                                                {10, 30, 20, 40, 20, 60, 50, 40, 30, 30}, "dd/mm/yyyy"))});
             c.markers = true;
             ch::DateAxis d;
             d.base = excel_cat(73655040, 73907584).base;
             d.base.number_format = "dd/mm/yyyy";
             d.base.number_format_linked = true;
             c.category_axis = d;
             c.value_axis = excel_val(73907584, 73655040);
             return c;
         },
         without_date_label_offset},
        {"chart_combined02.xlsx",
         [] {
             auto c = with_axes(excel_chart(K::Bar, {value_series(0, "A1:A5", {2, 7, 3, 6, 2})}), 50010001, 50010002);
             c.display_blanks_as = ch::BlanksAs::Gap;
             auto line = excel_chart(K::Line, {no_marker(value_series(1, "B1:B5", {20, 25, 10, 10, 20}))});
             line.markers = true;
             c.combined.push_back(line);
             return c;
         }},
        {"chart_combined05.xlsx",
         [] {
             auto c = excel_chart(K::Bar, {value_series(0, "A1:A5", {2, 7, 3, 6, 2})});
             c.bar_direction = true;
             c.display_blanks_as = ch::BlanksAs::Gap;
             c.category_axis = excel_cat(60914304, 78899072, false, ch::AxisPosition::Left);
             c.value_axis = excel_val(78899072, 60914304, ch::AxisPosition::Bottom);
             auto line = excel_chart(K::Line, {no_marker(value_series(1, "B1:B5", {20, 25, 10, 10, 20}))});
             line.markers = true;
             auto secondary_cat = excel_cat(85542016, 0);
             secondary_cat.base.crosses.reset();
             secondary_cat.base.delete_axis = true;
             line.category_axis = secondary_cat;
             line.value_axis = excel_val(85183872, 85542016, ch::AxisPosition::Right, false);
             std::get<ch::ValueAxis>(*line.value_axis).base.crosses.reset();
             c.combined.push_back(line);
             return c;
         }},
    };
    test_support::peer::TempDir dir("pelkxl_writer_chart_corpus");
    int compared = 0, with_differences = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = root / c.file;
        if (!fs::exists(path)) continue;
        const std::string excel = part_text(path, "xl/charts/chart1.xml");
        ASSERT_FALSE(excel.empty());
        compare(dir, pelkxl_writer::emit::charts::emit_chart_xml(c.model()), excel, c.known, with_differences);
        ++compared;
    }
    std::printf("chart parts compared with Excel's: %d (%d with listed differences)\n", compared, with_differences);
    EXPECT_GE(compared, 20);
}

namespace {

// Excel writes `spans` on every row; the row writer leaves the optional hint out.
std::string without_spans(std::string excel) { return std::regex_replace(excel, std::regex(" spans=\"[^\"]*\""), ""); }

// The root's empty children sorted by their text: Excel's relationships and
// content types come in no particular order (their order carries no meaning).
std::string sorted_children(std::string xml) {
    const auto root = xml.find('<', xml.find("?>") + 2);
    const auto open_end = xml.find('>', root) + 1;
    const auto close = xml.rfind("</");
    std::vector<std::string> items;
    for (std::size_t at = xml.find('<', open_end); at < close; at = xml.find('<', at)) {
        const std::size_t end = xml.find("/>", at) + 2;
        items.push_back(xml.substr(at, end - at));
        at = end;
    }
    std::sort(items.begin(), items.end());
    std::string out = xml.substr(0, open_end);
    for (const auto& i : items) out += i;
    return out + xml.substr(close);
}

// The workbook relationships give styles rId2 and theme rId3; Excel the reverse.
std::string with_styles_before_theme(std::string excel) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    excel = replaced(std::move(excel), "Id=\"rId2\" Type=\"" + rel + "theme\"", "Id=\"rId3\" Type=\"" + rel + "theme\"");
    excel = replaced(std::move(excel), "Id=\"rId3\" Type=\"" + rel + "styles\"", "Id=\"rId2\" Type=\"" + rel + "styles\"");
    return sorted_children(std::move(excel));
}

// An element taken out of its part, with the prefixes it may use declared.
std::string declared(const std::string& element_text) {
    return "<part xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
           element_text + "</part>";
}

// Hyperlinks come in byte-wise order of their reference text (A18 before
// A3), Excel's in row order.
std::string hyperlinks_in_reference_order(std::string excel) {
    return in_reference_order(std::move(excel), "<hyperlink ", "/>", "</hyperlinks>");
}

cl::WriteCell str(std::string s, std::uint32_t style = cl::kNoStyle) { return {.value = cl::String{std::move(s)}, .style = style}; }
cl::WriteCell num(double v) { return {.value = cl::Number{v}}; }
cl::WriteCell formula(std::string f, cl::CachedValue v) {
    return {.value = cl::Box<cl::FormulaCell>(cl::FormulaCell{std::move(f), std::move(v)})};
}

// The sheetData of one sheet, strings interned in the given order first.
std::string sheet_data(const mw::Worksheet& s, const std::vector<std::string>& strings = {}) {
    pelkxl_writer::model::shared_strings::SstBuilder table;
    for (const auto& t : strings) table.intern(t);
    std::string out;
    EXPECT_TRUE(pelkxl_writer::emit::sheet_data::emit_sheet_data(out, s, pelkxl_writer::emit::sheet_data::SharedStrings::intern(table)));
    return out;
}

mw::Worksheet sheet_of(std::vector<std::tuple<std::uint32_t, std::uint32_t, cl::WriteCell>> cells) {
    mw::Worksheet s("Sheet1");
    for (auto& [r, c, cell] : cells) s.set_cell(r, c, std::move(cell));
    return s;
}

wb::Workbook book_of(std::vector<const char*> names) {
    wb::Workbook w;
    for (const char* n : names) w.sheets.emplace_back(n);
    return w;
}

pelkxl_core::cell::DateTime at(std::int32_t y, std::uint32_t m, std::uint32_t d, std::uint32_t h, std::uint32_t mi,
                               std::uint32_t sec) {
    return {{y, m, d}, h * 3600 + mi * 60 + sec, 0};
}

// Core property elements are an unordered set; Excel writes category and
// content status after the dates.
std::string with_category_before_dates(std::string excel) {
    const auto from = excel.find("<cp:category>"), to = excel.find("</cp:coreProperties>");
    const std::string tail = excel.substr(from, to - from);
    excel.erase(from, to - from);
    return replaced(std::move(excel), "<dcterms:created", tail + "<dcterms:created");
}

struct ElementCase {
    const char* file;
    const char* part;
    const char* tag;  // empty: the whole part
    std::function<std::string()> ours;
    std::function<std::string(std::string)> known;
};

std::string hyperlinks_of(const mw::Worksheet& s) {
    std::string out;
    pelkxl_writer::emit::hyperlinks::emit(out, s);
    return out;
}

}  // namespace

TEST(PackagePartsCorpus, ModelsGiveExcelsParts) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus/xlsx-excel");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (test_support::peer::run("xmllint --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no xmllint";
    namespace e = pelkxl_writer::emit;
    const std::string sheet1 = "xl/worksheets/sheet1.xml";
    const auto simple = [] { return sheet_of({{1, 1, str("Hello")}, {2, 1, num(123)}}); };
    const auto hyperlink04 = [] {
        mw::Worksheet s("Sheet1");
        const auto in = [](std::string loc, std::optional<std::string> display, std::optional<std::string> tip = {}) {
            return mw::Hyperlink{.target = std::move(loc), .display = std::move(display), .tooltip = std::move(tip), .internal = true};
        };
        s.hyperlinks["A1"] = in("Sheet2!A1", "Sheet2!A1");
        s.hyperlinks["A3"] = in("Sheet2!A1:A5", "Sheet2!A1:A5");
        s.hyperlinks["A5"] = in("'Data Sheet'!D5", "Some text");
        s.hyperlinks["E12"] = in("Sheet1!J1", "Sheet1!J1");
        s.hyperlinks["G17"] = in("Sheet2!A1", "Some text");
        s.hyperlinks["A18"] = in("Sheet2!A1", "Sheet2!A1", "Tool Tip 1");
        s.hyperlinks["A20"] = in("Sheet2!A1", "More text", "Tool Tip 2");
        return s;
    };
    const auto hyperlink05 = [] {
        wb::Workbook w = book_of({"Sheet1"});
        auto& s = w.sheets[0];
        s.hyperlinks["A1"] = {.target = "http://www.perl.org/"};
        s.hyperlinks["A3"] = {.target = "http://www.perl.org/"};
        s.hyperlinks["A5"] = {.target = "http://www.perl.org/", .tooltip = "Tool Tip"};
        s.hyperlinks["A7"] = {.target = "http://www.cpan.org/", .tooltip = "Download"};
        return w;
    };
    const auto hyperlink06 = [] {
        wb::Workbook w = book_of({"Sheet1"});
        auto& s = w.sheets[0];
        s.hyperlinks["A1"] = {.target = "file:///C:\\Temp\\foo.xlsx"};
        s.hyperlinks["A3"] = {.target = "file:///C:\\Temp\\foo.xlsx", .location = "Sheet1!A1"};
        s.hyperlinks["A5"] = {.target = "file:///C:\\Temp\\foo.xlsx", .location = "Sheet1!A1", .tooltip = "Tip"};
        return w;
    };
    const auto merged = [](std::uint32_t last_row) {
        mw::Worksheet s("Sheet1");
        for (std::uint32_t r = 2; r <= last_row; ++r)
            for (std::uint32_t c = 2; c <= 4; ++c) s.set_cell(r, c, r == 2 && c == 2 ? str("Foo", 1) : cl::WriteCell{.style = 1});
        s.merges = {{2, 2, last_row, 4}};
        return s;
    };
    const auto defined_names = [] {
        wb::Workbook w = book_of({"Sheet1", "Sheet2", "Sheet 3"});
        using K = wb::DefinedNameKind;
        w.defined_names = {
            {.name = "_Egg", .formula = "Sheet1!$A$1"},
            {.local_sheet = 0, .formula = "Sheet1!$F$1:$G$1", .hidden = true, .kind = K::FilterDatabase},
            {.name = "_Fog", .formula = "Sheet1!$A$1"},
            {.local_sheet = 1, .name = "aaa", .formula = "Sheet2!$A$1"},
            {.name = "Abc", .formula = "Sheet1!$A$1"},
            {.local_sheet = 2, .name = "Bar", .formula = "'Sheet 3'!$A$1"},
            {.local_sheet = 0, .name = "Bar", .formula = "Sheet1!$A$1"},
            {.local_sheet = 1, .name = "Bar", .formula = "Sheet2!$A$1"},
            {.name = "Baz", .formula = "0.98"},
            {.local_sheet = 0, .formula = "Sheet1!$A$1:$E$6", .kind = K::PrintArea},
        };
        return w;
    };
    const auto properties01 = [] {
        wb::Workbook w = book_of({"Sheet1"});
        auto& p = w.properties;
        p.title = "This is an example spreadsheet";
        p.subject = "With document properties";
        p.creator = "Someone";
        p.keywords = "Sample, Example, Properties";
        p.description = "Created with Perl and Excel::Writer::XLSX";
        p.category = "Example spreadsheets";
        p.content_status = "Quo";
        p.created = at(2011, 4, 7, 0, 9, 27);
        p.modified = at(2011, 4, 7, 0, 57, 58);
        p.manager = "Dr. Heinz Doofenshmirtz";
        p.company = "of Wolves";
        return w;
    };
    const std::vector<ElementCase> cases = {
        {"simple01.xlsx", "xl/worksheets/sheet1.xml", "sheetData", [&] { return sheet_data(simple()); }, without_spans},
        {"simple01.xlsx", "xl/worksheets/sheet1.xml", "dimension",
         [&] { std::string o; e::dimension::emit(o, simple()); return o; }, {}},
        {"simple01.xlsx", "xl/worksheets/sheet1.xml", "pageMargins", [&] { return e::sheet_xml::emit_tail(simple(), 0); }, {}},
        {"simple01.xlsx", "xl/workbook.xml", "sheets", [] { return e::workbook_xml::emit(book_of({"Sheet1"})); }, {}},
        {"simple01.xlsx", "docProps/core.xml", "",
         [] {
             wb::Workbook w = book_of({"Sheet1"});
             w.properties.creator = "John";
             w.properties.created = at(2011, 1, 8, 17, 55, 1);
             w.properties.modified = at(2011, 1, 8, 17, 56, 17);
             return e::doc_props::emit_core(w);
         },
         {}},
        {"simple01.xlsx", "docProps/app.xml", "TitlesOfParts", [] { return e::doc_props::emit_app(book_of({"Sheet1"})); }, {}},
        {"simple01.xlsx", "docProps/app.xml", "HeadingPairs", [] { return e::doc_props::emit_app(book_of({"Sheet1"})); }, {}},
        {"simple01.xlsx", "[Content_Types].xml", "",
         [] { return sorted_children(e::content_types::emit_with_calc_chain(book_of({"Sheet1"}), false)); }, sorted_children},
        {"simple01.xlsx", "xl/_rels/workbook.xml.rels", "",
         [] { return e::rels::emit_workbook_with_calc_chain(book_of({"Sheet1"}), false).value(); }, with_styles_before_theme},
        {"simple01.xlsx", "_rels/.rels", "", [] { return e::rels::emit_root(); }, sorted_children},
        {"types01.xlsx", sheet1.c_str(), "sheetData",
         [] { return sheet_data(sheet_of({{1, 1, str("Hello")}, {2, 1, str("123")}})); }, without_spans},
        {"types02.xlsx", sheet1.c_str(), "sheetData",
         [] {
             return sheet_data(sheet_of({{1, 1, {.value = cl::Boolean{true}}}, {2, 1, {.value = cl::Boolean{false}}}}));
         },
         without_spans},
        {"types03.xlsx", sheet1.c_str(), "sheetData", [] { return sheet_data(sheet_of({{1, 1, num(0.5)}, {2, 1, num(0.5)}})); },
         without_spans},
        {"escapes01.xlsx", sheet1.c_str(), "sheetData",
         [] {
             return sheet_data(sheet_of({{1, 1, formula("IF(1>2,0,1)", 1.0)},
                                         {2, 1, formula("CONCATENATE(\"'\",\"<>&\")", std::string("'<>&"))},
                                         {3, 1, formula("1&\"b\"", std::string("1b"))},
                                         {4, 1, formula("\"'\"", std::string("'"))},
                                         {5, 1, formula("\"\"\"\"", std::string("\""))},
                                         {6, 1, formula("\"&\" & \"&\"", std::string("&&"))},
                                         {8, 1, str("\"&<>")}}));
         },
         without_spans},
        {"utf8_01.xlsx", sheet1.c_str(), "sheetData", [] { return sheet_data(sheet_of({{1, 1, str("Это фраза на русском!")}})); },
         without_spans},
        {"utf8_03.xlsx", "xl/workbook.xml", "sheets", [] { return e::workbook_xml::emit(book_of({"Café"})); }, {}},
        {"utf8_04.xlsx", "xl/workbook.xml", "sheets", [] { return e::workbook_xml::emit(book_of({"Café & Café"})); }, {}},
        {"utf8_04.xlsx", "docProps/app.xml", "TitlesOfParts", [] { return e::doc_props::emit_app(book_of({"Café & Café"})); }, {}},
        {"utf8_05.xlsx", sheet1.c_str(), "sheetData",
         [] { return sheet_data(sheet_of({{1, 1, formula("\"Café\"", std::string("Café"))}})); }, without_spans},
        {"merge_range01.xlsx", sheet1.c_str(), "mergeCells", [&] { std::string o; e::merges::emit(o, merged(2)); return o; }, {}},
        {"merge_range01.xlsx", sheet1.c_str(), "sheetData", [&] { return sheet_data(merged(2)); }, without_spans},
        {"merge_range02.xlsx", sheet1.c_str(), "mergeCells", [&] { std::string o; e::merges::emit(o, merged(6)); return o; }, {}},
        {"merge_range02.xlsx", sheet1.c_str(), "sheetData", [&] { return sheet_data(merged(6)); }, without_spans},
        {"set_column03.xlsx", sheet1.c_str(), "cols",
         [] {
             mw::Worksheet s("Sheet1");
             s.columns[6] = {.width = 9.140625, .style = 1};
             std::string o;
             e::columns::emit(o, s);
             return o;
         },
         // A set width is always written as custom; Excel leaves customWidth out for this default-looking width.
         [](std::string excel) { return replaced(std::move(excel), "width=\"9.140625\"", "width=\"9.140625\" customWidth=\"1\""); }},
        {"defined_name01.xlsx", "xl/workbook.xml", "definedNames", [&] { return e::workbook_xml::emit(defined_names()); }, {}},
        {"defined_name01.xlsx", "xl/workbook.xml", "sheets", [&] { return e::workbook_xml::emit(defined_names()); }, {}},
        {"print_area01.xlsx", "xl/workbook.xml", "definedNames",
         [] {
             wb::Workbook w = book_of({"Sheet1"});
             w.sheets[0].print_area = "$A$1";
             return e::workbook_xml::emit(w);
         },
         {}},
        {"properties01.xlsx", "docProps/core.xml", "", [&] { return e::doc_props::emit_core(properties01()); },
         with_category_before_dates},
        {"properties01.xlsx", "docProps/app.xml", "Manager", [&] { return e::doc_props::emit_app(properties01()); }, {}},
        {"properties01.xlsx", "docProps/app.xml", "Company", [&] { return e::doc_props::emit_app(properties01()); }, {}},
        {"hyperlink01.xlsx", sheet1.c_str(), "hyperlinks",
         [] {
             mw::Worksheet s("Sheet1");
             s.hyperlinks["A1"] = {.target = "http://www.perl.org/"};
             return hyperlinks_of(s);
         },
         {}},
        {"hyperlink01.xlsx", "xl/worksheets/_rels/sheet1.xml.rels", "",
         [] {
             wb::Workbook w = book_of({"Sheet1"});
             w.sheets[0].hyperlinks["A1"] = {.target = "http://www.perl.org/"};
             return e::rels::emit_sheet(w, 0).value();
         },
         {}},
        {"hyperlink04.xlsx", sheet1.c_str(), "hyperlinks", [&] { return hyperlinks_of(hyperlink04()); }, hyperlinks_in_reference_order},
        {"hyperlink05.xlsx", sheet1.c_str(), "hyperlinks", [&] { return hyperlinks_of(hyperlink05().sheets[0]); }, {}},
        {"hyperlink05.xlsx", "xl/worksheets/_rels/sheet1.xml.rels", "", [&] { return e::rels::emit_sheet(hyperlink05(), 0).value(); },
         sorted_children},
        {"hyperlink06.xlsx", sheet1.c_str(), "hyperlinks", [&] { return hyperlinks_of(hyperlink06().sheets[0]); }, {}},
        {"hyperlink06.xlsx", "xl/worksheets/_rels/sheet1.xml.rels", "", [&] { return e::rels::emit_sheet(hyperlink06(), 0).value(); },
         sorted_children},
    };
    test_support::peer::TempDir dir("pelkxl_writer_corpus");
    int compared = 0, with_differences = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.part + " " + c.tag);
        const fs::path path = root / c.file;
        if (!fs::exists(path)) continue;
        const std::string excel = part_text(path, c.part);
        ASSERT_FALSE(excel.empty());
        const std::string tag = c.tag;
        const std::string ours = c.ours();
        if (tag.empty()) {
            compare(dir, ours, excel, c.known, with_differences);
        } else {
            const auto known = c.known;
            compare(dir, declared(element(ours, tag)), declared(element(excel, tag)),
                    known ? std::function<std::string(std::string)>([known](std::string x) {
                        const auto open = x.find('>') + 1;
                        return x.substr(0, open) + known(x.substr(open, x.size() - open - 7)) + "</part>";
                    })
                          : nullptr,
                    with_differences);
        }
        ++compared;
    }
    std::printf("package parts compared with Excel's: %d (%d with listed differences)\n", compared, with_differences);
    EXPECT_GE(compared, 30);
}
