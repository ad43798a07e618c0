// Reads the input as outline JSON. A path that reads and validates writes
// back to text that reads to the same path; bounds and placement accept it.
#include <cstdint>
#include <string_view>

#include "pelkrender_geometry/path_json.hpp"
#include "test_support/test_support.hpp"

using namespace pelkrender_geometry::path_json;
using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    auto path = from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!path || !path->validate()) return 0;
    auto again = from_json(to_json(*path));
    check(again.has_value() && *again == *path);
    (void)path->bounds();
    Path placed = apply_xfrm(*path, true, false, {10, 20}, {300, 200}, 33);
    check(placed.w == 0 && placed.h == 0 && placed.subpaths.size() == path->subpaths.size());
    (void)to_local(placed, std::nullopt);
    return 0;
}
