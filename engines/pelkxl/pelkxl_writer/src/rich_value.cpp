#include "pelkxl_writer/model/rich_value.hpp"

#include <fmt/format.h>

#include <array>

#include "base/debug_text.hpp"

namespace pelkxl_writer::model::rich_value {

namespace {

// Type names for the debugging form (the wire names are the package codes).
constexpr std::array<std::string_view, 5> kFieldTypeNames{"String", "Integer", "Number", "Boolean", "Error"};

std::string_view type_name(RichValueFieldType t) { return kFieldTypeNames[static_cast<std::size_t>(t)]; }

constexpr std::array<std::string_view, 3> kReserved{"_DisplayString", "PelkXL.UnavailableFields", "PelkXL.EntityKind"};

const char* flag(bool b) { return b ? "true" : "false"; }

RichValueModelError make(RichValueModelErrorKind kind, std::string name = {}) {
    RichValueModelError e;
    e.kind = kind;
    e.name = std::move(name);
    return e;
}

}  // namespace

RichValueFieldType field_type_of(const RichValueFieldValue& v) {
    if (const auto* u = std::get_if<UnavailableValue>(&v)) return u->type;
    return static_cast<RichValueFieldType>(v.index());
}

RichValueStructure RichValueEntity::structure() const {
    RichValueStructure s;
    s.kind = kind;
    s.keys.reserve(properties.size());
    for (const auto& p : properties) s.keys.push_back({p.name, field_type_of(p.value)});
    return s;
}

bool is_reserved_property_name(std::string_view name) {
    for (auto r : kReserved)
        if (r == name) return true;
    return false;
}

using K = RichValueModelErrorKind;

RichValueModelError RichValueModelError::unsupported_entity_type(std::string text) {
    return make(K::UnsupportedEntityType, std::move(text));
}
RichValueModelError RichValueModelError::unsupported_field_type(std::string text) {
    return make(K::UnsupportedFieldType, std::move(text));
}
RichValueModelError RichValueModelError::empty_property_name() { return make(K::EmptyPropertyName); }
RichValueModelError RichValueModelError::empty_property_bag() { return make(K::EmptyPropertyBag); }
RichValueModelError RichValueModelError::duplicate_property(std::string name) {
    return make(K::DuplicateProperty, std::move(name));
}
RichValueModelError RichValueModelError::unknown_field(std::string name) { return make(K::UnknownField, std::move(name)); }
RichValueModelError RichValueModelError::unavailable_field(std::string name) {
    return make(K::UnavailableField, std::move(name));
}
RichValueModelError RichValueModelError::field_type_changed(std::string name, RichValueFieldType expected,
                                                            RichValueFieldType actual) {
    auto e = make(K::FieldTypeChanged, std::move(name));
    e.expected = expected;
    e.actual = actual;
    return e;
}
RichValueModelError RichValueModelError::non_finite_number(std::string name) {
    return make(K::NonFiniteNumber, std::move(name));
}
RichValueModelError RichValueModelError::conflicting_card_visibility(std::string name, bool first, bool conflicting) {
    auto e = make(K::ConflictingCardVisibility, std::move(name));
    e.first = first;
    e.conflicting = conflicting;
    return e;
}
RichValueModelError RichValueModelError::empty_display_name() { return make(K::EmptyDisplayName); }
RichValueModelError RichValueModelError::empty_card_field() { return make(K::EmptyCardField); }
RichValueModelError RichValueModelError::duplicate_card_field(std::string name) {
    return make(K::DuplicateCardField, std::move(name));
}

std::string RichValueModelError::to_string() const {
    const std::string q = base::debug_quoted(name);
    switch (kind) {
        case K::UnsupportedEntityType: return fmt::format("unsupported rich-value entity type {}", q);
        case K::UnsupportedFieldType: return fmt::format("unsupported rich-value field type {}", q);
        case K::EmptyPropertyName: return "rich-value property names cannot be empty";
        case K::EmptyPropertyBag: return "rich-value entities need at least one property";
        case K::DuplicateProperty: return fmt::format("rich-value property {} is declared more than once", q);
        case K::UnknownField: return fmt::format("rich-value field {} is not declared", q);
        case K::UnavailableField: return fmt::format("rich-value field {} is unavailable", q);
        case K::FieldTypeChanged:
            return fmt::format("rich-value field {} has type {}, not {}", q, base::wire::name(actual),
                               base::wire::name(expected));
        case K::NonFiniteNumber: return fmt::format("rich-value number field {} must be finite", q);
        case K::ConflictingCardVisibility:
            return fmt::format(
                "rich-value card visibility for shared field {} conflicts ({} versus {}); use the same card field "
                "selection for every entity that declares it",
                q, flag(first), flag(conflicting));
        case K::EmptyDisplayName: return "rich-value display names cannot be empty";
        case K::EmptyCardField: return "rich-value card fields cannot be empty";
        case K::DuplicateCardField: return fmt::format("rich-value card field {} is declared more than once", q);
    }
    return {};
}

std::string RichValueModelError::debug_string() const {
    const std::string_view variant = base::wire::name(kind);
    const std::string q = base::debug_quoted(name);
    switch (kind) {
        case K::EmptyPropertyName:
        case K::EmptyPropertyBag:
        case K::EmptyDisplayName:
        case K::EmptyCardField: return std::string(variant);
        case K::FieldTypeChanged:
            return fmt::format("{} {{ name: {}, expected: {}, actual: {} }}", variant, q, type_name(expected),
                               type_name(actual));
        case K::NonFiniteNumber: return fmt::format("{} {{ name: {} }}", variant, q);
        case K::ConflictingCardVisibility:
            return fmt::format("{} {{ name: {}, first: {}, conflicting: {} }}", variant, q, flag(first),
                               flag(conflicting));
        default: return fmt::format("{}({})", variant, q);
    }
}

}  // namespace pelkxl_writer::model::rich_value
