#pragma once
// The "_xHHHH_" escapes of spreadsheet text: decoding text read from a package
// and encoding attribute text written into one. Unchanged results are the
// input itself, not a copy.
#include <cstddef>
#include <string>
#include <string_view>

#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::xstring {

// Escapes decoded ("_x" four hex digits "_"; a surrogate pair as two escapes
// in a row; lone surrogates stay literal). With `normalize_line_ends`, CR LF
// and a lone CR become LF.
MaybeBorrowed decode_escapes(std::string_view text, bool normalize_line_ends);
inline MaybeBorrowed decode(std::string_view text) { return decode_escapes(text, false); }

// Decodes `text` from byte `from` on, in place. An offset beyond the text or
// inside a character leaves the text unchanged.
void decode_scalar(std::string& text, std::size_t from, bool normalize_line_ends);

// Control characters, U+FFFE and U+FFFF as escapes, and "_" as "_x005F_" where
// decoding would otherwise take it as the start of an escape. No XML escaping.
// decode(encode_attribute(t)) gives t back.
MaybeBorrowed encode_attribute(std::string_view text);

}  // namespace pelkxl_rels::xstring
