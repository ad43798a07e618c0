#pragma once
// SpreadsheetML run markup of rich-text strings.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_core::rich_text {

// `<r>[<rPr>...</rPr>]<t>...</t></r>` for each run; empty for no runs. The
// text is written with its _xHHHH_ escapes (control characters, U+FFFE,
// U+FFFF, "_" that would read as an escape).
std::string emit_runs(std::span<const pelkxl_reader::xlsx::models::RichTextRun> runs);

// & < > and the double quote as entities.
std::string escape_attr(std::string_view text);

// true: "<name/>", false: `<name val="0"/>`, absent: nothing.
void emit_flag(std::string& out, std::string_view name, std::optional<bool> value);

// A number as a whole number when it has no fraction and fits 64 bits, else
// the shortest decimal that reads back, never in exponent form.
std::string number_text(double v);

}  // namespace pelkxl_core::rich_text
