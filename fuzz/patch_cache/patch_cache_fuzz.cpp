// Cached-value patching over random XML and patch lists: a Rejected error, or
// a worksheet that reads as XML again and grows only by the written cells
// (a number in positional notation takes up to some 330 digits).
#include <cstdint>

#include "../patch_input.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_patch/cache.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = patch_fuzz::decode(data, size);
    auto r = pelkxl_patch::cache::patch_formula_caches(in.xml, in.patches);
    if (!r) {
        test_support::check(r.error().rejected_case() != nullptr && r.error().rejected_case()->location.empty());
        return 0;
    }
    test_support::check(r->size() <= in.xml.size() + in.patches.size() * 1024);
    base::xml_pull::Reader reader(*r);
    for (;;) {
        auto ev = reader.next();
        test_support::check(ev.has_value());
        if (ev->kind == base::xml_pull::EventKind::Eof) break;
    }
    if (in.patches.empty()) test_support::check(*r == in.xml);
    return 0;
}
