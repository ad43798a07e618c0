#pragma once
// BIFF12 record stream of binary workbook parts: a varint record type, a varint
// length and the payload, repeated to the end of the part.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/bytes.hpp"

namespace pelkxl_biff12 {

// One record; the payload is a view into the stream's bytes.
struct Record {
    std::uint16_t record_type = 0;
    base::ByteView payload;
};

// Reads the 1 to 4 byte length varint at `pos` and advances `pos`.
// Errors: "unexpected end of records", "record length varint too long".
std::expected<std::uint32_t, std::string> read_record_len(base::ByteView data, std::size_t& pos);

// Forward-only iterator over the records of one part.
class Records {
public:
    explicit Records(base::ByteView data) : data_(data) {}

    // Nothing at the end of the span; otherwise one record or an error text.
    std::optional<std::expected<Record, std::string>> next();

    std::size_t position() const { return pos_; }

private:
    base::ByteView data_;
    std::size_t pos_ = 0;
};

}  // namespace pelkxl_biff12
