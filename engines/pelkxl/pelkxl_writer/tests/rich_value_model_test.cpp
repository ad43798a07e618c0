#include <gtest/gtest.h>

#include "pelkxl_writer/model/rich_value.hpp"

namespace rv = pelkxl_writer::model::rich_value;
using rv::RichValueFieldType;
using rv::RichValueModelError;

TEST(RichValueModel, StructureOfAnEntity) {
    rv::RichValueEntity e;
    e.kind = 3;
    e.properties = {{"Name", std::string("Oslo")},
                    {"Pop", std::int64_t(700000)},
                    {"Area", rv::UnavailableValue{RichValueFieldType::Number}},
                    {"Capital", true},
                    {"Err", rv::ErrorText{"#N/A"}},
                    {"Lat", 59.9}};
    const auto s = e.structure();
    EXPECT_EQ(s.kind, 3);
    const std::vector<rv::RichValueKey> want = {{"Name", RichValueFieldType::String},
                                                {"Pop", RichValueFieldType::Integer},
                                                {"Area", RichValueFieldType::Number},
                                                {"Capital", RichValueFieldType::Boolean},
                                                {"Err", RichValueFieldType::Error},
                                                {"Lat", RichValueFieldType::Number}};
    EXPECT_EQ(s.keys, want);
    std::string codes;
    for (const auto& k : s.keys) codes += base::wire::name(k.type);
    EXPECT_EQ(codes, "sidbed");
}

TEST(RichValueModel, StructureIdentity) {
    auto entity = [](std::vector<std::pair<std::string, rv::RichValueFieldValue>> props, std::uint8_t kind) {
        rv::RichValueEntity e;
        e.kind = kind;
        for (auto& [n, v] : props) e.properties.push_back({n, v});
        return e.structure();
    };
    const auto ab = entity({{"a", 1.0}, {"b", std::string("x")}}, 0);
    EXPECT_EQ(ab, entity({{"a", 2.0}, {"b", std::string("y")}}, 0));
    EXPECT_EQ(ab, entity({{"a", rv::UnavailableValue{RichValueFieldType::Number}}, {"b", std::string()}}, 0));
    EXPECT_NE(ab, entity({{"b", std::string("x")}, {"a", 1.0}}, 0));
    EXPECT_NE(ab, entity({{"a", 1.0}, {"b", std::string("x")}}, 1));
    EXPECT_NE(ab, entity({{"a", std::int64_t(1)}, {"b", std::string("x")}}, 0));
    EXPECT_NE(ab, entity({{"A", 1.0}, {"b", std::string("x")}}, 0));
    EXPECT_NE(ab, entity({{"a", 1.0}}, 0));
    EXPECT_EQ(entity({}, 2), entity({}, 2));
    EXPECT_TRUE(entity({}, 2).keys.empty());
}

TEST(RichValueModel, ErrorTexts) {
    using E = RichValueModelError;
    const std::pair<E, const char*> cases[] = {
        {E::unsupported_entity_type("geo"), "unsupported rich-value entity type \"geo\""},
        {E::unsupported_field_type("x"), "unsupported rich-value field type \"x\""},
        {E::empty_property_name(), "rich-value property names cannot be empty"},
        {E::empty_property_bag(), "rich-value entities need at least one property"},
        {E::duplicate_property("Pop"), "rich-value property \"Pop\" is declared more than once"},
        {E::unknown_field("a\"b\\"), "rich-value field \"a\\\"b\\\\\" is not declared"},
        {E::unavailable_field("line\nfeed"), "rich-value field \"line\\nfeed\" is unavailable"},
        {E::field_type_changed("Area", RichValueFieldType::Number, RichValueFieldType::String),
         "rich-value field \"Area\" has type s, not d"},
        {E::non_finite_number("N"), "rich-value number field \"N\" must be finite"},
        {E::conflicting_card_visibility("Area", true, false),
         "rich-value card visibility for shared field \"Area\" conflicts (true versus false); use the same card field "
         "selection for every entity that declares it"},
        {E::empty_display_name(), "rich-value display names cannot be empty"},
        {E::empty_card_field(), "rich-value card fields cannot be empty"},
        {E::duplicate_card_field("c"), "rich-value card field \"c\" is declared more than once"},
    };
    std::size_t i = 0;
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(e.to_string(), text);
        EXPECT_EQ(std::size_t(e.kind), i++);
    }
}

TEST(RichValueModel, DebugForms) {
    using E = RichValueModelError;
    EXPECT_EQ(E::duplicate_property("Pop").debug_string(), "DuplicateProperty(\"Pop\")");
    EXPECT_EQ(E::empty_property_bag().debug_string(), "EmptyPropertyBag");
    EXPECT_EQ(E::field_type_changed("Area", RichValueFieldType::Number, RichValueFieldType::String).debug_string(),
              "FieldTypeChanged { name: \"Area\", expected: Number, actual: String }");
    EXPECT_EQ(E::conflicting_card_visibility("A", false, true).debug_string(),
              "ConflictingCardVisibility { name: \"A\", first: false, conflicting: true }");
    EXPECT_EQ(E::non_finite_number("N").debug_string(), "NonFiniteNumber { name: \"N\" }");
}

TEST(RichValueModel, ReservedNames) {
    for (const char* n : {"_DisplayString", "PelkXL.UnavailableFields", "PelkXL.EntityKind"})
        EXPECT_TRUE(rv::is_reserved_property_name(n));
    for (const char* n : {"_displaystring", "PelkXL.EntityKind ", "", "Name"}) EXPECT_FALSE(rv::is_reserved_property_name(n));
}
