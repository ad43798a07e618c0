#pragma once
// Drawing text bodies as the writer reads them back from retained XML: the
// parsed element node and the attribute readers the text-body reader uses.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelkxl_writer::emit::drawings::text_body {

// A parsed element of a DrawingML text body: its name as parsed, its
// attributes in source order and its child elements.
struct TextXmlNode {
    std::string name{};
    std::vector<std::pair<std::string, std::string>> attributes{};
    std::vector<TextXmlNode> children;  // no initializer: TextXmlNode is incomplete here
    // The character data directly inside the element, references resolved.
    std::string text{};
    // The namespace the element's prefix is bound to, when it is bound.
    std::optional<std::string> namespace_uri{};
};

using TextXmlAttributes = std::vector<std::pair<std::string, std::string>>;

// The value of the first attribute named `name`.
std::optional<std::string_view> find_attribute(const TextXmlAttributes& attributes, std::string_view name);

// Only allowed attributes, no text outside "t" (white space aside), only
// allowed children and no repeat of a child that may not repeat; the first
// problem as a message.
std::expected<void, std::string> check_element(const TextXmlNode& node, std::span<const std::string_view> attributes,
                                               std::span<const std::string_view> children);

// "true"/"1" or "false"/"0"; nothing when absent.
std::expected<std::optional<bool>, std::string> bool_attribute(const TextXmlAttributes& attributes,
                                                               std::string_view name);

// The value of the first attribute named `name`, or "DrawingML {node} missing {name}".
std::expected<std::string_view, std::string> required_attribute(const TextXmlNode& node, std::string_view name);

// The first attribute named `name` (exact, no namespace handling) as an
// unsigned 32-bit / signed 64-bit decimal ("+" allowed, "-" for the signed
// form): nothing when absent; "invalid DrawingML {node} {attribute}: "{value}""
// when it does not parse or fit.
std::expected<std::optional<std::uint32_t>, std::string> optional_u32_attribute(const TextXmlNode& node,
                                                                                std::string_view name);
std::expected<std::optional<std::int64_t>, std::string> optional_i64_attribute(const TextXmlNode& node,
                                                                               std::string_view name);

// The language unless it is exactly "en-US" (the default).
std::optional<std::string> language_unless_default(const std::optional<std::string>& language);

}  // namespace pelkxl_writer::emit::drawings::text_body
