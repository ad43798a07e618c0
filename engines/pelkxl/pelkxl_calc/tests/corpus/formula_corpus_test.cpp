// Every formula of the outside corpus workbooks parses (apart from the
// reviewed refusals listed in refusals.txt) and parses to the same tree as
// its storage form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "base/ascii.hpp"
#include "base/zip.hpp"
#include "pelkxl_calc/graph/dependency_graph.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_formula/reference.hpp"
#include "shared_formula_text.hpp"
#include "test_support/corpus.hpp"

namespace {

namespace fs = std::filesystem;
namespace ref = pelkxl_formula::reference;

struct Formula {
    std::string where;  // book/part!cell
    std::string text;
};

// Formulas of one worksheet part, shared formulas completed per cell.
void sheet_formulas(const std::string& where, const base::Bytes& part, std::vector<Formula>& out) {
    pugi::xml_document doc;
    if (!doc.load_buffer(part.data(), part.size())) return;
    struct Master {
        std::string text;
        ref::CellRef at;
    };
    std::map<std::string, Master> masters;
    for (pugi::xml_node row : doc.document_element().child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            pugi::xml_node f = c.child("f");
            if (!f) continue;
            const std::string cell = c.attribute("r").value();
            const std::string type = f.attribute("t").value();
            std::string text = f.text().get();
            if (type == "dataTable") continue;
            auto at = ref::parse_cell(cell);
            if (type == "shared") {
                const std::string si = f.attribute("si").value();
                if (!text.empty()) {
                    if (at) masters[si] = {text, *at};
                } else {
                    auto m = masters.find(si);
                    if (m == masters.end() || !at) continue;
                    auto moved = calc_corpus::moved_shared_formula(m->second.text, m->second.at, *at);
                    if (!moved) continue;
                    text = std::move(*moved);
                }
            }
            if (text.empty()) continue;
            out.push_back({where + "!" + cell, text});
        }
    }
}

std::vector<Formula> corpus_formulas(const fs::path& root) {
    std::vector<Formula> out;
    for (const char* sub : {"xlsx-excel", "xlsx-excel-formulas", "spreadsheets-mixed"}) {
        for (const auto& file : test_support::corpus::files_with(root / sub, {".xlsx", ".xlsm"})) {
            base::Bytes bytes = test_support::corpus::read_bytes(file);
            auto archive = base::zip::Archive::open(base::share(std::move(bytes)));
            if (!archive) continue;
            for (const auto& entry : archive->entries()) {
                const std::string& name = entry.name;
                if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml") ||
                    name.find("_rels") != std::string::npos) {
                    continue;
                }
                auto part = archive->read(entry.index, 256u << 20);
                if (!part) continue;
                sheet_formulas(std::string(sub) + "/" + file.filename().string() + "/" + name, *part, out);
            }
        }
    }
    return out;
}

// The text as shown to users: the storage prefixes removed outside string literals.
std::string display_form(std::string_view text) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') in_string = !in_string;
        if (!in_string) {
            bool cut = false;
            for (std::string_view p : {"_xlfn.", "_xlws.", "_xlpm."}) {
                if (text.size() - i >= p.size() && base::ascii::equals_ignore_case(text.substr(i, p.size()), p)) {
                    i += p.size();
                    cut = true;
                    break;
                }
            }
            if (cut) continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

// Reviewed refusals: "where<TAB>message" lines; "#" lines give the reasons.
std::set<std::string> reviewed_refusals() {
    std::set<std::string> out;
    std::ifstream in("tests/corpus/refusals.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        out.insert(line);
    }
    return out;
}

TEST(FormulaCorpus, ParsesAndMatchesStorageForm) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    const auto formulas = corpus_formulas(root);
    std::set<std::string> refused;
    std::size_t parsed = 0, rewritten = 0;
    for (const Formula& f : formulas) {
        auto tree = pelkxl_calc::parser::parse(f.text);
        if (!tree) {
            refused.insert(f.where + "\t" + tree.error());
            continue;
        }
        ++parsed;
        // The storage form of the shown text reads as the text itself.
        const std::string shown = display_form(f.text);
        const auto storage = pelkxl_core::formula_prefix::storage_formula(shown);
        if (storage.text() != shown) ++rewritten;
        auto stored = pelkxl_calc::parser::parse(storage.text());
        ASSERT_TRUE(stored) << f.where << ": " << f.text << " -> " << storage.text() << ": " << stored.error();
        EXPECT_EQ(*tree, *stored) << f.where << ": " << f.text << " -> " << storage.text();
    }
    const auto reviewed = reviewed_refusals();
    std::vector<std::string> unexpected, gone;
    std::set_difference(refused.begin(), refused.end(), reviewed.begin(), reviewed.end(), std::back_inserter(unexpected));
    std::set_difference(reviewed.begin(), reviewed.end(), refused.begin(), refused.end(), std::back_inserter(gone));
    for (const auto& u : unexpected) ADD_FAILURE() << "refusal not reviewed: " << u;
    for (const auto& g : gone) ADD_FAILURE() << "reviewed refusal no longer happens: " << g;
    std::printf("corpus formulas: %zu, parsed %zu, refused %zu, storage form differs for %zu\n", formulas.size(),
                parsed, refused.size(), rewritten);
    EXPECT_GT(parsed, 0u);
}

