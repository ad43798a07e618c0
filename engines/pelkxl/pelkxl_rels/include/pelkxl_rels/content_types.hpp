#pragma once
// "[Content_Types].xml" read for lookups: the declarations as written, a
// lenient index over them (first declaration of a key wins, keys compared
// without ASCII case and leading slashes), and the image formats of media parts.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::content_types {

inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";

struct ContentTypesDeclarations {
    std::vector<std::pair<std::string, std::string>> defaults;   // (extension, content type)
    std::vector<std::pair<std::string, std::string>> overrides;  // (part name, content type)

    // Every `Default` and `Override` element with both of its attributes, in
    // document order, wherever it stands. Fails with the XML reader's error for
    // malformed XML and for malformed or repeated attributes on those elements.
    static std::expected<ContentTypesDeclarations, base::xml_pull::Error> parse(base::ByteView xml);
    static std::expected<ContentTypesDeclarations, base::xml_pull::Error> parse(std::string_view xml) {
        return parse(base::as_bytes(xml));
    }
};

// Leading '/' removed, ASCII letters lowered; the input itself when unchanged.
MaybeBorrowed normalize_part_path(std::string_view part_name);
// Leading '.' removed, ASCII letters lowered; the input itself when unchanged.
MaybeBorrowed normalize_extension(std::string_view extension);

// Canonical image content type ("image/png", ...) of a declared content type,
// white space around it and ASCII case ignored; none for any other text.
std::optional<std::string_view> compatible_image_content_type(std::string_view content_type);
// Image format name ("png", "jpeg", "gif", "bmp", "svg", "emf", "wmf", "tiff").
std::optional<std::string_view> image_format_for_content_type(std::string_view content_type);

struct KnownImage {
    std::string_view format;  // static text
    friend bool operator==(const KnownImage&, const KnownImage&) = default;
};
struct IncompatibleImage {
    std::string_view content_type;  // borrowed from the index
    friend bool operator==(const IncompatibleImage&, const IncompatibleImage&) = default;
};
struct UndeclaredImage {
    friend bool operator==(const UndeclaredImage&, const UndeclaredImage&) = default;
};
using ImageFormatResolution = std::variant<KnownImage, IncompatibleImage, UndeclaredImage>;

class ContentTypesIndex {
public:
    static ContentTypesIndex from_declarations(ContentTypesDeclarations declarations);

    // The content type of a part: its override, else the default of the text
    // after the last '.' of the name; none without either.
    std::optional<std::string_view> resolve_content_type(std::string_view part_name) const;
    ImageFormatResolution resolve_image_format(std::string_view part_name) const;

private:
    using Map = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
    Map overrides_;
    Map defaults_;
};

}  // namespace pelkxl_rels::content_types
