#pragma once
// Stream access on compound files: reads from bytes held in memory, and the
// stream operations on a compound file opened read-write.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/cfb.hpp"

namespace pelkxl_cfb::compound {

// Errors are the compound-file facility's, passed on unchanged.
using Error = base::cfb::Error;

// One listed stream.
struct CfbStream {
    std::string path;    // absolute, e.g. "/VBA/dir"
    std::uint64_t size;  // as the directory entry records it
};

// The bytes of the stream at `path` ("No such stream: {}", "Not a stream: {}").
std::expected<base::Bytes, Error> read_stream(base::ByteView bytes, std::string_view path);
// Every stream at any depth, sorted by path byte for byte.
std::expected<std::vector<CfbStream>, Error> list_streams(base::ByteView bytes);
// "/Workbook", else "/Book" (whose error is reported when both fail).
std::expected<base::Bytes, Error> read_workbook_stream(base::ByteView bytes);

std::expected<base::Bytes, Error> read_compound_stream(const base::cfb::File& file, std::string_view path);
// The stream holds exactly `data` afterwards; it is created when absent.
std::expected<void, Error> write_compound_stream(base::cfb::File& file, std::string_view path, base::ByteView data);
// Creates a new stream holding `data`; an existing entry at `path` is an error.
std::expected<void, Error> create_compound_stream(base::cfb::File& file, std::string_view path, base::ByteView data);

}  // namespace pelkxl_cfb::compound
