// Patching real workbooks, judged by openpyxl, LibreOffice and xmllint:
// cached values stripped and written back keep every other byte, and shared
// formulas handed off read the same in every surviving cell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkxl_patch/cache.hpp"
#include "pelkxl_patch/shared_formula.hpp"
#include "pelkxl_patch/transaction.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace xp = base::xml_pull;
namespace sh = pelkxl_patch::sheet;
namespace ct = pelkxl_patch::sheet::cell_text;
using test_support::peer::run;
using test_support::peer::TempDir;
using test_support::peer::write_file;

const fs::path kCorpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus";

// Values (data_only) or formulas of every cell, by worksheet part name.
const char* kScript = R"PY(
import sys, json, zipfile, posixpath
import xml.etree.ElementTree as ET
import openpyxl
from openpyxl.utils.datetime import to_excel
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def parts(path):
    z = zipfile.ZipFile(path)
    wb = ET.fromstring(z.read('xl/workbook.xml'))
    rels = ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))
    targets = {r.get('Id'): r.get('Target') for r in rels}
    out = {}
    for s in wb.iter('{%s}sheet' % M):
        t = targets.get(s.get('{%s}id' % R))
        if t is not None:
            out[s.get('name')] = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join('xl', t))
    return out
def read(mode, path):
    wb = openpyxl.load_workbook(path, data_only=(mode == 'values'))
    result = {}
    for name, part in parts(path).items():
        if name not in wb.sheetnames or not hasattr(wb[name], 'iter_rows'):
            continue
        cells = {}
        for row in wb[name].iter_rows():
            for c in row:
                v = c.value
                if v is None:
                    continue
                if mode == 'values':
                    if isinstance(v, bool): cells[c.coordinate] = ['b', v]
                    elif c.data_type == 'e': cells[c.coordinate] = ['e', str(v)]
                    elif isinstance(v, (int, float)): cells[c.coordinate] = ['n', float(v)]
                    elif hasattr(v, 'year') or hasattr(v, 'days') or hasattr(v, 'hour'): cells[c.coordinate] = ['n', float(to_excel(v, wb.epoch))]
                    else: cells[c.coordinate] = ['s', str(v)]
                elif hasattr(v, 'text') and hasattr(v, 'ref'): cells[c.coordinate] = v.text
                elif isinstance(v, str) and v.startswith('='): cells[c.coordinate] = v
        result[part] = cells
    return result
mode = sys.argv[1]
print(json.dumps({p: read(mode, p) for p in sys.argv[2:]}, sort_keys=True))
)PY";

bool have_peers() {
    return test_support::peer::python_has("openpyxl") && test_support::peer::executable("/usr/bin/xmllint");
}

// The cells of each file, by file path as given.
nlohmann::json python_read(const fs::path& script, const char* mode, const std::vector<fs::path>& files) {
    const fs::path log = script.parent_path() / "python.log";
    std::string list;
    for (const auto& f : files) list += " '" + f.string() + "'";
    const auto r = run("/usr/bin/python3 '" + script.string() + "' " + mode + list + " 2>'" + log.string() + "'");
    EXPECT_EQ(r.status, 0) << test_support::peer::read_file(log);
    auto parsed = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << r.out;
    return r.status == 0 && !parsed.is_discarded() ? parsed : nlohmann::json::object();
}

