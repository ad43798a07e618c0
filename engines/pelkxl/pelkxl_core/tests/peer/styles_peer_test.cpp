// The styles part reader over a styles part written by LibreOffice: every
// cell's format resolves (cellXfs -> custom or built-in code) to a code of the
// same display class as the code the cell was given.
#include <gtest/gtest.h>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "peer_util.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/ooxml.hpp"
#include "pelkxl_core/styles.hpp"

namespace {

using namespace pelkxl_core;

const char* const kCodes[] = {
    "General",         "0",          "0.00",        "#,##0",           "#,##0.00",
    "\"$\"#,##0_);(\"$\"#,##0)",      "0%",          "0.00%",           "0.00E+00",
    "# ?/?",           "mm-dd-yy",   "d-mmm-yy",    "h:mm AM/PM",      "h:mm:ss",
    "m/d/yy h:mm",     "#,##0_);[Red](#,##0)",      "[h]:mm:ss",       "mmss.0",
    "@",               "[$USD-409] 0.00",           "#,##0.00 [$\xE2\x82\xAC-407]",
    "yyyy-mm-dd\"T\"hh:mm:ss",      "0.0\" days\"", "[Blue]0.000;[Red]-0.000",
    "\xC2\xA3#,##0.00", "dd/mm/yyyy", "##0.0E+0",
};

constexpr const char* kGenerate = R"PY(
import sys, openpyxl
codes = [l.rstrip("\n") for l in open(sys.argv[2], encoding="utf-8")]
wb = openpyxl.Workbook()
ws = wb.active
for j, c in enumerate(codes):
    cell = ws.cell(row=1, column=j + 1, value=1.5)
    cell.number_format = c
wb.save(sys.argv[1])
)PY";

TEST(StylesPeer, LibreOfficeStylesPart) {
    if (!peer::executable("/usr/bin/soffice")) GTEST_SKIP() << "soffice is not installed";
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    peer::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string codes;
    for (const char* c : kCodes) codes += std::string(c) + "\n";
    peer::write_file(dir.path() / "codes.txt", codes);
    peer::write_file(dir.path() / "gen.py", kGenerate);
    const auto src = dir.path() / "made.xlsx";
    auto gen = peer::run("/usr/bin/python3 " + (dir.path() / "gen.py").string() + " " + src.string() + " " +
                         (dir.path() / "codes.txt").string() + " 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.out;
    auto conv = peer::run("cd " + dir.path().string() + " && /usr/bin/soffice --headless --norestore " +
                          "-env:UserInstallation=file://" + (dir.path() / "profile").string() +
                          " --convert-to 'xlsx:Calc Office Open XML' --outdir " + (dir.path() / "out").string() + " " +
                          src.string() + " 2>&1");
    ASSERT_EQ(conv.status, 0) << conv.out;
    const std::string package = peer::read_file(dir.path() / "out" / "made.xlsx");
    ASSERT_FALSE(package.empty()) << conv.out;
    auto archive = base::zip::Archive::open(base::share(base::to_bytes(package)));
    ASSERT_TRUE(archive);
    auto read = [&](std::string_view name) {
        auto idx = archive->find(name);
        EXPECT_TRUE(idx.has_value()) << name;
        return idx ? archive->read(*idx).value_or(base::Bytes{}) : base::Bytes{};
    };
    const base::Bytes styles_xml = read("xl/styles.xml");
    const base::Bytes sheet_xml = read("xl/worksheets/sheet1.xml");

    const auto xfs = styles::parse_cellxfs(styles_xml);
    const auto fmts = styles::parse_num_fmts(styles_xml);
    ASSERT_TRUE(fmts) << fmts.error();
    ASSERT_FALSE(xfs.empty());
    ASSERT_FALSE(fmts->empty());  // LibreOffice writes its codes as custom formats

    // Style index of each cell of row 1, in column order.
    std::vector<std::uint32_t> cell_styles;
    base::xml_pull::Reader reader(base::as_text(base::ByteView(sheet_xml)));
    while (true) {
        auto ev = reader.next();
        ASSERT_TRUE(ev) << ev.error().message;
        if (ev->kind == base::xml_pull::EventKind::Eof) break;
        if ((ev->is_start() || ev->is_empty()) && ev->local_name() == "c") {
            auto s = ooxml::attr_value(*ev, "s");
            cell_styles.push_back(s ? styles::parse_id(*s).value_or(0) : 0);
        }
    }
    ASSERT_EQ(cell_styles.size(), std::size(kCodes));
    for (std::size_t j = 0; j < std::size(kCodes); ++j) {
        ASSERT_LT(cell_styles[j], xfs.size());
        const std::uint32_t id = xfs[cell_styles[j]].num_fmt_id;
        auto it = fmts->find(id);
        const std::optional<std::string_view> code =
            it != fmts->end() ? std::optional<std::string_view>(it->second) : styles::builtin_num_fmt(id);
        ASSERT_TRUE(code.has_value()) << kCodes[j] << " -> id " << id;
        // Known difference: LibreOffice stores built-in "mmss.0" as "mm:ss.0", a time code.
        const std::string_view want = std::string_view(kCodes[j]) == "mmss.0"
                                          ? std::string_view("Time")
                                          : format::class_name(format::classify_format(kCodes[j]));
        EXPECT_EQ(format::class_name(format::classify_format(*code)), want)
            << kCodes[j] << " written by LibreOffice as " << *code;
    }
}

}  // namespace
