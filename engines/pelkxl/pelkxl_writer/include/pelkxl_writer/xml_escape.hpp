#pragma once
// Escaping of text for XML parts. Characters XML 1.0 forbids (C0 controls other
// than tab, line feed and carriage return; U+FFFE; U+FFFF) never reach a part:
// the spreadsheet forms write them as "_xHHHH_" escapes, and an "_" that would
// read back as the start of such an escape as "_x005F_"; the markup forms
// (drawings, VML, document properties) drop them.
#include <string>
#include <string_view>

namespace pelkxl_writer::xml_escape {

// Element content of spreadsheet text: "&" "<" ">" as entities, carriage
// return as "&#13;"; quotes, tab and line feed unchanged.
void push_escaped_text(std::string& out, std::string_view text);
std::string text(std::string_view text);

// Attribute value of spreadsheet text: "&" "<" ">" '"' "'" as entities; tab,
// line feed and carriage return as "&#9;", "&#10;" and "&#13;" (kept through
// attribute-value normalisation).
std::string attr(std::string_view text);

// The same two escapes for other markup, dropping forbidden characters.
void push_markup_text(std::string& out, std::string_view text);
std::string markup_text(std::string_view text);
std::string markup_attr(std::string_view text);

// The text without the characters XML 1.0 forbids.
std::string drop_forbidden(std::string_view text);

// Whether the text holds a character XML 1.0 forbids (what the markup forms
// drop), for callers that report the omission.
bool has_forbidden(std::string_view text);

}  // namespace pelkxl_writer::xml_escape
