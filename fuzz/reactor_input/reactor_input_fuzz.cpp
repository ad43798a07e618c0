// Input budget checks on any bytes: image headers, package entry headers and
// the expanded-size estimate.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <variant>

#include "pelkrender_reactor/budget.hpp"
#include "test_support/test_support.hpp"

namespace budget = pelkrender_reactor::budget;

using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView input(data, size);

    const budget::ImageHeader header = budget::image_dimensions(input);
    auto checked = budget::check_input(input);
    if (!checked) {
        const auto tag = checked.error().tag();
        check(tag == 0 || tag == 3);
        check(checked.error().to_string().starts_with(checked.error().code()));
    }
    // An image header decides before anything else.
    if (std::holds_alternative<budget::ImageHeaderInvalid>(header)) {
        check(!checked && checked.error().tag() == 3);
    } else if (const auto* d = std::get_if<budget::Dimensions>(&header)) {
        if (std::uint64_t{d->width} * d->height > budget::kImagePixelLimit) check(!checked && checked.error().tag() == 0);
    }

    // The estimate is the whole total or nothing.
    const std::uint64_t total = budget::expanded_size_within(input, std::numeric_limits<std::uint64_t>::max());
    for (std::uint64_t limit : {std::uint64_t{0}, total / 2, total - (total > 0), total}) {
        const std::uint64_t got = budget::expanded_size_within(input, limit);
        check(got == 0 || (got == total && got <= limit));
    }
    check(budget::expanded_size_within(input, total) == total);
    return 0;
}