// Distinct cells a record covers, cell by cell: every cell of the bounded
// ranges, and each single cell outside every range. Nothing when that would
// mean listing more than `limit` cells.
std::optional<std::uint64_t> brute_count(const pelkxl_calc::graph::FormulaReferences& refs, std::uint64_t limit) {
    using namespace pelkxl_calc::graph;
    std::uint64_t area = 0;
    for (const auto& r : refs.ranges)
        if (!r.whole_column() && !r.whole_row())
            area += std::uint64_t{r.last_row - r.first_row + 1} * (r.last_column - r.first_column + 1);
    if (area > limit) return std::nullopt;
    std::set<CellId> cells;
    for (const auto& r : refs.ranges) {
        if (r.whole_column() || r.whole_row()) continue;
        for (std::uint32_t row = r.first_row; row <= r.last_row; ++row)
            for (std::uint32_t col = r.first_column; col <= r.last_column; ++col)
                cells.insert(CellId(r.sheet, row, static_cast<std::uint16_t>(col)));
    }
    for (CellId c : refs.cells)
        if (std::none_of(refs.ranges.begin(), refs.ranges.end(), [&](const CellRange& r) { return r.contains(c); }))
            cells.insert(c);
    return cells.size();
}

// Every formula of each corpus book registered in one graph, one by one and in bulk.
TEST(FormulaCorpus, RegistersEveryFormulaInTheGraph) {
    using namespace pelkxl_calc::graph;
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    std::map<std::string, std::vector<Formula>> books;
    for (Formula& f : corpus_formulas(root)) books[f.where.substr(0, f.where.find("/xl/"))].push_back(std::move(f));
    std::size_t registered = 0, counted = 0;
    for (const auto& [book, formulas] : books) {
        DependencyGraph one;
        DependencyGraph bulk;
        std::vector<BulkFormulaRegistration> regs;
        std::set<CellId> seen;
        for (const Formula& f : formulas) {
            const auto bang = f.where.rfind('!');
            const std::string sheet = f.where.substr(book.size() + 1, bang - book.size() - 1);
            auto cell = one.cell_from_reference(f.where.substr(bang + 1), sheet);
            ASSERT_TRUE(cell) << f.where;
            if (!seen.insert(*cell).second) continue;
            const std::string text = "=" + f.text;
            one.insert_node(*cell, FormulaText(text), one.extract_references(text, sheet, nullptr));
            BulkFormulaRegistration r;
            r.cell = *cell;
            r.text = FormulaText(text);
            auto parsed = std::make_shared<ParsedFormula>();
            if (auto tree = pelkxl_calc::parser::parse(text)) parsed->expr = std::move(*tree);
            r.parsed = std::move(parsed);
            regs.push_back(std::move(r));
            ++registered;
        }
        for (const auto& name : one.sheet_names()) ASSERT_TRUE(bulk.intern_sheet(name));
        auto loaded = bulk.add_formulas_bulk(std::move(regs), {});
        ASSERT_TRUE(loaded) << book << ": " << loaded.error().message;
        ASSERT_EQ(one.budget_error(), std::nullopt) << book;
        ASSERT_EQ(bulk.nodes().size(), one.nodes().size());
        for (std::size_t i = 0; i < one.nodes().size(); ++i) {
            const auto& refs = one.nodes()[i].references;
            EXPECT_EQ(bulk.nodes()[i].references, refs) << book << " " << one.public_name(static_cast<FormulaId>(i));
            if (auto brute = brute_count(refs, 2000000)) {
                EXPECT_EQ(reference_text::count_dependency_cells(refs), *brute)
                    << book << " " << one.public_name(static_cast<FormulaId>(i));
                ++counted;
            }
        }
        EXPECT_TRUE(one.cycles_for_ids(one.public_order())) << book;
        EXPECT_TRUE(one.cyclic_region_order()) << book;
        EXPECT_TRUE(structure_shift::affected_formula_cells(one, {one.formula_cells().front()})) << book;
    }
    std::printf("graph corpus: %zu books, %zu formulas registered, %zu counts checked\n", books.size(), registered,
                counted);
}

}  // namespace
