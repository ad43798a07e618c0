#pragma once
// Retyping of macro-enabled, template and slide-show OOXML packages into the
// plain package of their family: the main part retyped in
// `[Content_Types].xml`, the macro project and what cannot outlive it dropped,
// relationships to dropped parts cut out of their parts, every other entry
// copied as stored.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelk/package_parts.hpp"
#include "pelkrender_adapters/engine.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelk::exec::convert_variant {

using Warning = pelkrender_adapters::engine::Warning;

enum class Family : std::uint8_t { Docx, Xlsx, Pptx };
std::string_view family_name(Family f);
// The plain main content type of a family.
std::string_view plain_content_type(Family f);

struct Variant {
    std::string_view content_type;
    std::string_view extension;
    Family family;
    bool macro_enabled;
};

inline constexpr std::array<Variant, 11> kVariants{{
    {"application/vnd.ms-word.document.macroEnabled.main+xml", "docm", Family::Docx, true},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", "dotx", Family::Docx, false},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", "dotm", Family::Docx, true},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", "xlsm", Family::Xlsx, true},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", "xltx", Family::Xlsx, false},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", "xltm", Family::Xlsx, true},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", "pptm", Family::Pptx, true},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", "potx", Family::Pptx, false},
    {"application/vnd.ms-powerpoint.template.macroEnabled.main+xml", "potm", Family::Pptx, true},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", "ppsx", Family::Pptx, false},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", "ppsm", Family::Pptx, true},
}};

// Why a part is dropped; the first class a part gets stays.
enum class DropClass : std::uint8_t { Macro, Signature, CustomUi, Dependent };
std::string_view drop_code(DropClass c);
std::string_view drop_reason(DropClass c);

std::optional<DropClass> classify_content_type(std::string_view content_type);
std::optional<DropClass> classify_relationship_type(std::string_view type);

// Byte-range replacement over a text.
struct Text {
    struct Edit {
        std::size_t start = 0;
        std::size_t end = 0;
        std::string replacement;
    };
    // Every range [start, end) replaced by its replacement. Ranges are taken
    // by their start; one that overlaps a range before it (an element nested
    // in one already replaced) is ignored.
    static std::string edited(std::string_view text, std::vector<Edit> edits);
};

struct Plan {
    base::zip::Archive package;
    base::Bytes comment;
    std::vector<std::string> entry_names;                    // archive order, as written
    std::unordered_map<std::string, std::size_t> name_map;   // normalised name -> first file entry
    ContentTypes content_types;
    std::vector<RelationshipSet> relationship_sets;          // package set first
    std::string main_part;                                   // normalised
    std::string main_part_written;
    Variant variant;
    std::map<std::string, DropClass> drops;                  // normalised name -> class
};

// None when no retyping applies (no entries, or no main part in the package).
std::expected<std::optional<Plan>, EngineError> plan_variant_conversion(const base::zip::Archive& package,
                                                                        ContentTypes content_types,
                                                                        RelationshipSet package_relationships,
                                                                        std::string_view main_part,
                                                                        const Variant& variant);

struct PlainPackage {
    base::Bytes bytes;
    std::vector<Warning> warnings;
};

std::expected<PlainPackage, EngineError> write_plain_package(const Plan& plan);

// The entry name as written for a normalised name, else the name itself.
std::string entry_name_of(const Plan& plan, std::string_view normalized);

// One warning per dropped part the package holds, in the drop map's order.
std::vector<Warning> dropped_part_warnings(const Plan& plan);

// At most this many parts are named one by one as still naming a macro.
inline constexpr std::size_t kMacroReferenceWarnings = 32;

}  // namespace pelk::exec::convert_variant
