#pragma once
// Unicode strings of legacy BIFF8 records, also those split across CONTINUE
// records; rich-text runs and phonetic blocks are skipped.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "base/bytes.hpp"
#include "pelkxl_reader/xls.hpp"

namespace pelkxl_reader::xlsx::legacy_strings {

// A record's payload followed by its CONTINUE payloads, and where each of
// those begins (ascending offsets into `record`).
struct ContinuedRecordCursor {
    base::ByteView record;
    std::span<const std::size_t> continuations;
    std::size_t position = 0;           // next byte to read
    std::size_t next_continuation = 0;  // first offset not yet passed
};

// One string at the cursor's position; on success the position is just past
// its phonetic block.
std::expected<std::string, xls::XlsError> read_xl_unicode_string(ContinuedRecordCursor& cursor);

}  // namespace pelkxl_reader::xlsx::legacy_strings
