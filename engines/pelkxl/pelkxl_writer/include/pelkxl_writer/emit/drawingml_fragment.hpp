#pragma once
// Retained DrawingML fragments of drawing shapes: the explicit no-fill, and
// binding a retained picture fill to its new image relationship.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pelkxl_writer::emit::drawingml_fragment {

// Appends "<a:noFill/>".
void push_no_fill(std::string& out);

// The rewritten fragment as text, or "blip fill is not UTF-8".
std::expected<std::string, std::string> blip_fill_text(std::vector<std::uint8_t> bytes);

// The blipFill fragment with the r:embed of its a:blip replaced by `id`.
// Fails when the fragment is not well-formed, has a malformed attribute, has
// no r:embed to bind or binds the xdr prefix to another namespace.
std::expected<std::string, std::string> bind_blip_embed(std::string_view fragment, std::string_view id);

}  // namespace pelkxl_writer::emit::drawingml_fragment
