#include "pelkxl_core/ooxml.hpp"

namespace pelkxl_core::ooxml {

std::optional<std::string> attr_value(const base::xml_pull::Event& start_tag, std::string_view name) {
    auto attrs = start_tag.attributes(false);
    while (auto a = attrs.next()) {
        if (!*a) continue;
        const auto& attr = **a;
        if (attr.name != name) continue;
        if (auto v = base::xml_pull::unescape(attr.raw_value)) return std::move(*v);
        return std::string(attr.raw_value);
    }
    return std::nullopt;
}

}  // namespace pelkxl_core::ooxml
