// Reads the input as custom geometry XML. What reads is written again and
// the written text reads back (rounding may only push a value out of range).
#include <cstdint>
#include <string_view>

#include "pelkrender_geometry/cust_geom.hpp"
#include "test_support/test_support.hpp"

using namespace pelkrender_geometry;
using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    auto path = cust_geom::parse_cust_geom(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!path) {
        check(!path.error().to_string().empty());
        return 0;
    }
    for (std::string_view prefix : {"a", ""}) {
        auto again = cust_geom::parse_cust_geom(cust_geom::path_to_cust_geom_xml(*path, prefix));
        check(again.has_value() || again.error() == path_json::PathError::bad_command());
        if (again) check(again->subpaths.size() == path->subpaths.size());
    }
    return 0;
}
