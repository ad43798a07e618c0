// Both readings of "[Content_Types].xml", their indexes and lookups of the
// declared names.
#include <cstdint>
#include <string_view>

#include "test_support/test_support.hpp"
#include "pelkxl_rels/content_types.hpp"
#include "pelkxl_rels/opc_compliance.hpp"

namespace ct = pelkxl_rels::content_types;
namespace oc = pelkxl_rels::opc_compliance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto decl = ct::ContentTypesDeclarations::parse(text)) {
        auto names = *decl;
        auto index = ct::ContentTypesIndex::from_declarations(std::move(*decl));
        for (const auto& [name, type] : names.overrides) {
            // The first override of a name answers unless an earlier one shares its key.
            test_support::check(index.resolve_content_type(name).has_value());
            (void)index.resolve_image_format(name);
        }
        for (const auto& [ext, type] : names.defaults) (void)index.resolve_content_type("/a." + ext);
    }

    if (auto parsed = oc::parse_content_types(text)) {
        if (auto index = oc::ContentTypeIndex::create(*parsed)) {
            for (const auto& [name, type] : parsed->overrides) {
                auto got = index->content_type(name);
                test_support::check(got && *got == type);
            }
            for (const auto& [ext, type] : parsed->defaults) (void)index->content_type("/a." + ext);
        }
    }
    return 0;
}
