// Parse arbitrary formula text. A tree never exceeds the depth limit, copies
// equal their original, and the walkers and predicates run on every tree.
// Each text is also registered in a small formula graph, one by one and in
// bulk, which then answers orders, cycles and one closure.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "pelkxl_calc/graph/dependency_graph.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc::parser;

class AllCustom final : public CustomFunctionNames {
public:
    bool is_custom_function(std::string_view name) const override { return !name.empty() && name[0] == 'Q'; }
    void function_met(std::string_view name, bool custom) override {
        if (custom != is_custom_function(name)) std::abort();
    }
};

namespace graph = pelkxl_calc::graph;

// Asks the graph everything that reads its edge index.
void query(const graph::DependencyGraph& g) {
    const bool over = g.budget_error().has_value();
    auto cycles = g.cycles_for_ids(g.public_order());
    auto regions = g.cyclic_region_order();
    auto order = g.topological_order_without_cycles();
    auto affected = graph::structure_shift::affected_formula_cells(g, {"Sheet1!A1", "Sheet1!C3"});
    if (cycles.has_value() == over || regions.has_value() == over || order.has_value() == over ||
        affected.has_value() == over)
        std::abort();
    const auto mask = graph::structure_shift::affected_formula_mask(g, {graph::CellId(0, 1, 2)}, nullptr,
                                                                    {graph::CellId(0, 3, 3)});
    if (mask.size() != g.nodes().size()) std::abort();
    (void)g.formulas();
}

void register_in_graphs(std::string_view text, std::optional<Expr> tree) {
    const graph::NameTable names = {{"Name", "=Sheet1!B2:C3"}, {"Self", "=Self+A1"}};
    graph::DependencyGraph one;
    if (!one.intern_sheet("Sheet1") || !one.intern_sheet("Sheet2")) std::abort();
    one.set_budget_limits({40, 400, 64});
    graph::DependencyGraph bulk = one;
    for (const char* fixed : {"A1", "B2", "C4"}) {
        const std::string formula = std::string("=SUM(A1:C3)+") + fixed;
        one.insert_node(*one.cell_from_reference(fixed, "Sheet1"), graph::FormulaText(formula),
                        one.extract_references(formula, "Sheet1", &names));
    }
    const auto at = *one.cell_from_reference("C3", "Sheet1");
    one.insert_node(at, graph::FormulaText(std::string(text)), one.extract_references(text, "Sheet1", &names));
    query(one);

    std::vector<graph::BulkFormulaRegistration> regs(2);
    regs[0].cell = graph::CellId(0, 1, 1);
    regs[0].text = graph::FormulaText("=C3+1");
    auto parsed = std::make_shared<graph::ParsedFormula>();
    parsed->expr = std::move(tree);
    parsed->scalar = true;
    regs[0].parsed = parsed;
    regs[1].cell = at;
    regs[1].text = graph::FormulaText(std::string(text));
    regs[1].parsed = parsed;
    regs[1].bare_text = true;
    if (auto loaded = bulk.add_formulas_bulk(std::move(regs), {{graph::SheetId{0}, names}}); loaded) query(bulk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AllCustom custom;
    auto tree = parse(text, custom);
    if (!tree) {
        if (tree.error().empty()) std::abort();
        register_in_graphs(text, std::nullopt);
        return 0;
    }
    if (depth(*tree) > MAX_FORMULA_AST_DEPTH) std::abort();
    const Expr copy = *tree;
    if (!(copy == *tree)) std::abort();
    (void)tree->yields_scalar();
    (void)tree->is_plain_arithmetic();
    (void)tree->calls_dynamic_array_function();
    const Expr replaced = tree->replace_reference_texts({{"A1", "B2"}});
    if (depth(replaced) != depth(*tree)) std::abort();
    register_in_graphs(text, std::move(*tree));
    return 0;
}
