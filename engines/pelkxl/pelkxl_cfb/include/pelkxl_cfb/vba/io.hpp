#pragma once
// Compacting an edited compound file.
#include <expected>

#include "base/bytes.hpp"
#include "base/cfb.hpp"

namespace pelkxl_cfb::vba::io {

// New bytes with the same entries, content and properties, without the free
// sectors that edits leave behind. The result has passed a strict open.
std::expected<base::Bytes, base::cfb::Error> rebuild_compound_file(base::Bytes bytes);

}  // namespace pelkxl_cfb::vba::io
