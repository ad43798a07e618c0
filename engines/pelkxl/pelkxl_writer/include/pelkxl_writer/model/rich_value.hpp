#pragma once
// Rich values of cells: data-type entities with named, typed properties, the
// structure that identifies entities of one shape, and the model's errors.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wire.hpp"

namespace pelkxl_writer::model::rich_value {

enum class RichValueFieldType : std::uint8_t { String, Integer, Number, Boolean, Error };

struct UnavailableValue {
    RichValueFieldType type = RichValueFieldType::String;
    bool operator==(const UnavailableValue&) const = default;
};
struct ErrorText {
    std::string text{};
    bool operator==(const ErrorText&) const = default;
};

// String, Integer, Number, Boolean, Error, Unavailable (carrying its type).
using RichValueFieldValue = std::variant<std::string, std::int64_t, double, bool, ErrorText, UnavailableValue>;

RichValueFieldType field_type_of(const RichValueFieldValue& v);

struct RichValueProperty {
    std::string name{};
    RichValueFieldValue value{};
    bool operator==(const RichValueProperty&) const = default;
};

struct RichValueKey {
    std::string name{};
    RichValueFieldType type = RichValueFieldType::String;
    bool operator==(const RichValueKey&) const = default;
};

struct RichValueStructure {
    std::vector<RichValueKey> keys{};
    std::uint8_t kind = 0;
    // Same kind, same number of keys, keys equal position by position.
    bool operator==(const RichValueStructure&) const = default;
};

struct RichValueEntity {
    std::vector<RichValueProperty> properties{};
    std::optional<std::string> display_name{};
    std::optional<std::vector<std::string>> card_fields{};
    std::uint32_t value_metadata = 0;
    std::uint8_t kind = 0;

    RichValueStructure structure() const;
    bool operator==(const RichValueEntity&) const = default;
};

// The names the writer keeps for itself; never card fields.
bool is_reserved_property_name(std::string_view name);

enum class RichValueModelErrorKind : std::uint8_t {
    UnsupportedEntityType,
    UnsupportedFieldType,
    EmptyPropertyName,
    EmptyPropertyBag,
    DuplicateProperty,
    UnknownField,
    UnavailableField,
    FieldTypeChanged,
    NonFiniteNumber,
    ConflictingCardVisibility,
    EmptyDisplayName,
    EmptyCardField,
    DuplicateCardField,
};

struct RichValueModelError {
    RichValueModelErrorKind kind = RichValueModelErrorKind::EmptyPropertyName;
    std::string name{};  // the text payload or the `name` field
    RichValueFieldType expected = RichValueFieldType::String;
    RichValueFieldType actual = RichValueFieldType::String;
    bool first = false;
    bool conflicting = false;

    static RichValueModelError unsupported_entity_type(std::string text);
    static RichValueModelError unsupported_field_type(std::string text);
    static RichValueModelError empty_property_name();
    static RichValueModelError empty_property_bag();
    static RichValueModelError duplicate_property(std::string name);
    static RichValueModelError unknown_field(std::string name);
    static RichValueModelError unavailable_field(std::string name);
    static RichValueModelError field_type_changed(std::string name, RichValueFieldType expected,
                                                  RichValueFieldType actual);
    static RichValueModelError non_finite_number(std::string name);
    static RichValueModelError conflicting_card_visibility(std::string name, bool first, bool conflicting);
    static RichValueModelError empty_display_name();
    static RichValueModelError empty_card_field();
    static RichValueModelError duplicate_card_field(std::string name);

    // The message, names as quoted literals.
    std::string to_string() const;
    // Variant name and payload, for logs.
    std::string debug_string() const;
    bool operator==(const RichValueModelError&) const = default;
};

}  // namespace pelkxl_writer::model::rich_value

namespace base::wire {
template <>
struct Names<pelkxl_writer::model::rich_value::RichValueFieldType> {
    // The one-letter codes the package writes.
    static constexpr std::array<std::string_view, 5> list{"s", "i", "d", "b", "e"};
};
template <>
struct Names<pelkxl_writer::model::rich_value::RichValueModelErrorKind> {
    static constexpr std::array<std::string_view, 13> list{
        "UnsupportedEntityType", "UnsupportedFieldType", "EmptyPropertyName", "EmptyPropertyBag",
        "DuplicateProperty",     "UnknownField",         "UnavailableField",  "FieldTypeChanged",
        "NonFiniteNumber",       "ConflictingCardVisibility", "EmptyDisplayName", "EmptyCardField",
        "DuplicateCardField"};
};
}  // namespace base::wire
