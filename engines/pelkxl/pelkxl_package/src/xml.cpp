#include "pelkxl_package/xml.hpp"

namespace pelkxl_package::xml {

namespace {

std::string value_of(const base::xml_pull::Attribute& a) {
    auto normalised = base::xml_pull::normalize_attribute_value(a.raw_value);
    if (!normalised) return std::string(a.raw_value);
    return std::move(*normalised);
}

template <class Match>
std::optional<std::string> first_value(const base::xml_pull::Event& tag, Match match) {
    auto attrs = tag.attributes(false);
    std::expected<base::xml_pull::Attribute, base::xml_pull::Error> a;
    while (attrs.next(a)) {
        if (a && match(a->name)) return value_of(*a);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> attr_value(const base::xml_pull::Event& tag, std::string_view name) {
    return first_value(tag, [name](std::string_view n) { return n == name; });
}

std::optional<std::string> relationship_id_attr(const base::xml_pull::Event& tag) {
    if (auto v = attr_value(tag, "r:id")) return v;
    return first_value(tag, [](std::string_view n) { return n.size() >= 3 && n.ends_with(":id"); });
}

}  // namespace pelkxl_package::xml
