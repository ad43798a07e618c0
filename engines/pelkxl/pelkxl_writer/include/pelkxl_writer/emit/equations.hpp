#pragma once
// Office Math in retained shape text: the argument lists of equation
// structures and the rows of equation matrices.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkxl_writer/emit/text_body.hpp"

namespace pelkxl_writer::emit::drawings::text_body::equations {

inline constexpr std::string_view kMathNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr std::string_view kMathNamespaceStrict = "http://purl.oclc.org/ooxml/officeDocument/math";

// An m:r: its text (the m:t children joined).
struct MathRun {
    std::string text{};
    bool operator==(const MathRun&) const = default;
};

// Any other element, kept by namespace and local name.
struct MathForeign {
    std::string namespace_uri{};
    std::string local_name{};
    bool operator==(const MathForeign&) const = default;
};

using EquationInline = std::variant<MathRun, MathForeign>;

// One equation argument: its items and its size (m:argSz, -2 to 2).
struct MathArgument {
    std::vector<EquationInline> items{};
    std::int8_t argument_size = 0;
    bool operator==(const MathArgument&) const = default;
};

using MathArgumentParser =
    std::function<std::expected<std::optional<MathArgument>, std::string>(const TextXmlNode&)>;

// One argument element (m:e and its kin): an argument, nothing when it holds
// none, or a message.
std::expected<std::optional<MathArgument>, std::string> parse_math_argument(const TextXmlNode& element);

// The arguments of the children with this local name (any namespace), in order.
std::expected<std::vector<MathArgument>, std::string> collect_named_math_arguments(
    std::span<const TextXmlNode> children, std::string_view local_name,
    const MathArgumentParser& parse = parse_math_argument);

// The cells of one m:mr: every child must be an m:e of an Office Math namespace.
std::expected<std::vector<MathArgument>, std::string> parse_math_matrix_row(
    std::span<const TextXmlNode> children, const MathArgumentParser& parse = parse_math_argument);

}  // namespace pelkxl_writer::emit::drawings::text_body::equations
