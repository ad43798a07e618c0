// Relationships parts parsed; a graph that serialises reads back the same.
#include <cstdint>
#include <string_view>

#include "pelkxl_rels/rels.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto graph = pelkxl_rels::RelsGraph::parse(text);
    if (!graph) return 0;
    for (const auto& rel : graph->rels()) {
        test_support::check(graph->get(rel.id.text()) != nullptr);
        if (auto n = rel.id.numeric_suffix()) test_support::check(*n < graph->next_id() || *n == 4294967295u);
    }
    auto written = graph->serialize();
    if (!written) return 0;
    auto again = pelkxl_rels::RelsGraph::parse(*written);
    test_support::check(again.has_value());
    test_support::check(*again == *graph);
    return 0;
}
