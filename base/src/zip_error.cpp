#include "base/zip_error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace base::zip {

Error Error::invalid(std::string_view detail) {
    return {ErrorKind::InvalidArchive, fmt::format("invalid Zip archive: {}", detail)};
}
Error Error::not_found() { return {ErrorKind::FileNotFound, "specified file not found in archive"}; }
Error Error::unsupported(std::string_view detail) {
    return {ErrorKind::Unsupported, fmt::format("unsupported Zip archive: {}", detail)};
}
Error Error::method(std::uint16_t method) {
    return {ErrorKind::Unsupported, fmt::format("compression method not supported: {}", method)};
}
Error Error::encrypted() { return unsupported("Password required to decrypt file"); }
Error Error::crc() { return {ErrorKind::CrcMismatch, "Invalid checksum"}; }
Error Error::too_large() { return {ErrorKind::SizeMismatch, "File is larger than its declared uncompressed size"}; }
Error Error::size(std::string_view detail) { return {ErrorKind::SizeMismatch, fmt::format("size mismatch: {}", detail)}; }
Error Error::corrupt_deflate() { return {ErrorKind::CorruptData, "corrupt deflate stream"}; }
Error Error::incomplete_deflate() { return {ErrorKind::CorruptData, "incomplete deflate stream"}; }
Error Error::budget(std::uint64_t declared, std::uint64_t budget) {
    return {ErrorKind::BudgetExceeded, fmt::format("decompressed size {} exceeds limit {}", declared, budget)};
}
Error Error::total_budget(std::uint64_t declared, std::uint64_t budget) {
    return {ErrorKind::BudgetExceeded, fmt::format("decompressed total {} exceeds limit {}", declared, budget)};
}
Error Error::input(std::string_view detail) {
    return {ErrorKind::InvalidInput, fmt::format("cannot write entry: {}", detail)};
}
Error Error::unwritable(std::string_view detail) {
    return {ErrorKind::InvalidInput, fmt::format("invalid Zip archive: {}", detail)};
}
Error Error::io(std::string_view what, int errnum) {
    return {ErrorKind::Io, fmt::format("i/o error: {}: {}", what, std::strerror(errnum))};
}

}  // namespace base::zip
