#include "base/zip_error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace base::zip {

Error Error::invalid(std::string_view detail) {
    return {ErrorKind::invalid_archive, fmt::format("invalid Zip archive: {}", detail)};
}
Error Error::not_found() { return {ErrorKind::file_not_found, "specified file not found in archive"}; }
Error Error::unsupported(std::string_view detail) {
    return {ErrorKind::unsupported, fmt::format("unsupported Zip archive: {}", detail)};
}
Error Error::method(std::uint16_t method) {
    return {ErrorKind::unsupported, fmt::format("compression method not supported: {}", method)};
}
Error Error::encrypted() { return unsupported("Password required to decrypt file"); }
Error Error::crc() { return {ErrorKind::crc_mismatch, "Invalid checksum"}; }
Error Error::too_large() { return {ErrorKind::size_mismatch, "File is larger than its declared uncompressed size"}; }
Error Error::size(std::string_view detail) { return {ErrorKind::size_mismatch, fmt::format("size mismatch: {}", detail)}; }
Error Error::corrupt_deflate() { return {ErrorKind::corrupt_data, "corrupt deflate stream"}; }
Error Error::incomplete_deflate() { return {ErrorKind::corrupt_data, "incomplete deflate stream"}; }
Error Error::budget(std::uint64_t declared, std::uint64_t budget) {
    return {ErrorKind::budget_exceeded, fmt::format("decompressed size {} exceeds limit {}", declared, budget)};
}
Error Error::total_budget(std::uint64_t declared, std::uint64_t budget) {
    return {ErrorKind::budget_exceeded, fmt::format("decompressed total {} exceeds limit {}", declared, budget)};
}
Error Error::input(std::string_view detail) {
    return {ErrorKind::invalid_input, fmt::format("cannot write entry: {}", detail)};
}
Error Error::unwritable(std::string_view detail) {
    return {ErrorKind::invalid_input, fmt::format("invalid Zip archive: {}", detail)};
}
Error Error::io(std::string_view what, int errnum) {
    return {ErrorKind::io, fmt::format("i/o error: {}: {}", what, std::strerror(errnum))};
}

}  // namespace base::zip
