#pragma once
// Retained txBody XML of drawing shapes: parsing into nodes, checking and
// rebinding its embedded pictures to new relationship ids.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_writer/emit/text_body.hpp"

namespace pelkxl_writer::emit::drawings::text_body {

// Deepest element level a retained fragment may have.
inline constexpr std::size_t kMaxRetainedDepth = 256;

// The fragment's one root element as a node tree (local names, resolved
// namespaces, text with references resolved).
std::expected<TextXmlNode, std::string> parse_text_xml(std::string_view xml);

// Checks a retained text body (one txBody, no declarations, document types or
// processing instructions, every prefix declared inside it, allowed paragraph
// and picture-bullet children) and returns its r:embed references in
// document order.
std::expected<std::vector<std::string>, std::string> validate_retained_text_body(std::string_view xml);

// The body with each r:embed replaced by its entry of `ids`; "missing
// retained text image binding" for a reference without one.
std::expected<std::string, std::string> bind_retained_text_body(std::string_view xml,
                                                                const std::map<std::string, std::string>& ids);

}  // namespace pelkxl_writer::emit::drawings::text_body