std::string read_part(const base::zip::Archive& archive, std::string_view name) {
    auto index = archive.index_of(name);
    EXPECT_TRUE(index) << name;
    if (!index) return {};
    auto bytes = archive.read(*index);
    EXPECT_TRUE(bytes) << name;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The package with some parts replaced; every other entry copied raw.
base::Bytes with_parts(const base::zip::Archive& archive, const std::map<std::string, std::string>& parts) {
    base::zip::Writer writer;
    for (std::size_t i = 0; i < archive.size(); ++i) {
        const auto& name = archive.entry(i).name;
        if (auto it = parts.find(name); it != parts.end()) {
            EXPECT_TRUE(writer.add({.name = name}, base::as_bytes(it->second)));
        } else {
            EXPECT_TRUE(writer.copy_raw(archive, i));
        }
    }
    EXPECT_TRUE(writer.finish());
    return writer.take_bytes();
}

struct Cell {
    sh::CellPosition position;
    std::size_t start = 0, end = 0;  // the c element
    bool has_formula = false;
    std::string prefix;
};

// Every c element with its span and whether it has a direct f child; the
// array and data-table ranges of the sheet.
struct SheetScan {
    std::vector<Cell> cells;
    std::vector<sh::A1Range> ranges;
};

SheetScan scan(std::string_view xml) {
    SheetScan out;
    xp::Reader reader(xml);
    sh::SheetCursor cursor;
    std::optional<Cell> open;
    std::size_t depth = 0;
    for (;;) {
        auto ev = reader.next();
        EXPECT_TRUE(ev);
        if (!ev || ev->kind == xp::EventKind::Eof) break;
        auto seen = cursor.observe(*ev, xml.substr(ev->end));
        EXPECT_TRUE(seen);
        if (!seen) break;
        if (ev->is_start() || ev->is_empty()) {
            if (ev->local_name() == "c" && *seen && !open) {
                Cell c{**seen, ev->start, ev->end, false, std::string(ev->prefix())};
                if (!c.prefix.empty()) c.prefix += ':';
                if (ev->is_empty()) out.cells.push_back(c);
                else {
                    open = c;
                    depth = 0;
                }
            } else if (ev->local_name() == "f") {
                if (open && depth == 0) open->has_formula = true;
                std::string t, ref;
                for (auto a : ev->attributes()) {
                    if (!a) continue;
                    if (a->name == "t") t = *a->value();
                    if (a->name == "ref") ref = *a->value();
                }
                if ((t == "array" || t == "dataTable") && !ref.empty())
                    if (auto r = sh::parse_a1_range(ref)) out.ranges.push_back(*r);
            }
            if (ev->is_start() && open && ev->start != open->start) ++depth;
        } else if (ev->is_end() && open) {
            if (depth == 0) {
                open->end = ev->end;
                out.cells.push_back(*open);
                open.reset();
            } else {
                --depth;
            }
        }
    }
    return out;
}

// The cells whose cached values a recalculation writes: formula cells and
// cells inside array or data-table ranges.
std::set<sh::CellPosition> value_targets(const SheetScan& s) {
    std::set<sh::CellPosition> out;
    for (const auto& c : s.cells) {
        bool in_range = false;
        for (const auto& r : s.ranges) in_range = in_range || r.contains(c.position);
        if (c.has_formula || in_range) out.insert(c.position);
    }
    return out;
}

// Outside the cells at `targets`, `after` is `before` byte for byte.
void expect_preserved(std::string_view before, std::string_view after, const std::set<sh::CellPosition>& targets,
                      const std::string& what) {
    auto gaps = [&](std::string_view xml) {
        std::vector<std::string_view> out;
        std::size_t at = 0;
        for (const auto& c : scan(xml).cells) {
            if (!targets.contains(c.position)) continue;
            out.push_back(xml.substr(at, c.start - at));
            at = c.end;
        }
        out.push_back(xml.substr(at));
        return out;
    };
    const auto a = gaps(before), b = gaps(after);
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << what << " stretch " << i;
}

void expect_well_formed(const fs::path& dir, const std::string& text, const std::string& what) {
    const fs::path p = dir / "part.xml";
    write_file(p, text);
    const auto r = run("/usr/bin/xmllint --noout '" + p.string() + "' 2>&1");
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
}

std::optional<ct::CachedValue> value_of(const nlohmann::json& cell) {
    if (cell.is_null()) return std::nullopt;
    const std::string kind = cell[0];
    if (kind == "n") return ct::Number{cell[1].get<double>()};
    if (kind == "b") return ct::Boolean{cell[1].get<bool>()};
    if (kind == "e") return ct::Error{cell[1].get<std::string>()};
    return ct::Text{cell[1].get<std::string>()};
}

std::vector<fs::path> value_workbooks() {
    std::vector<fs::path> out;
    for (const char* name : {"xlsx-excel/array_formula01.xlsx", "xlsx-excel/array_formula02.xlsx",
                             "xlsx-excel/array_formula03.xlsx", "xlsx-excel/array_formula04.xlsx",
                             "xlsx-excel/dynamic_array01.xlsx", "xlsx-excel/dynamic_array02.xlsx",
                             "spreadsheets-mixed/shared_formula_simple.xlsx",
                             "spreadsheets-mixed/shared_formula_reversed.xlsx",
                             "spreadsheets-mixed/issue_565_multi_axis_shared.xlsx",
                             "spreadsheets-mixed/issue_567_absolute_shared.xlsx",
                             "spreadsheets-mixed/non_monotonic_si.xlsx", "spreadsheets-mixed/column_row_ranges.xlsx",
                             "spreadsheets-mixed/errors.xlsx", "xlsx-excel-formulas/MatrixFormulaEvalTestData.xlsx",
                             "xlsx-excel-formulas/FormulaEvalTestData_Copy.xlsx"}) {
        if (fs::exists(kCorpus / name)) out.push_back(kCorpus / name);
    }
    return out;
}

// Copies of some workbooks as LibreOffice writes them.
std::vector<fs::path> libreoffice_copies(const fs::path& dir, const std::vector<fs::path>& from) {
    const fs::path out = dir / "lo";
    fs::create_directories(out);
    std::string files;
    for (const auto& f : from) files += " '" + f.string() + "'";
    const std::string profile = "-env:UserInstallation=file://" + (dir / "lo-profile").string();
    const auto r = run("timeout 300 soffice " + profile + " --headless --convert-to xlsx:\"Calc MS Excel 2007 XML\" "
                       "--outdir '" + out.string() + "'" + files + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<fs::path> made;
    for (const auto& f : from)
        if (fs::exists(out / f.filename())) made.push_back(out / f.filename());
    EXPECT_EQ(made.size(), from.size()) << r.out;
    return made;
}

// First-sheet CSV texts as LibreOffice exports them, by file name.
std::map<std::string, std::string> libreoffice_csv(const fs::path& dir, const std::vector<fs::path>& files) {
    const fs::path out = dir / "csv";
    fs::create_directories(out);
    std::string list;
    for (const auto& f : files) list += " '" + f.string() + "'";
    const std::string profile = "-env:UserInstallation=file://" + (dir.parent_path() / "lo-profile").string();
    // (the profile folder is shared with the copies made before)
    const auto r = run("timeout 300 soffice " + profile + " --headless --convert-to csv --outdir '" + out.string() +
                       "'" + list + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> texts;
    for (const auto& f : files) {
        const auto csv = out / f.filename().replace_extension(".csv");
        EXPECT_TRUE(fs::exists(csv)) << csv << "\n" << r.out;
        texts[f.filename().string()] = test_support::peer::read_file(csv);
    }
    return texts;
}

TEST(PatchPeerTest, CachedValuesStrippedAndWrittenBackKeepEveryOtherByte) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus not present at " << kCorpus;
    if (!have_peers()) GTEST_SKIP() << "openpyxl or xmllint not installed";
    TempDir tmp("pelk_patch_peer");
    ASSERT_TRUE(tmp.ok());
    const fs::path script = tmp.path() / "cells.py";
    write_file(script, kScript);

    auto workbooks = value_workbooks();
    ASSERT_FALSE(workbooks.empty());
    const bool have_lo = run("command -v soffice >/dev/null 2>&1").status == 0;
    if (have_lo) {
        auto lo = libreoffice_copies(tmp.path(), {workbooks[0], workbooks[4], workbooks[6], workbooks[8]});
        workbooks.insert(workbooks.end(), lo.begin(), lo.end());
    }

    // Copies under unique names, for one LibreOffice run over each set.
    const fs::path originals = tmp.path() / "originals", restored = tmp.path() / "restored";
    fs::create_directories(originals);
    fs::create_directories(restored);
    std::vector<std::string> names;
    std::size_t patched_cells = 0;
    const auto all_values = python_read(script, "values", workbooks);
    std::vector<std::pair<fs::path, fs::path>> written;  // original, stripped or restored copy
    for (std::size_t w = 0; w < workbooks.size(); ++w) {
        const fs::path& file = workbooks[w];
        SCOPED_TRACE(file.string());
        const auto bytes = test_support::corpus::read_bytes(file);
        auto archive = base::zip::Archive::open(base::ByteView(bytes));
        ASSERT_TRUE(archive);
        const auto& values = all_values[file.string()];
        std::map<std::string, std::string> stripped_parts, restored_parts;
        for (const auto& [part, cells] : values.items()) {
            const std::string xml = read_part(*archive, part);
            const auto targets = value_targets(scan(xml));
            if (targets.empty()) continue;
            std::vector<sh::CellPatch> strip, restore;
            for (const auto& p : targets) {
                strip.push_back({std::nullopt, sh::CellPayload{sh::Formula{std::nullopt}}, p.row, p.column});
                const std::string a1 = sh::a1_text(p.column, p.row);
                restore.push_back({std::nullopt,
                                   sh::CellPayload{sh::Formula{cells.contains(a1) ? value_of(cells[a1]) : std::nullopt}},
                                   p.row, p.column});
            }
            ASSERT_TRUE(pelkxl_patch::transaction::preflight_hazards(part, xml, restore, true)) << part;
            auto stripped = pelkxl_patch::cache::patch_formula_caches(xml, strip);
            ASSERT_TRUE(stripped) << part << ": " << stripped.error().to_string();
            auto back = pelkxl_patch::cache::patch_formula_caches(*stripped, restore);
            ASSERT_TRUE(back) << part << ": " << back.error().to_string();
            expect_preserved(xml, *stripped, targets, part + " stripped");
            expect_preserved(xml, *back, targets, part + " restored");
            expect_well_formed(tmp.path(), *stripped, part + " stripped");
            expect_well_formed(tmp.path(), *back, part + " restored");
            stripped_parts[part] = std::move(*stripped);
            restored_parts[part] = std::move(*back);
            patched_cells += targets.size();
        }
        if (restored_parts.empty()) continue;
        const fs::path dir = tmp.path() / ("book" + std::to_string(w));
        fs::create_directories(dir / "stripped");
        fs::create_directories(dir / "restored");
        const auto stripped_file = dir / "stripped" / file.filename();
        const auto restored_file = dir / "restored" / file.filename();
        const auto s = with_parts(*archive, stripped_parts), r = with_parts(*archive, restored_parts);
        write_file(stripped_file, std::string(s.begin(), s.end()));
        write_file(restored_file, std::string(r.begin(), r.end()));

        written.emplace_back(stripped_file, file);
        written.emplace_back(restored_file, file);
        const std::string unique = std::to_string(w) + "_" + file.filename().string();
        fs::copy_file(file, originals / unique);
        fs::copy_file(restored_file, restored / unique);
        names.push_back(unique);
    }
    EXPECT_GT(patched_cells, 1000u);

    // openpyxl reads every value back; the stripped copies lack the written ones.
    std::vector<fs::path> copies;
    for (const auto& [copy, _] : written) copies.push_back(copy);
    const auto read_back = python_read(script, "values", copies);
    for (const auto& [copy, original] : written) {
        if (copy.parent_path().filename() == "restored")
            EXPECT_EQ(read_back[copy.string()], all_values[original.string()]) << copy;
        else
            EXPECT_NE(read_back[copy.string()], all_values[original.string()]) << copy;
    }

    if (!have_lo) GTEST_SKIP() << "LibreOffice not installed";
    std::vector<fs::path> a_files, b_files;
    for (const auto& n : names) {
        a_files.push_back(originals / n);
        b_files.push_back(restored / n);
    }
    const auto a = libreoffice_csv(originals, a_files);
    const auto b = libreoffice_csv(restored, b_files);
    for (const auto& n : names) EXPECT_EQ(a.at(n), b.at(n)) << n;
}

// Groups of shared formulas: every member's position and whether it is the master.
std::map<std::string, std::vector<std::pair<sh::CellPosition, bool>>> shared_groups(std::string_view xml) {
    std::map<std::string, std::vector<std::pair<sh::CellPosition, bool>>> out;
    xp::Reader reader(xml);
    std::optional<sh::CellPosition> cell;
    std::optional<std::pair<std::string, sh::CellPosition>> open;
    bool text = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xp::EventKind::Eof) break;
        if ((ev->is_start() || ev->is_empty()) && ev->local_name() == "c") {
            cell.reset();
            for (auto a : ev->attributes())
                if (a && a->name == "r")
                    if (auto r = sh::parse_a1_range(*a->value())) cell = r->first();
        } else if ((ev->is_start() || ev->is_empty()) && ev->local_name() == "f" && cell) {
            std::string t, si;
            for (auto a : ev->attributes()) {
                if (a && a->name == "t") t = *a->value();
                if (a && a->name == "si") si = *a->value();
            }
            if (t != "shared") continue;
            if (ev->is_empty()) out[si].push_back({*cell, false});
            else {
                open = {si, *cell};
                text = false;
            }
        } else if (ev->kind == xp::EventKind::Text && open) {
            text = true;
        } else if (ev->is_end() && ev->local_name() == "f" && open) {
            out[open->first].push_back({open->second, text});
            open.reset();
        }
    }
    return out;
}

