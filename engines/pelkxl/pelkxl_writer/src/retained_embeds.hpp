#pragma once
// The r:embed attributes of a retained text body, found in one checked pass,
// and the rewrite that puts new ids in their place.
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelkxl_writer::emit::drawings::text_body {

// One r:embed: its value and the byte span of its raw value in the body.
struct RetainedEmbed {
    std::string reference{};
    std::size_t start = 0;
    std::size_t size = 0;
};

// Checks the body as validate_retained_text_body does and returns its embeds
// in document order.
std::expected<std::vector<RetainedEmbed>, std::string> scan_retained_text_body(std::string_view xml);

// The body with each embed's value replaced by its entry of `ids`; "missing
// retained text image binding" for one without an entry.
std::expected<std::string, std::string> rebind_embeds(std::string_view xml, const std::vector<RetainedEmbed>& embeds,
                                                      const std::map<std::string, std::string>& ids);

}  // namespace pelkxl_writer::emit::drawings::text_body
