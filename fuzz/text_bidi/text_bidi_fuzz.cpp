// Bidi analysis of arbitrary bytes under each base direction, then lines
// chosen by the first bytes: runs cover a good line exactly once, at one level
// each; a bad line gives an error.
#include <cstdint>
#include <string_view>

#include "pelkrender_text/bidi.hpp"
#include "test_support/test_support.hpp"

namespace bidi = pelkrender_text::bidi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto dir = static_cast<bidi::BaseDirection>(data[0] % 3);
    const std::uint64_t a = data[1] | (data[2] << 8), b = data[3] | (data[4] << 8);
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
    bidi::BidiText t(text, dir);
    test_support::check(t.levels().size() == text.size() && t.classes().size() == text.size());
    std::uint64_t at = 0;
    for (const auto& p : t.paragraphs()) {
        test_support::check(p.start == at && p.end > p.start && p.level <= 1);
        at = p.end;
    }
    test_support::check(at == text.size());
    for (std::uint8_t level : t.levels()) test_support::check(level <= 126);
    for (const auto& p : t.paragraphs()) {
        auto whole = t.visual_runs(p.start, p.end);
        test_support::check(whole.has_value());
    }
    for (auto [s, e] : {std::pair{a % (text.size() + 2), b % (text.size() + 2)}, std::pair{std::uint64_t{0}, std::uint64_t(text.size())}}) {
        auto runs = t.visual_runs(s, e);
        if (!runs) {
            test_support::check(!runs.error().message().empty());
            continue;
        }
        std::uint64_t covered = 0;
        for (const auto& r : *runs) {
            test_support::check(r.start < r.end && r.start >= s && r.end <= e);
            covered += r.end - r.start;
        }
        test_support::check(covered == (s < e ? e - s : 0));
    }
    return 0;
}
