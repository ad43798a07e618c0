// Worksheet hazards over random XML and patch lists: an answer or one of the
// checks' errors, in either mode.
#include <cstdint>

#include "../patch_input.hpp"
#include "pelkxl_patch/transaction.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = patch_fuzz::decode(data, size);
    for (bool cached : {false, true}) {
        auto r = pelkxl_patch::transaction::preflight_hazards("s.xml", in.xml, in.patches, cached);
        if (r) continue;
        const auto& kind = r.error().kind;
        test_support::check(std::holds_alternative<pelkxl_patch::error::Rejected>(kind) ||
                            (!cached && (std::holds_alternative<pelkxl_patch::error::FormulaRange>(kind) ||
                                         std::holds_alternative<pelkxl_patch::error::MergedCell>(kind))));
        if (const auto* rej = r.error().rejected_case()) test_support::check(rej->location == "s.xml");
    }
    return 0;
}
