// Part names and media types through their grammars, and the input's lines as
// an entry list through the package guard.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/test_support.hpp"
#include "pelkxl_rels/opc_grammar/media_type.hpp"
#include "pelkxl_rels/opc_grammar/part_name.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace og = pelkxl_rels::opc_grammar;
namespace pg = pelkxl_rels::package_guard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto name = og::PartName::parse(text)) {
        test_support::check(name->uri().size() >= text.size());
        // The URI form is itself a part name, unchanged.
        auto again = og::PartName::parse(name->uri());
        test_support::check(again && again->uri() == name->uri());
    } else {
        test_support::check(!name.error().position || *name.error().position < text.size());
    }

    if (auto mt = og::MediaType::parse(text)) {
        test_support::check(mt->text == text && mt->type_end < mt->subtype_end && mt->subtype_end <= text.size());
    } else {
        test_support::check(!mt.error().position || *mt.error().position < text.size());
    }

    if (auto n = pg::normalized_part_name(text)) {
        test_support::check(pg::is_safe_relative_path(*n));
    }

    std::vector<pg::ZipEntryMetadata> entries;
    std::size_t at = 0;
    std::uint64_t size_seed = 1;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        size_seed = size_seed * 31 + (nl - at);
        entries.push_back({text.substr(at, nl - at), size_seed % 5000, size_seed % 7});
        at = nl + 1;
    }
    pg::PackageLimits limits{.max_entries = 64, .max_entry_bytes = 4000, .max_total_bytes = 40000,
                             .max_compression_ratio = 900};
    (void)pg::guard_parts_with_limits(entries, limits).code();
    (void)pg::known_part_names(entries);
    (void)pg::zip_entry_part_name(text);
    return 0;
}
