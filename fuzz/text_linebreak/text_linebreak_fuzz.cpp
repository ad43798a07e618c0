// Break opportunities of arbitrary bytes: increasing offsets, never 0, the
// text's length last and mandatory.
#include <cstdint>
#include <string_view>

#include "pelkrender_text/linebreak.hpp"
#include "test_support/test_support.hpp"

namespace lb = pelkrender_text::linebreak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto breaks = lb::break_opportunities(text);
    if (text.empty()) {
        test_support::check(breaks.empty());
        return 0;
    }
    std::uint64_t last = 0;
    for (const auto& b : breaks) {
        test_support::check(b.offset > last && b.offset <= text.size());
        last = b.offset;
    }
    test_support::check(breaks.back().offset == text.size() && breaks.back().kind == lb::BreakKind::Mandatory);
    return 0;
}
