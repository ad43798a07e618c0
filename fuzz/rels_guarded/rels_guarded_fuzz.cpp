// Guarded reading of relationships parts; the first byte picks the source.
// An accepted part gives exactly the graph the plain parse gives; the names
// indexed beforehand give the same result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pelkxl_rels/package_guard.hpp"
#include "test_support/test_support.hpp"

namespace pg = pelkxl_rels::package_guard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unordered_set<std::string> known{
        "xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/styles.xml", "docprops/core.xml", "a b.xml",
    };
    if (size == 0) return 0;
    static constexpr std::string_view kSources[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "XL/Styles.xml"};
    std::optional<std::string_view> source;
    if (data[0] % 4 != 3) source = kSources[data[0] % 4];
    const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);
    static const pg::KnownPartIndex index(known);
    auto guarded = pg::parse_guarded_relationships(xml, source, known);
    auto indexed = pg::parse_guarded_relationships(xml, source, index);
    test_support::check(guarded.has_value() == indexed.has_value());
    if (guarded) test_support::check(*guarded == *indexed);
    else test_support::check(guarded.error() == indexed.error());
    if (guarded) {
        auto plain = pelkxl_rels::RelsGraph::parse(xml);
        test_support::check(plain.has_value() && *plain == *guarded);
    }
    // Single targets through the public checks.
    for (std::string_view mode : {"Internal", "External"}) {
        (void)pg::guard_relationship_target(source, xml, mode, known);
    }
    (void)pg::guard_external_workbook_target(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath", xml);
    return 0;
}
