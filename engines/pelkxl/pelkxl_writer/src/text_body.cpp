#include "pelkxl_writer/emit/text_body.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"

namespace pelkxl_writer::emit::drawings::text_body {

namespace {

const std::string* find_attribute(const TextXmlNode& node, std::string_view name) {
    for (const auto& [key, value] : node.attributes)
        if (key == name) return &value;
    return nullptr;
}

std::string invalid(const TextXmlNode& node, std::string_view name, std::string_view value) {
    return fmt::format("invalid DrawingML {} {}: {}", node.name, name, base::debug_quoted(value));
}

}  // namespace

std::expected<std::optional<std::uint32_t>, std::string> optional_u32_attribute(const TextXmlNode& node,
                                                                                std::string_view name) {
    const std::string* value = find_attribute(node, name);
    if (!value) return std::nullopt;
    const auto parsed = base::numtext::parse_u32(*value);
    if (!parsed) return std::unexpected(invalid(node, name, *value));
    return *parsed;
}

std::expected<std::optional<std::int64_t>, std::string> optional_i64_attribute(const TextXmlNode& node,
                                                                               std::string_view name) {
    const std::string* value = find_attribute(node, name);
    if (!value) return std::nullopt;
    const auto parsed = base::numtext::parse_i64(*value);
    if (!parsed) return std::unexpected(invalid(node, name, *value));
    return *parsed;
}

std::optional<std::string> language_unless_default(const std::optional<std::string>& language) {
    if (language && *language == "en-US") return std::nullopt;
    return language;
}

}  // namespace pelkxl_writer::emit::drawings::text_body
