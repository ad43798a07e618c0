#include "pelkxl_writer/emit/text_body.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"

namespace pelkxl_writer::emit::drawings::text_body {

namespace {

bool repeatable(std::string_view name) {
    static constexpr std::string_view kRepeatable[] = {"m", "p", "r", "br", "gd", "tab", "AlternateContent"};
    for (const auto r : kRepeatable)
        if (r == name) return true;
    return false;
}

bool listed(std::span<const std::string_view> names, std::string_view name) {
    for (const auto n : names)
        if (n == name) return true;
    return false;
}

bool is_xml_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string invalid(const TextXmlNode& node, std::string_view name, std::string_view value) {
    return fmt::format("invalid DrawingML {} {}: {}", node.name, name, base::debug_quoted(value));
}

}  // namespace

std::optional<std::string_view> find_attribute(const TextXmlAttributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return std::nullopt;
}

std::expected<void, std::string> check_element(const TextXmlNode& node, std::span<const std::string_view> attributes,
                                               std::span<const std::string_view> children) {
    for (const auto& [key, value] : node.attributes)
        if (!listed(attributes, key))
            return std::unexpected(fmt::format("unsupported DrawingML {} attribute {}", node.name, key));
    if (node.name != "t") {
        for (const char c : node.text)
            if (!is_xml_white(c)) return std::unexpected(fmt::format("unexpected text in DrawingML {}", node.name));
    }
    std::vector<std::string_view> seen;
    for (const auto& child : node.children) {
        if (!listed(children, child.name))
            return std::unexpected(fmt::format("unsupported DrawingML {} child {}", node.name, child.name));
        if (repeatable(child.name)) continue;
        if (listed(seen, child.name))
            return std::unexpected(fmt::format("duplicate DrawingML {} child {}", node.name, child.name));
        seen.push_back(child.name);
    }
    return {};
}

std::expected<std::optional<bool>, std::string> bool_attribute(const TextXmlAttributes& attributes,
                                                               std::string_view name) {
    const auto value = find_attribute(attributes, name);
    if (!value) return std::nullopt;
    if (*value == "true" || *value == "1") return true;
    if (*value == "false" || *value == "0") return false;
    return std::unexpected(fmt::format("invalid DrawingML boolean {}: {}", name, base::debug_quoted(*value)));
}

std::expected<std::string_view, std::string> required_attribute(const TextXmlNode& node, std::string_view name) {
    if (const auto value = find_attribute(node.attributes, name)) return *value;
    return std::unexpected(fmt::format("DrawingML {} missing {}", node.name, name));
}

std::expected<std::optional<std::uint32_t>, std::string> optional_u32_attribute(const TextXmlNode& node,
                                                                                std::string_view name) {
    const auto value = find_attribute(node.attributes, name);
    if (!value) return std::nullopt;
    const auto parsed = base::numtext::parse_u32(*value);
    if (!parsed) return std::unexpected(invalid(node, name, *value));
    return *parsed;
}

std::expected<std::optional<std::int64_t>, std::string> optional_i64_attribute(const TextXmlNode& node,
                                                                               std::string_view name) {
    const auto value = find_attribute(node.attributes, name);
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
