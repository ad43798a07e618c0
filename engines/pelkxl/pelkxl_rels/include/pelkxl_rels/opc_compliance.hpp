#pragma once
// Strict reading of "[Content_Types].xml" for packages that must comply: every
// fault becomes a verdict, and the index refuses duplicate declarations.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "pelkxl_rels/package_guard.hpp"
#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::opc_compliance {

using package_guard::PackageGuardVerdict;

struct ParsedContentTypes {
    std::vector<std::pair<std::string, std::string>> defaults;   // (extension, content type)
    std::vector<std::pair<std::string, std::string>> overrides;  // (part name, content type)
};

// Reads the part with namespace checks: a `Types` root in the content-types
// namespace holding only `Default` and `Override` elements with valid media
// types. The first fault decides the verdict; no partial result.
std::expected<ParsedContentTypes, PackageGuardVerdict> parse_content_types(base::ByteView xml);
inline std::expected<ParsedContentTypes, PackageGuardVerdict> parse_content_types(std::string_view xml) {
    return parse_content_types(base::as_bytes(xml));
}

// Lookup over parsed declarations; borrows their content-type texts, so the
// declarations must outlive it.
class ContentTypeIndex {
public:
    // Refuses two defaults for one extension (ASCII case ignored), two
    // overrides for one normalised part name and an override name that does
    // not normalise, each as "opc_m1_13_content_type".
    static std::expected<ContentTypeIndex, PackageGuardVerdict> create(const ParsedContentTypes& declarations);

    std::optional<std::string_view> content_type(std::string_view part_name) const;

private:
    using Map = std::unordered_map<std::string, std::string_view, TextHash, std::equal_to<>>;
    Map defaults_;
    Map overrides_;
};

}  // namespace pelkxl_rels::opc_compliance
