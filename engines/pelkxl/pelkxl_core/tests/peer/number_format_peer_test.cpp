// Number format display against LibreOffice's rendering of the same codes.
//
// The display rules work by format class, not by the code's tokens, so most
// codes render differently from a spreadsheet program: decimals are not fixed
// by the code, dates print in ISO form, the 1900 system's early serials follow
// Excel's day count (LibreOffice counts from 1899-12-30 throughout), percent
// keeps one decimal, and so on. Each code's row of kKnownDifferences marks the
// values where the two disagree ('x') or agree ('.'); a change on either side
// shows up as a mismatch of that row.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include "peer_util.hpp"
#include "pelkxl_core/excel_date.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/sheet.hpp"

namespace {

using namespace pelkxl_core;

const std::vector<double> kValues = {0,        1,       -1,      2.5,       0.256, 1234567.891,
                                     12345.678, 0.00012, 45292.75, -0.001, 42,    1e15};

struct CodeRow {
    const char* code;
    const char* differs;  // one mark per value
};

const CodeRow kKnownDifferences[] = {
    {"General", "...........x"},
    {"0", ".....xx.x..x"},
    {"0.00", "xxxxxxxx.xxx"},
    {"#,##0", "............"},
    {"#,##0.00", "xxxxxxxxxxxx"},
    {"\"$\"#,##0_);(\"$\"#,##0)", "xxxxxxxxxxxx"},
    {"0%", "xxxxxxxxxxxx"},
    {"0.00%", "xxxxxxxxxxxx"},
    {"0.00E+00", "xxxxxxxxxxxx"},
    {"# ?/?", "xxxxxxxxxxxx"},
    {"mm-dd-yy", "xxxxxxxxxxxx"},
    {"d-mmm-yy", "xxxxxxxxxxxx"},
    {"h:mm", "xxxxxxxxxxxx"},
    {"h:mm:ss", "xxxxxxxxxxxx"},
    {"m/d/yy h:mm", "xxxxxxxxxxxx"},
    {"#,##0_);(#,##0)", "xxxxxxxxxxxx"},
    {"[h]:mm:ss", "xxxxxxxxxxxx"},
    {"@", "...........x"},
    {"[$USD-409] 0.00", ".....xx.xx.x"},
    {"yyyy-mm-dd", "xx.xxxxxxxxx"},
    {"yyyy-mm-dd hh:mm:ss", "xxxxx..x.xxx"},
    {"#,##0.00 [$\xE2\x82\xAC-407]", "xxxxxxxxxxxx"},
    {"0.0", "xxx.xxxxxxxx"},
};

constexpr const char* kGenerate = R"PY(
import sys, openpyxl
values = [float(v) for v in open(sys.argv[2]).read().split()]
codes = [l.rstrip("\n") for l in open(sys.argv[3], encoding="utf-8")]
wb = openpyxl.Workbook()
ws = wb.active
for i, v in enumerate(values):
    for j, c in enumerate(codes):
        cell = ws.cell(row=i + 1, column=j + 1, value=v)
        cell.number_format = c
wb.save(sys.argv[1])
)PY";

std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field.push_back(c);
        }
        any = true;
    }
    if (!rows.back().empty() || !field.empty()) rows.back().push_back(std::move(field));
    if (rows.back().empty()) rows.pop_back();
    if (!any) rows.clear();
    return rows;
}

std::string ours(const std::string& code, double v) {
    cell::Cell c;
    if (!(code.size() == 7 && (code == "General"))) c.number_format = code;
    c.value = sheet::native_number_to_cell_value(c.number_format ? std::optional<std::string_view>(code)
                                                                      : std::nullopt,
                                                      false, v);
    return format::format_cell(c);
}

TEST(NumberFormatPeer, AgainstLibreOffice) {
    if (!peer::executable("/usr/bin/soffice")) GTEST_SKIP() << "soffice is not installed";
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    peer::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string values, codes;
    char buf[64];
    for (double v : kValues) {
        std::snprintf(buf, sizeof buf, "%.17g\n", v);
        values += buf;
    }
    for (const auto& row : kKnownDifferences) codes += std::string(row.code) + "\n";
    peer::write_file(dir.path() / "values.txt", values);
    peer::write_file(dir.path() / "codes.txt", codes);
    peer::write_file(dir.path() / "gen.py", kGenerate);
    const auto xlsx = dir.path() / "formats.xlsx";
    auto gen = peer::run("/usr/bin/python3 " + (dir.path() / "gen.py").string() + " " + xlsx.string() + " " +
                         (dir.path() / "values.txt").string() + " " + (dir.path() / "codes.txt").string() + " 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.out;
    // Export as shown, UTF-8, US English; a private profile keeps parallel runs apart.
    const std::string cmd = "cd " + dir.path().string() + " && /usr/bin/soffice --headless --norestore " +
                            "-env:UserInstallation=file://" + (dir.path() / "profile").string() +
                            " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,"
                            "false' --outdir " + (dir.path() / "out").string() + " " + xlsx.string() + " 2>&1";
    auto conv = peer::run(cmd);
    ASSERT_EQ(conv.status, 0) << conv.out;
    const auto rows = parse_csv(peer::read_file(dir.path() / "out" / "formats.csv"));
    ASSERT_EQ(rows.size(), kValues.size()) << conv.out;

    std::string report;
    int unexpected = 0;
    for (std::size_t j = 0; j < std::size(kKnownDifferences); ++j) {
        const auto& row = kKnownDifferences[j];
        std::string mask;
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            ASSERT_EQ(rows[i].size(), std::size(kKnownDifferences));
            const std::string mine = ours(row.code, kValues[i]);
            const std::string lo = rows[i][j];
            mask.push_back(mine == lo ? '.' : 'x');
            if (mine != lo) {
                std::snprintf(buf, sizeof buf, "%.17g", kValues[i]);
                report += std::string("  ") + row.code + " | " + buf + " | ours " + mine + " | LibreOffice " + lo + "\n";
            }
        }
        if (mask != row.differs) {
            ++unexpected;
            ADD_FAILURE() << "code " << row.code << ": differences " << mask << ", listed " << row.differs;
        }
    }
    std::cout << "Differences from LibreOffice (code | value | ours | LibreOffice):\n" << report;
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
