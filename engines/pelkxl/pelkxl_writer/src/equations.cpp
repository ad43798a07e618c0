#include "pelkxl_writer/emit/equations.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"
#include "base/xml_pull.hpp"

namespace pelkxl_writer::emit::drawings::text_body::equations {

namespace {

bool is_math(const TextXmlNode& node) {
    return node.namespace_uri && (*node.namespace_uri == kMathNamespace || *node.namespace_uri == kMathNamespaceStrict);
}

// The m:val of a property element, whatever its prefix.
std::optional<std::string_view> math_val(const TextXmlNode& node) {
    for (const auto& [name, value] : node.attributes)
        if (base::xml_pull::local_name(name) == "val") return value;
    return std::nullopt;
}

std::expected<void, std::string> append_arguments(std::vector<MathArgument>& out, const TextXmlNode& child,
                                                  const MathArgumentParser& parse) {
    auto argument = parse(child);
    if (!argument) return std::unexpected(std::move(argument.error()));
    if (*argument) out.push_back(std::move(**argument));
    return {};
}

}  // namespace

std::expected<std::optional<MathArgument>, std::string> parse_math_argument(const TextXmlNode& element) {
    MathArgument argument;
    for (const auto& child : element.children) {
        if (is_math(child) && child.name == "argPr") {
            for (const auto& property : child.children) {
                if (!is_math(property) || property.name != "argSz") continue;
                const auto value = math_val(property);
                const auto parsed = value ? base::numtext::parse_i64(*value) : std::expected<std::int64_t, base::numtext::NumError>(std::unexpected(base::numtext::NumError{}));
                if (!parsed || *parsed < -2 || *parsed > 2)
                    return std::unexpected(fmt::format("unsupported Office Math argSz val {}",
                                                       base::debug_quoted(value.value_or(std::string_view{}))));
                argument.argument_size = std::int8_t(*parsed);
            }
        } else if (is_math(child) && child.name == "r") {
            MathRun run;
            for (const auto& part : child.children)
                if (is_math(part) && part.name == "t") run.text += part.text;
            argument.items.emplace_back(std::move(run));
        } else {
            argument.items.emplace_back(MathForeign{child.namespace_uri.value_or(std::string{}), child.name});
        }
    }
    return argument;
}

std::expected<std::vector<MathArgument>, std::string> collect_named_math_arguments(
    std::span<const TextXmlNode> children, std::string_view local_name, const MathArgumentParser& parse) {
    std::vector<MathArgument> out;
    for (const auto& child : children) {
        if (child.name != local_name) continue;
        if (auto appended = append_arguments(out, child, parse); !appended) return std::unexpected(appended.error());
    }
    return out;
}

std::expected<std::vector<MathArgument>, std::string> parse_math_matrix_row(std::span<const TextXmlNode> children,
                                                                            const MathArgumentParser& parse) {
    std::vector<MathArgument> out;
    for (const auto& child : children) {
        if (!is_math(child) || child.name != "e")
            return std::unexpected(fmt::format("unsupported Office Math mr child {}", child.name));
        if (auto appended = append_arguments(out, child, parse); !appended) return std::unexpected(appended.error());
    }
    return out;
}

}  // namespace pelkxl_writer::emit::drawings::text_body::equations
