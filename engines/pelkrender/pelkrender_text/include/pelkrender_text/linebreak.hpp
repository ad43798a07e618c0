#pragma once
// Where a text may or must be broken into lines: the default Unicode line
// breaking rules, without tailoring.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelkrender_text::linebreak {

enum class BreakKind : std::uint8_t {
    Mandatory = 0,  // the line must end here
    Allowed = 1,    // the line may end here
};

struct BreakOpportunity {
    std::uint64_t offset = 0;  // byte at which the next line would begin
    BreakKind kind = BreakKind::Allowed;
    bool operator==(const BreakOpportunity&) const = default;
};

// Strictly increasing offsets on character boundaries; never 0. A non-empty
// text ends with its length as Mandatory; the empty text gives no entry.
// Never fails: ill-formed bytes count as U+FFFD each.
std::vector<BreakOpportunity> break_opportunities(std::string_view text);

}  // namespace pelkrender_text::linebreak
