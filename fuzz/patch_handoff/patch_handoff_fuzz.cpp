// Shared-formula hand-off over random XML and edited cells: a Rejected error,
// the input itself, or a worksheet that reads as XML again.
#include <cstdint>
#include <set>

#include "../patch_input.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_patch/shared_formula.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = patch_fuzz::decode(data, size);
    std::set<std::pair<std::uint32_t, std::uint32_t>> edited;
    for (const auto& p : in.patches) edited.insert({p.row, p.column});
    auto r = pelkxl_patch::shared_formula::handoff_shared_formulas(
        in.xml, [&](std::uint32_t row, std::uint32_t column) { return edited.contains({row, column}); });
    if (!r) {
        test_support::check(r.error().rejected_case() != nullptr && r.error().rejected_case()->location.empty());
        return 0;
    }
    if (r->is_borrowed()) {
        test_support::check(r->view().data() == in.xml.data());
        return 0;
    }
    base::xml_pull::Reader reader(r->view());
    for (;;) {
        auto ev = reader.next();
        test_support::check(ev.has_value());
        if (ev->kind == base::xml_pull::EventKind::Eof) break;
    }
    return 0;
}