// The worksheet with each edited cell replaced by a constant, as the caller
// of the hand-off then writes its edits.
std::string overwrite_cells(std::string_view xml, const std::set<sh::CellPosition>& edited) {
    std::string out;
    std::size_t at = 0;
    for (const auto& c : scan(xml).cells) {
        if (!edited.contains(c.position)) continue;
        out.append(xml.substr(at, c.start - at));
        out += "<" + c.prefix + "c r=\"" + sh::a1_text(c.position.column, c.position.row) + "\"><" + c.prefix +
               "v>7</" + c.prefix + "v></" + c.prefix + "c>";
        at = c.end;
    }
    out.append(xml.substr(at));
    return out;
}

TEST(PatchPeerTest, SharedFormulaHandOffKeepsSurvivingFormulas) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus not present at " << kCorpus;
    if (!have_peers()) GTEST_SKIP() << "openpyxl or xmllint not installed";
    TempDir tmp("pelk_patch_handoff");
    ASSERT_TRUE(tmp.ok());
    const fs::path script = tmp.path() / "cells.py";
    write_file(script, kScript);

    std::vector<fs::path> files;
    for (const char* name :
         {"spreadsheets-mixed/shared_formula_simple.xlsx", "spreadsheets-mixed/shared_formula_reversed.xlsx",
          "spreadsheets-mixed/issue_565_multi_axis_shared.xlsx", "spreadsheets-mixed/issue_567_absolute_shared.xlsx",
          "spreadsheets-mixed/non_monotonic_si.xlsx", "spreadsheets-mixed/column_row_ranges.xlsx",
          "spreadsheets-mixed/issue446.xlsx", "spreadsheets-mixed/issue_553.xlsx",
          "spreadsheets-mixed/shared_formula_bench.xlsx", "spreadsheets-mixed/table_with_insertrow_attribute.xlsx",
          "spreadsheets-mixed/pivots.xlsx", "xlsx-excel-formulas/ElapsedFormatTests.xlsx",
          "xlsx-excel-formulas/GeneralFormatTests.xlsx", "xlsx-excel-formulas/NumberFormatTests.xlsx",
          "xlsx-excel-formulas/FormulaEvalTestData_Copy.xlsx"}) {
        if (fs::exists(kCorpus / name)) files.push_back(kCorpus / name);
    }
    const auto before = python_read(script, "formulas", files);

    struct Edited {
        fs::path original, copy;
        bool masters;
        std::map<std::string, std::set<sh::CellPosition>> cells;  // by part
    };
    std::vector<Edited> edited_books;
    std::size_t handed_off = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const auto bytes = test_support::corpus::read_bytes(file);
        auto archive = base::zip::Archive::open(base::ByteView(bytes));
        ASSERT_TRUE(archive);
        // Edit every master, then (a second copy) the last member of every group.
        for (bool masters : {true, false}) {
            Edited book{file, {}, masters, {}};
            std::map<std::string, std::string> parts;
            for (const auto& [part, _] : before[file.string()].items()) {
                const std::string xml = read_part(*archive, part);
                if (xml.find("shared") == std::string::npos) continue;
                std::set<sh::CellPosition> edited;
                for (const auto& [si, members] : shared_groups(xml)) {
                    if (members.size() < 2) continue;
                    for (const auto& [pos, master] : members)
                        if (masters ? master : pos == members.back().first) edited.insert(pos);
                }
                if (edited.empty()) continue;
                auto r = pelkxl_patch::shared_formula::handoff_shared_formulas(
                    xml, [&](std::uint32_t row, std::uint32_t column) { return edited.contains({row, column}); });
                ASSERT_TRUE(r) << part << ": " << r.error().to_string();
                ASSERT_FALSE(r->is_borrowed()) << part;
                parts[part] = overwrite_cells(r->view(), edited);
                expect_well_formed(tmp.path(), parts[part], part);
                handed_off += edited.size();
                book.cells[part] = std::move(edited);
            }
            if (parts.empty()) continue;
            const fs::path out = tmp.path() / ("book" + std::to_string(edited_books.size()));
            fs::create_directories(out);
            const auto written = with_parts(*archive, parts);
            book.copy = out / file.filename();
            write_file(book.copy, std::string(written.begin(), written.end()));
            edited_books.push_back(std::move(book));
        }
    }

    std::vector<fs::path> copies;
    for (const auto& b : edited_books) copies.push_back(b.copy);
    auto after = python_read(script, "formulas", copies);
    for (auto& book : edited_books) {
        SCOPED_TRACE(book.copy.string() + (book.masters ? " (masters edited)" : " (last members edited)"));
        for (const auto& [part, cells] : before[book.original.string()].items()) {
            auto& now = after[book.copy.string()][part];
            for (const auto& [a1, formula] : cells.items()) {
                const auto pos = sh::parse_a1_range(a1)->first();
                if (book.cells.contains(part) && book.cells[part].contains(pos)) {
                    EXPECT_FALSE(now.contains(a1)) << part << "!" << a1;
                    continue;
                }
                EXPECT_EQ(now.value(a1, std::string("(none)")), formula.get<std::string>()) << part << "!" << a1;
            }
        }
    }
    EXPECT_GT(handed_off, 100u);
}

}  // namespace
