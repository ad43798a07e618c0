// Parse arbitrary formula text. A tree never exceeds the depth limit, copies
// equal their original, and the walkers and predicates run on every tree.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AllCustom custom;
    auto tree = parse(text, custom);
    if (!tree) {
        if (tree.error().empty()) std::abort();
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
    return 0;
}
