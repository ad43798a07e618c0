// The XML preflight of one document under a small depth limit. A document it
// passes has one root, and the same bytes pass again with a fresh budget.
#include <cstddef>
#include <cstdint>

#include "pelkxl_reader/xlsx/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelkxl_reader::xlsx::attributes::XmlDocumentBudget;
    const base::ByteView bytes(data, size);
    XmlDocumentBudget budget{.limit = 32};
    auto first = pelkxl_reader::xlsx::archive::preflight_xml_bytes(bytes, budget);
    if (!first) return 0;
    if (budget.roots != 1 || budget.depth != 0) __builtin_trap();
    XmlDocumentBudget again{.limit = 32};
    if (!pelkxl_reader::xlsx::archive::preflight_xml_bytes(bytes, again)) __builtin_trap();
    return 0;
}
